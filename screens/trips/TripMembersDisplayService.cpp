/*
 * Assembles the trip members presentation. It loads the screen from its storyboard, wraps it in
 * the add-member menu and a navigation controller, and presents it modally over the caller. If the
 * presenter adopts ReloadDataEventsDelegate, it is asked to reload when the presentation finishes.
 */
#include "screens/trips/TripMembersDisplayService.h"

#include "model/Expense.h"
#include "model/Trip.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/ReloadDataEventsDelegate.h"
#include "screens/trips/TripMembersFABMenuController.h"
#include "screens/trips/TripMembersNavigationController.h"
#include "screens/trips/TripMembersStoryboard.h"
#include "screens/trips/TripMembersViewController.h"

namespace tallify {

void TripMembersDisplayService::showTripMembers(uikit::UIViewController& presenter, Trip* trip, Expense* expense,
                                                std::shared_ptr<coredata::ManagedObjectContext> context) {
  auto storyboard = uikit::UIStoryboard::storyboardWithName(TripMembersStoryboard::kName);
  auto screen = std::dynamic_pointer_cast<TripMembersViewController>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(TripMembersStoryboard::kTripMembersScene)
                 : nullptr);
  // A missing storyboard, or a scene of another class, ends the call with nothing shown.
  if (!screen) return;
  screen->managedObjectContext = std::move(context);
  // The raw pointers become shared owners through shared_from_this, so each object must already be
  // held by a shared_ptr.
  screen->trip = trip ? std::static_pointer_cast<Trip>(trip->shared_from_this()) : nullptr;
  screen->expense = expense ? std::static_pointer_cast<Expense>(expense->shared_from_this()) : nullptr;

  auto menu = std::make_shared<TripMembersFABMenuController>(screen);
  auto* reloading = dynamic_cast<ReloadDataEventsDelegate*>(&presenter);
  std::shared_ptr<ReloadDataEventsDelegate> presenterDelegate;
  if (reloading) {
    // The aliasing constructor shares the presenter's ownership while pointing at its delegate
    // part, so the menu's weak delegate expires with the presenter.
    presenterDelegate = std::shared_ptr<ReloadDataEventsDelegate>(presenter.shared_from_this(), reloading);
    menu->delegate = presenterDelegate;
  }
  auto navigation = std::make_shared<TripMembersNavigationController>(menu);
  presenter.presentViewController(navigation, true, [presenterDelegate] {
    // The completion passes an empty std::any, so the presenter cannot tell which screen reloaded
    // it.
    if (presenterDelegate) presenterDelegate->reloadData(std::any());
  });
}

}  // namespace tallify
