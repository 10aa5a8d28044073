#include "model/TripCardFigures.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "model/Currency.h"
#include "model/ExpenseTotalsCache.h"
#include "model/ExpenseType.h"
#include "model/Trip.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace tallify {

using coredata::ManagedObjectContext;
using coredata::ObjectID;
using foundation::Decimal;
using StoredValues = ManagedObjectContext::StoredValues;

std::map<ObjectID, TripCardFigures> storedTripCardFigures(const std::vector<const Trip*>& trips) {
  ManagedObjectContext* context = nullptr;
  std::vector<ObjectID> tripIDs;
  std::map<ObjectID, const Trip*> tripOf;
  for (const Trip* trip : trips) {
    if (!trip || !trip->managedObjectContext()) continue;
    if (context && trip->managedObjectContext() != context) continue;  // one context per read
    context = trip->managedObjectContext();
    tripIDs.push_back(trip->objectID());
    tripOf[trip->objectID()] = trip;
  }
  if (!context) return {};
  // Expenses: their trip and type. Payers: their expense, currency and amount.
  std::vector<StoredValues> expenses, payers;
  if (!context->fetchStoredValues("Expense", {"trip", "expenseType"}, "trip", tripIDs, &expenses)) return {};
  std::vector<ObjectID> expenseIDs;
  expenseIDs.reserve(expenses.size());
  for (const auto& e : expenses) expenseIDs.push_back(e.id);
  if (!context->fetchStoredValues("Payer", {"expense", "currency", "amount"}, "expense", expenseIDs, &payers)) {
    return {};
  }
  // Each expense's payers together, each run ascending as the expense's set holds them.
  std::vector<size_t> order(payers.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return payers[a].values[0].objectID() < payers[b].values[0].objectID();
  });
  // Currencies as the payers' links lead to them: the same objects the walk converts with.
  std::map<ObjectID, const Currency*> currencies;
  auto currencyOf = [&](const ObjectID& id) -> std::optional<const Currency*> {
    if (id.isNull()) return nullptr;
    auto found = currencies.find(id);
    if (found != currencies.end()) return found->second;
    const auto* currency = dynamic_cast<const Currency*>(context->registeredObject(id));
    if (!currency) return std::nullopt;
    return currencies[id] = currency;
  };

  auto ordinary = ExpenseType::getDefaultExpenseType(context);
  ExpenseTotalsCache totals;
  std::map<ObjectID, TripCardFigures> figures;
  for (const ObjectID& id : tripIDs) figures[id];
  size_t next = 0;  // in `order`
  for (const StoredValues& expense : expenses) {
    const ObjectID expenseID = expense.id;
    // Past the payers of expenses before this one (none of them is read: all are ours).
    while (next < order.size() && payers[order[next]].values[0].objectID() < expenseID) ++next;
    const size_t first = next;
    while (next < order.size() && payers[order[next]].values[0].objectID() == expenseID) ++next;
    const ObjectID tripID = expense.values[0].objectID();
    const Trip* trip = tripOf[tripID];
    TripCardFigures& card = figures[tripID];
    ++card.expenseCount;
    if (!ordinary || expense.values[1].objectID() != ordinary->objectID()) continue;
    Decimal total;  // the expense's getTotalIn(main currency)
    for (size_t i = first; i < next; ++i) {
      const StoredValues& payer = payers[order[i]];
      auto currency = currencyOf(payer.values[1].objectID());
      if (!currency) return {};
      if (auto amount = totals.convert(trip, *currency, trip->mainCurrency(), payer.values[2].decimal())) {
        total += *amount;
      }
    }
    card.spendingTotal += total;
  }
  return figures;
}

}  // namespace tallify
