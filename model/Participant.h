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
class ExpenseTotalsCache;
class TripMember;

// One trip member's part in one expense: a weight, or (when direct) a fixed amount in a currency of its own.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class Participant : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kWeight, kIsDirect, kDirectAmount, kGroupName };
  enum ToOne : size_t { kDirectCurrency, kExpense, kTripMember };

  // A new Participant inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<Participant> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "Participant": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The weight when the share is split by weights.
  std::optional<foundation::Decimal> weight() const { return decimalValue(kWeight); }
  void setWeight(std::optional<foundation::Decimal> value) { setValue(kWeight, coredata::Value(std::move(value))); }
  // 1 when the participant owes a fixed amount instead of a weighted share (0 or absent: not direct).
  std::optional<int64_t> isDirect() const { return integerValue(kIsDirect); }
  void setIsDirect(std::optional<int64_t> value) { setValue(kIsDirect, coredata::Value(std::move(value))); }
  // The fixed amount, in `directCurrency`.
  std::optional<foundation::Decimal> directAmount() const { return decimalValue(kDirectAmount); }
  void setDirectAmount(std::optional<foundation::Decimal> value) { setValue(kDirectAmount, coredata::Value(std::move(value))); }
  // A group name kept with the participation (not written by the application).
  std::optional<std::string> groupName() const { return stringValue(kGroupName); }
  void setGroupName(std::optional<std::string> value) { setValue(kGroupName, coredata::Value(std::move(value))); }
  // Whether the participant owes a fixed amount: `isDirect` is 1. Also readable as the key
  // "direct".
  bool direct() const { return isDirect() == 1; }
  // The currency of `directAmount`.
  Currency* directCurrency() const;
  void setDirectCurrency(Currency* value);
  // The shared expense.
  Expense* expense() const;
  void setExpense(Expense* value);
  // Who takes part.
  TripMember* tripMember() const;
  void setTripMember(TripMember* value);

  // --- Shares (ExpenseTotals.cpp) ---------------------------------------------------
  // What this participant owes of its expense in `currency`, not rounded:
  //  - direct: directAmount converted from directCurrency (nothing without directAmount);
  //  - weighted: ((expense.getTotalIn - expense.directParticipantsTotal) / totalWeight)
  //    x weight, dividing first; 0 when totalWeight is 0 and when the participant has no
  //    weight; nothing without an expense. Negative when the direct amounts exceed the
  //    total.
  // `cache`, when given, supplies the expense's totals for the current computation; the
  // result is the same.
  std::optional<foundation::Decimal> participantShare(const Currency* currency,
                                                      ExpenseTotalsCache* cache = nullptr) const;
  // The share rounded plain to 2 places and formatted by AmountFormatter::formatAmount
  // with `currency`; "" without a currency, " <code>" without a share. `cache` is passed
  // on to participantShare (same result, without re-summing the expense per row).
  std::string participantShareText(const Currency* currency, ExpenseTotalsCache* cache = nullptr) const;
  // False for a direct participant; for a weighted one, whether its share in the expense's
  // displayCurrency is not above 0 (or there is none).
  bool hasZeroShare() const;
};

// A new weighted participant of `expense` for `tripMember` in `context`: weight = the trip
// member's defaultWeight, directCurrency = the expense trip's main currency, isDirect 0,
// no directAmount. Nothing when the context is absent, or when the expense or the trip
// member is not a live object of it (canOwnIn). Does not save.
std::shared_ptr<Participant> makeParticipant(TripMember* tripMember, Expense* expense,
                                             coredata::ManagedObjectContext* context);

}  // namespace tallify
