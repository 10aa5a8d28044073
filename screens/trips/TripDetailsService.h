#pragma once

#include <memory>

#include "screens/trips/TripDetailsViewControllerDelegate.h"

namespace uikit {
class UIViewController;
}

namespace tallify {

class Trip;

// What the trip editor takes from the screen that opens it. The editor's controller (the
// root of the scene "TripDetailsNavigationController") adopts it.
class TripDetailsEditing {
 public:
  virtual ~TripDetailsEditing() = default;
  // The trip to edit; nullptr for a new trip.
  virtual void setTrip(Trip* trip) = 0;
  virtual void setDelegate(std::weak_ptr<TripDetailsViewControllerDelegate> delegate) = 0;
};

// Opens the trip editor.
class TripDetailsService {
 public:
  TripDetailsService() = delete;

  static constexpr const char* kStoryboardName = "MainStoryboard";
  static constexpr const char* kSceneIdentifier = "TripDetailsNavigationController";

  // Makes the scene "TripDetailsNavigationController" of "MainStoryboard" (a navigation
  // controller around the editor, TripDetailsViewController); when its first child adopts
  // TripDetailsEditing, hands it `trip` (nullptr: a new trip) and `delegate`, and presents
  // the navigation controller from `presenter`, animated. Otherwise nothing happens.
  //
  // A new trip needs the user's default currency as its main currency: when
  // Currency::defaultCurrency finds none in the view context (none seeded, or the setting
  // names a code without a currency), an alert from `presenter` ("TRIP_NO_DEFAULT_CURRENCY_TITLE",
  // "TRIP_NO_DEFAULT_CURRENCY": choose one in the settings) is shown instead and nothing
  // is made.
  static void presentTripDetails(uikit::UIViewController& presenter, Trip* trip,
                                 std::weak_ptr<TripDetailsViewControllerDelegate> delegate);
};

}  // namespace tallify
