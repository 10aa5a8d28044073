#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class Expense;
class TripMember;

// One trip member's payment towards one expense.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class Payer : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kAmount };
  enum ToOne : size_t { kCurrency, kExpense, kTripMember };

  // A new Payer inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<Payer> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "Payer": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The amount paid, in `currency`.
  std::optional<foundation::Decimal> amount() const { return decimalValue(kAmount); }
  void setAmount(std::optional<foundation::Decimal> value) { setValue(kAmount, coredata::Value(std::move(value))); }
  // The currency of the amount.
  Currency* currency() const;
  void setCurrency(Currency* value);
  // The expense paid for.
  Expense* expense() const;
  void setExpense(Expense* value);
  // Who paid.
  TripMember* tripMember() const;
  void setTripMember(TripMember* value);
};

}  // namespace tallify
