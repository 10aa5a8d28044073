#include "screens/expenses/SuggestedPayerMemo.h"

#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Trip.h"
#include "model/TripSummary.h"

namespace tallify {

std::optional<std::string> SuggestedPayerMemo::suggestedPayerName(const Trip* trip) {
  const auto* context = trip ? trip->managedObjectContext() : nullptr;
  if (!context) return std::nullopt;
  // A context gone and another made at its address is not the same context: the weak
  // reference to the old one no longer locks.
  if (known_ && trip_ == trip->objectID() && changeCount_ == context->changeCount() &&
      context_.lock().get() == context) {
    return name_;
  }
  ExpenseTotalsCache cache;
  name_.reset();
  if (Debtor* party = suggestedPayer(trip, &cache)) {
    if (!party->getTotalAmountIn(trip->mainCurrency(), trip, &cache).isZero()) name_ = party->name().value_or("");
  }
  context_ = context->weak_from_this();
  trip_ = trip->objectID();
  changeCount_ = context->changeCount();
  known_ = true;
  return name_;
}

}  // namespace tallify
