#pragma once

#include <memory>

#include "screens/trips/CurrenciesViewController.h"

namespace tallify {

class Trip;

// The currency picker limited to the currencies usable in one trip: its main currency and
// the currency of each of its exchange rates. The scene "TripFilteredCurrencies" of
// "MainStoryboard". The opener also sets `trip` before the view loads.
class TripFilteredCurrenciesViewController : public CurrenciesViewController {
  TALLIFY_CONTROLLER_CLASS(TripFilteredCurrenciesViewController, CurrenciesViewController)

 public:
  std::shared_ptr<Trip> trip;

  // The trip's currencies; with a non-empty search text only those that also match it. An
  // emptied search gives the trip's currencies back, never all.
  void fetchCurrencies(const std::optional<std::string>& searchText) override;
};

}  // namespace tallify
