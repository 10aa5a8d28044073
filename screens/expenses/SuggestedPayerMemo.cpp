/*
 * Answers the payers header's suggested name from memory, running the balance pass again only when
 * the trip's ID or its context's change state differs from the previous call's.
 */
#include "screens/expenses/SuggestedPayerMemo.h"

#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Trip.h"
#include "model/TripSummary.h"

namespace tallify {

std::optional<std::string> SuggestedPayerMemo::suggestedPayerName(const Trip* trip) {
  const auto* context = trip ? trip->managedObjectContext() : nullptr;
  if (!context) return std::nullopt;
  if (trip_ == trip->objectID() && state_.isCurrent(context)) return name_;
  ExpenseTotalsCache cache;
  name_.reset();
  if (Debtor* party = suggestedPayer(trip, &cache)) {
    // A party whose total in the trip's main currency is zero counts as settled, so name_ stays
    // empty.
    if (!party->getTotalAmountIn(trip->mainCurrency(), trip, &cache).isZero()) name_ = party->name().value_or("");
  }
  state_ = coredata::ContextState(*context);
  trip_ = trip->objectID();
  return name_;
}

}  // namespace tallify
