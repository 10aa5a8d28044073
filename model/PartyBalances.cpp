/*
 * Gives a party (a Member or a Group, both Debtors) its money figures for one trip by walking the
 * trip's members and adding up, or collecting, what each member it includes paid and took part in.
 * Sums go through partySum, which hands one ExpenseTotalsCache to every member so conversions are
 * reused; row lists go through partyRows, which keeps the payer or participant rows passing the
 * repayment or the ordinary filter. getTotalAmountIn subtracts the shared part from the paid part
 * and reports any result within settledThreshold as zero. totalIsNotZeroFor applies that test in
 * the trip's main currency.
 */
#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"

namespace tallify {

using foundation::Decimal;

namespace {

// The repayment filter (expense type code 1) and the ordinary one (any other code, or no
// type). Made anew for each call.
coredata::Predicate repaymentRows() {
  // Compares the code reached through the row's expense and its type, so the same predicate works
  // on both Payer and Participant rows.
  return coredata::key("expense.expenseType.code") == ExpenseType::kDebtTransferCode;
}
coredata::Predicate ordinaryRows() {
  return coredata::key("expense.expenseType.code") != ExpenseType::kDebtTransferCode;
}

// The sum of `amountOf(tripMember, totals)` over the party's trip members in `trip`.
template <class AmountOf>
Decimal partySum(const Debtor& party, const Trip* trip, ExpenseTotalsCache* cache, AmountOf amountOf) {
  // A missing trip, or a party with no trip member in it, returns this default-constructed Decimal
  // unchanged.
  Decimal sum;
  if (!trip) return sum;
  ExpenseTotalsCache local;
  // A caller's cache is preferred so conversions are shared with other figures; otherwise the
  // local one lives only for this sum.
  ExpenseTotalsCache& totals = cache ? *cache : local;
  for (TripMember* tripMember : trip->tripMembers()) {
    // includesTripMember decides membership: a Member matches through the trip member's member
    // link, a Group through its group link.
    if (party.includesTripMember(*tripMember)) sum += amountOf(*tripMember, totals);
  }
  return sum;
}

// The party's rows (payers or participants, as `rowsOf` gives them) that pass `filter`.
template <class Row, class RowsOf>
std::vector<Row*> partyRows(const Debtor& party, const Trip* trip, const coredata::Predicate& filter, RowsOf rowsOf) {
  std::vector<Row*> rows;
  if (!trip) return rows;
  for (TripMember* tripMember : trip->tripMembers()) {
    if (!party.includesTripMember(*tripMember)) continue;
    for (Row* row : rowsOf(*tripMember)) {
      // Rows come out grouped by trip member in the trip's set order, then in each member's own
      // row order.
      if (filter.evaluateWithObject(*row)) rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace

Decimal Debtor::settledThreshold() {
  // Built once on first call from mantissa 1 and exponent -2, giving 0.01.
  static const Decimal threshold = Decimal::fromMantissa(1, -2);
  return threshold;
}

Decimal Debtor::getAmountPaidIn(const Currency* currency, const Trip* trip, ExpenseTotalsCache* cache) const {
  return partySum(*this, trip, cache, [&](const TripMember& m, ExpenseTotalsCache& totals) {
    return m.getAmountPaidIn(currency, &totals);
  });
}

Decimal Debtor::getAmountParticipatedIn(const Currency* currency, const Trip* trip, ExpenseTotalsCache* cache) const {
  return partySum(*this, trip, cache, [&](const TripMember& m, ExpenseTotalsCache& totals) {
    return m.getAmountParticipatedIn(currency, &totals);
  });
}

// The filter is built once and captured by reference, so every trip member is tested against the
// same predicate object.
Decimal Debtor::getAmountPaidExcludingPaidBackIn(const Currency* currency, const Trip* trip,
                                                 ExpenseTotalsCache* cache) const {
  auto filter = ordinaryRows();
  return partySum(*this, trip, cache, [&](const TripMember& m, ExpenseTotalsCache& totals) {
    return m.getAmountPaidIn(currency, filter, &totals);
  });
}

Decimal Debtor::getAmountPaidBackIn(const Currency* currency, const Trip* trip, ExpenseTotalsCache* cache) const {
  auto filter = repaymentRows();
  return partySum(*this, trip, cache, [&](const TripMember& m, ExpenseTotalsCache& totals) {
    return m.getAmountPaidIn(currency, filter, &totals);
  });
}

Decimal Debtor::getAmountParticipatedExcludingPayBacksIn(const Currency* currency, const Trip* trip,
                                                         ExpenseTotalsCache* cache) const {
  auto filter = ordinaryRows();
  return partySum(*this, trip, cache, [&](const TripMember& m, ExpenseTotalsCache& totals) {
    return m.getAmountParticipatedIn(currency, filter, &totals);
  });
}

// Repayment rows on the participant side, so this is what the party received back.
Decimal Debtor::getAmountReceiveInRepaymentsIn(const Currency* currency, const Trip* trip,
                                               ExpenseTotalsCache* cache) const {
  auto filter = repaymentRows();
  return partySum(*this, trip, cache, [&](const TripMember& m, ExpenseTotalsCache& totals) {
    return m.getAmountParticipatedIn(currency, filter, &totals);
  });
}

// Payer rows of ordinary expenses only; repayments are listed separately by the next method.
std::vector<Payer*> Debtor::getPaidForExpensesforTrip(const Trip* trip) const {
  return partyRows<Payer>(*this, trip, ordinaryRows(), [](const TripMember& m) { return m.tripMemberAsPayers(); });
}

std::vector<Payer*> Debtor::getPaidRepaymentsforTrip(const Trip* trip) const {
  return partyRows<Payer>(*this, trip, repaymentRows(), [](const TripMember& m) { return m.tripMemberAsPayers(); });
}

std::vector<Participant*> Debtor::getParticipatedInExpensesforTrip(const Trip* trip) const {
  return partyRows<Participant>(*this, trip, ordinaryRows(),
                                [](const TripMember& m) { return m.tripMemberAsParticipants(); });
}

std::vector<Participant*> Debtor::getReceivedInRepaymentsforTrip(const Trip* trip) const {
  return partyRows<Participant>(*this, trip, repaymentRows(),
                                [](const TripMember& m) { return m.tripMemberAsParticipants(); });
}

Decimal Debtor::getTotalAmountIn(const Currency* currency, const Trip* trip, ExpenseTotalsCache* cache) const {
  // One cache serves both sums below, so conversions done for the participated amount are reused
  // for the paid amount.
  ExpenseTotalsCache local;
  ExpenseTotalsCache* totals = cache ? cache : &local;
  Decimal participated = getAmountParticipatedIn(currency, trip, totals);
  Decimal paid = getAmountPaidIn(currency, trip, totals);
  // Paid minus participated, rounded plainly to 2 decimal places without raising; above 0 the
  // party is owed money, below 0 it owes.
  Decimal total = paid.subtracting(participated, foundation::DecimalBehavior::noRaise(foundation::RoundingMode::Plain, 2));
  Decimal magnitude = total < Decimal::zero() ? -total : total;
  // For example paid 20.00 and participated 19.99 give 0.01, within the threshold, so 0 is
  // returned; 19.98 gives 0.02, which is kept.
  return magnitude <= settledThreshold() ? Decimal::zero() : total;
}

bool Debtor::totalIsNotZeroFor(const Trip* trip, ExpenseTotalsCache* cache) const {
  if (!trip) return false;
  // Always judged in the trip's main currency, whichever currency the figures are shown in; with
  // no trip the party counts as settled.
  return !(getTotalAmountIn(trip->mainCurrency(), trip, cache) == Decimal::zero());
}

// Identity comparison: only trip members whose member link points at this very object are
// included.
bool Member::includesTripMember(const TripMember& tripMember) const { return tripMember.member() == this; }

// A Group includes trip members linked to it directly through their group, not those reached
// through its members.
bool Group::includesTripMember(const TripMember& tripMember) const { return tripMember.group() == this; }

}  // namespace tallify
