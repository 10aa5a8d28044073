#include "screens/expenses/SuggestedPayerMemo.h"

#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Trip.h"
#include "model/TripSummary.h"

namespace tallify {

std::optional<std::string> SuggestedPayerMemo::suggestedPayerName(const Trip* trip) {
  const auto* context = trip ? trip->managedObjectContext() : nullptr;
  if (!context) return std::nullopt;
  if (known_ && trip_.lock().get() == trip && changeCount_ == context->changeCount()) return name_;
  ExpenseTotalsCache cache;
  name_.reset();
  if (Debtor* party = suggestedPayer(trip, &cache)) {
    if (!party->getTotalAmountIn(trip->mainCurrency(), trip, &cache).isZero()) name_ = party->name().value_or("");
  }
  trip_ = std::static_pointer_cast<const Trip>(trip->sharedFromThis());
  changeCount_ = context->changeCount();
  known_ = true;
  return name_;
}

}  // namespace tallify
