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
  StoredValues expenses, payers;
  if (!context->fetchStoredValues("Expense", {"trip", "expenseType"}, "trip", tripIDs, &expenses) ||
      !context->fetchStoredValues("Payer", {"expense", "currency", "amount"}, "expense", expenses.ids, &payers)) {
    return {};
  }
  // Each expense's payers together, each run ascending as the expense's set holds them.
  std::vector<ObjectID> payerExpense(payers.size());
  for (size_t i = 0; i < payers.size(); ++i) payerExpense[i] = payers.value(i, 0).objectID();
  std::vector<size_t> order(payers.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return payerExpense[a] < payerExpense[b]; });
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
  for (size_t e = 0; e < expenses.size(); ++e) {
    const ObjectID& expenseID = expenses.ids[e];
    // Every payer read is of one of the expenses, which come in the same ascending order.
    const size_t first = next;
    while (next < order.size() && payerExpense[order[next]] == expenseID) ++next;
    const ObjectID tripID = expenses.value(e, 0).objectID();
    const Trip* trip = tripOf[tripID];
    TripCardFigures& card = figures[tripID];
    ++card.expenseCount;
    if (!ordinary || expenses.value(e, 1).objectID() != ordinary->objectID()) continue;
    Decimal total;  // the expense's getTotalIn(main currency)
    for (size_t i = first; i < next; ++i) {
      auto currency = currencyOf(payers.value(order[i], 1).objectID());
      if (!currency) return {};
      if (auto amount = totals.convert(trip, *currency, trip->mainCurrency(), payers.value(order[i], 2).decimal())) {
        total += *amount;
      }
    }
    card.spendingTotal += total;
  }
  return figures;
}

}  // namespace tallify
