#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/Debtor.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Member;
class TripMember;

// A named group of members that is settled as one party.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class Group : public Debtor {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kEmail = 1 };
  enum ToMany : size_t { kMembers, kTripMembers };

  // A new Group inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<Group> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "Group": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // E-mail address of the group.
  std::optional<std::string> email() const { return stringValue(kEmail); }
  void setEmail(std::optional<std::string> value) { setValue(kEmail, coredata::Value(std::move(value))); }
  // The members of the group (in ascending ObjectID order).
  coredata::ToManySet<Member> members() const;
  void addMembersObject(Member* value);
  void removeMembersObject(Member* value);
  // The trip members that belong to the group in some trip (in ascending ObjectID order).
  coredata::ToManySet<TripMember> tripMembers() const;
  void addTripMembersObject(TripMember* value);
  void removeTripMembersObject(TripMember* value);

  // The trip members whose own group is this group.
  bool includesTripMember(const TripMember& tripMember) const override;
};

}  // namespace tallify
