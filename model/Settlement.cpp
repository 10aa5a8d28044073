#include "model/Settlement.h"

#include <algorithm>
#include <numeric>

#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Trip.h"
#include "model/TripSummary.h"

namespace tallify {

using foundation::Decimal;

PartyBalances partyBalances(const std::vector<Debtor*>& parties, const Currency* currency, const Trip* trip,
                            ExpenseTotalsCache* cache) {
  ExpenseTotalsCache local;
  ExpenseTotalsCache* totals = cache ? cache : &local;
  PartyBalances balances;
  for (Debtor* party : parties) balances[party->objectID()] = party->getTotalAmountIn(currency, trip, totals);
  return balances;
}

std::vector<DebtTransaction> suggestedTransactions(const Decimal& threshold, Currency* currency, const Trip* trip,
                                                   ExpenseTotalsCache* cache) {
  std::vector<DebtTransaction> payments;
  if (!trip) return payments;
  ExpenseTotalsCache local;
  ExpenseTotalsCache& totals = cache ? *cache : local;

  // Whether a party takes part is judged in the main currency; what it pays or receives
  // in the asked currency.
  std::vector<Debtor*> active;
  for (Debtor* party : tripParties(trip)) {
    if (party->totalIsNotZeroFor(trip, &totals)) active.push_back(party);
  }
  const size_t n = active.size();
  if (n < 2) return payments;
  PartyBalances byID = partyBalances(active, currency, trip, &totals);
  std::vector<Decimal> balance(n);
  for (size_t i = 0; i < n; ++i) balance[i] = byID[active[i]->objectID()];

  auto magnitude = [](const Decimal& d) { return d < Decimal::zero() ? -d : d; };
  std::shared_ptr<Currency> paidIn =
      currency ? std::static_pointer_cast<Currency>(currency->sharedFromThis()) : nullptr;
  std::vector<bool> counted(n, false);  // each party counts once towards `settled`
  size_t settled = 0;
  std::vector<size_t> order(n);
  for (;;) {
    // Always sorted afresh from the active order, so equal balances keep that order.
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return balance[a].compare(balance[b]) < 0; });
    const size_t debtor = order.front();
    const size_t creditor = order.back();
    // With nobody left below 0 or nobody above 0 (balances that do not add up to 0), a
    // further round would only move money between two parties of the same sign, for
    // ever. While debtor < 0 < creditor each round sets one of them to exactly 0.
    if (!(balance[debtor] < Decimal::zero()) || !(balance[creditor] > Decimal::zero())) break;

    Decimal owed = magnitude(balance[debtor]);
    Decimal due = balance[creditor];
    Decimal amount = owed < due ? owed : due;
    balance[debtor] = balance[debtor] + amount;
    balance[creditor] = balance[creditor] - amount;
    payments.emplace_back(std::static_pointer_cast<Debtor>(active[debtor]->sharedFromThis()),
                          std::static_pointer_cast<Debtor>(active[creditor]->sharedFromThis()), amount, paidIn);

    for (size_t party : {debtor, creditor}) {
      if (!counted[party] && magnitude(balance[party]) <= threshold) {
        counted[party] = true;
        ++settled;
      }
    }
    if (settled >= n) break;
  }
  return payments;
}

}  // namespace tallify
