/*
 * Narrows the currency picker's fetch to currencies tied to one trip, also matching the search
 * text when there is one.
 */
#include "screens/trips/TripFilteredCurrenciesViewController.h"

#include "model/Trip.h"

namespace tallify {

void TripFilteredCurrenciesViewController::fetchCurrencies(const std::optional<std::string>& searchText) {
  auto request = currencyRequest();
  const coredata::Value tripValue = coredata::Value::object(trip.get());
  // A currency passes when the trip uses it as main currency or owns a rate converting from it.
  coredata::Predicate tripFilter = coredata::Expression(tripValue).in(coredata::key("tripsAsMainCurrency")) ||
                                   coredata::Expression(tripValue).in(coredata::key("currencyRatesFrom.trip"));
  if (searchText && !searchText->empty()) {
    request.setPredicate(searchPredicate(*searchText) && tripFilter);
  } else {
    request.setPredicate(tripFilter);
  }
  useRequest(request);
}

}  // namespace tallify
