/*
 * Opens the trip editor modally. The scene's navigation controller is loaded from the storyboard,
 * and its first child, which must implement TripDetailsEditing, gets the delegate and the trip
 * before the navigation controller is presented.
 */
#include "screens/trips/TripDetailsService.h"

#include "model/Currency.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIViewController.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

void TripDetailsService::presentTripDetails(uikit::UIViewController& presenter, Trip* trip,
                                            std::weak_ptr<TripDetailsViewControllerDelegate> delegate) {
  // A null trip asks for a new trip, which needs a default currency; without app services or a
  // default currency, an info alert is shown and nothing opens.
  if (!trip) {
    auto services = AppServices::shared();
    if (!services || !Currency::defaultCurrency(services->viewContext().get())) {
      UIHelper::showInfo(foundation::localizedString("TRIP_NO_DEFAULT_CURRENCY"),
                         foundation::localizedString("TRIP_NO_DEFAULT_CURRENCY_TITLE"), presenter);
      return;
    }
  }
  auto storyboard = uikit::UIStoryboard::storyboardWithName(kStoryboardName);
  // A missing storyboard, scene, child or editor interface ends the call silently.
  if (!storyboard) return;
  auto navigation = storyboard->instantiateViewControllerWithIdentifier(kSceneIdentifier);
  if (!navigation || navigation->childViewControllers().empty()) return;
  auto* editor = dynamic_cast<TripDetailsEditing*>(navigation->childViewControllers().front().get());
  if (!editor) return;
  // Delegate and trip are given before presentation, so the editor already has both when it
  // appears.
  editor->setDelegate(std::move(delegate));
  editor->setTrip(trip);
  presenter.presentViewController(navigation, true);
}

}  // namespace tallify
