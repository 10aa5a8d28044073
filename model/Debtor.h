#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

// A party that can owe or be owed: the abstract parent entity of `Member` and `Group`.
// A fetch of "Debtor" returns members and groups together.
// Objects are those of the sub-entities, made and owned by a context; see
// coredata::ManagedObject.
class Debtor : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kName };

  // A request for entity "Debtor": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The party's name.
  std::optional<std::string> name() const { return stringValue(kName); }
  void setName(std::optional<std::string> value) { setValue(kName, coredata::Value(std::move(value))); }
};

}  // namespace tallify
