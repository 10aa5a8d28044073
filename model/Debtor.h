#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class ExpenseTotalsCache;
class Participant;
class Payer;
class Trip;
class TripMember;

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

  // --- Amounts and balances in one trip (PartyBalances.cpp) --------------------------
  // A party stands for some trip members of a trip; every amount below is the sum over
  // those trip members of their TripMember amounts, and every list the union of their
  // rows. A row belongs to a repayment when its expense's expenseType has code 1; a row
  // of any other type, or of an expense without a type, is ordinary. Without a trip every
  // amount is 0 and every list empty. Amounts are not rounded, except the balance.
  //
  // `cache`, when given, is shared with the other calls of the same computation (for
  // instance every party of one report) so that each expense is summed only once; the
  // results are the same without it.

  // Whether `tripMember` is one of the trip members this party stands for: for a Member
  // those whose `member` it is, for a Group those whose own `group` it is (the member's
  // current group does not count).
  virtual bool includesTripMember(const TripMember& tripMember) const = 0;

  // Everything the party paid in `trip`, converted into `currency` (repayments included).
  foundation::Decimal getAmountPaidIn(const Currency* currency, const Trip* trip,
                                      ExpenseTotalsCache* cache = nullptr) const;
  // Every share the party owes in `trip` (received repayments included).
  foundation::Decimal getAmountParticipatedIn(const Currency* currency, const Trip* trip,
                                              ExpenseTotalsCache* cache = nullptr) const;
  // Paid for ordinary expenses only.
  foundation::Decimal getAmountPaidExcludingPaidBackIn(const Currency* currency, const Trip* trip,
                                                       ExpenseTotalsCache* cache = nullptr) const;
  // Paid in repayments only.
  foundation::Decimal getAmountPaidBackIn(const Currency* currency, const Trip* trip,
                                          ExpenseTotalsCache* cache = nullptr) const;
  // Owed for ordinary expenses only.
  foundation::Decimal getAmountParticipatedExcludingPayBacksIn(const Currency* currency, const Trip* trip,
                                                               ExpenseTotalsCache* cache = nullptr) const;
  // Received in repayments only.
  foundation::Decimal getAmountReceiveInRepaymentsIn(const Currency* currency, const Trip* trip,
                                                     ExpenseTotalsCache* cache = nullptr) const;

  // The party's payer rows of ordinary expenses / of repayments, and its participant rows
  // of ordinary expenses / of repayments, in `trip`. Each list holds distinct rows, by
  // trip member (ascending ObjectID) and then by row; the two payer lists split the
  // party's payer rows and the two participant lists its participant rows.
  std::vector<Payer*> getPaidForExpensesforTrip(const Trip* trip) const;
  std::vector<Payer*> getPaidRepaymentsforTrip(const Trip* trip) const;
  std::vector<Participant*> getParticipatedInExpensesforTrip(const Trip* trip) const;
  std::vector<Participant*> getReceivedInRepaymentsforTrip(const Trip* trip) const;

  // The balance: getAmountPaidIn - getAmountParticipatedIn, rounded plain to 2 places,
  // and 0 when its magnitude is at most settledThreshold(). Positive: the party is owed
  // money; negative: it owes.
  foundation::Decimal getTotalAmountIn(const Currency* currency, const Trip* trip,
                                       ExpenseTotalsCache* cache = nullptr) const;
  // Whether the balance in the trip's main currency is not 0 (beyond one cent).
  bool totalIsNotZeroFor(const Trip* trip, ExpenseTotalsCache* cache = nullptr) const;

  // 0.01: a balance of at most this magnitude counts as settled.
  static foundation::Decimal settledThreshold();

  // The party's detailed report text is built from these operations by the free function
  // getDetailedHTMLReport(party, trip, currency, cache) of screens/reports, since the
  // model knows nothing of the screens.
};

}  // namespace tallify
