/*
 * Answers trip-wide questions by walking the trip's to-many sets afresh on each call. The spending
 * total and the average add expense totals through an ExpenseTotalsCache, either the caller's or a
 * local one, so a shared cache reuses conversions across calls. suggestedPayer walks tripParties
 * and compares each party's balance. tripMemberForParty maps a party back to a trip member.
 */
#include "model/TripSummary.h"

#include <unordered_set>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Debtor.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Trip.h"
#include "model/TripMember.h"

namespace tallify {

using foundation::Decimal;

std::vector<Debtor*> tripParties(const Trip* trip) {
  std::vector<Debtor*> parties;
  if (!trip) return parties;
  // One set keyed by Debtor pointer serves both passes, so no party is added twice.
  std::unordered_set<const Debtor*> seen;
  for (TripMember* tripMember : trip->tripMembers()) {
    Group* group = tripMember->group();
    // insert(...).second is false for a group already met, so a group with three trip members
    // appears once, at its first trip member's place.
    if (group && seen.insert(group).second) parties.push_back(group);
  }
  // A second pass puts every group ahead of every ungrouped member.
  for (TripMember* tripMember : trip->tripMembers()) {
    Member* member = tripMember->member();
    if (!tripMember->group() && member && seen.insert(member).second) parties.push_back(member);
  }
  return parties;
}

std::vector<Currency*> tripCurrencies(const Trip* trip) {
  std::vector<Currency*> currencies;
  if (!trip) return currencies;
  if (Currency* main = trip->mainCurrency()) currencies.push_back(main);
  for (CurrencyRate* rate : trip->currencyRates()) {
    if (Currency* from = rate->fromCurrency()) currencies.push_back(from);
  }
  return currencies;
}

Decimal tripSpendingTotal(const Currency* currency, const Trip* trip, ExpenseTotalsCache* cache) {
  Decimal total;
  if (!trip) return total;
  auto ordinary = ExpenseType::getDefaultExpenseType(trip->managedObjectContext());
  if (!ordinary) return total;
  ExpenseTotalsCache local;
  ExpenseTotalsCache* totals = cache ? cache : &local;
  readExpenseRows(*trip, false);
  for (Expense* expense : trip->expenses()) {
    // The type is compared by pointer with the context's default type, so an expense with any
    // other type, or with none, is left out.
    if (expense->expenseType() == ordinary.get()) total += totals->totalIn(*expense, currency);
  }
  return total;
}

Decimal averagePerMember(const Currency* currency, const Trip* trip, ExpenseTotalsCache* cache) {
  size_t count = trip ? trip->tripMembers().size() : 0;
  // Guards against dividing by zero when the trip is missing or has no trip members.
  if (count == 0) return Decimal::zero();
  // For example, a total of 90 over 3 trip members gives 30, with no rounding.
  return tripSpendingTotal(currency, trip, cache) / Decimal(static_cast<int64_t>(count));
}

Debtor* suggestedPayer(const Trip* trip, ExpenseTotalsCache* cache) {
  ExpenseTotalsCache local;
  ExpenseTotalsCache* totals = cache ? cache : &local;
  Debtor* payer = nullptr;
  Decimal lowest;
  for (Debtor* party : tripParties(trip)) {
    // Without a trip, tripParties is empty, so this line (which dereferences trip) never runs.
    Decimal balance = party->getTotalAmountIn(trip->mainCurrency(), trip, totals);
    // The strict < keeps the earlier party on a tie: for balances −20, −50 and −50 the second
    // party wins. The initial value of lowest is never compared, because payer is still null on
    // the first pass.
    if (!payer || balance < lowest) {
      payer = party;
      lowest = balance;
    }
  }
  return payer;
}

TripMember* tripMemberForParty(const Debtor* party, const Trip* trip) {
  if (!party || !trip) return nullptr;
  // The dynamic_cast chooses the rule: a Group is matched against each trip member's group, and
  // any other Debtor against its member pointer.
  const Group* group = dynamic_cast<const Group*>(party);
  for (TripMember* tripMember : trip->tripMembers()) {
    if (group ? tripMember->group() == group : static_cast<const Debtor*>(tripMember->member()) == party) {
      return tripMember;
    }
  }
  return nullptr;
}

}  // namespace tallify
