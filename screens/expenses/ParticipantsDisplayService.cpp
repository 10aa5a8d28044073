/*
 * Builds the participant picker from the "Expense" storyboard, gives it the presenter as delegate
 * along with the trip, the expense and the given context, wraps it in the add-member menu and
 * pushes the menu onto the presenter's navigation stack. The picker must exist before the menu,
 * because the menu takes it when it is constructed.
 */
#include "screens/expenses/ParticipantsDisplayService.h"

#include "model/Expense.h"
#include "model/Trip.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/SelectParticipantsViewController.h"
#include "screens/trips/TripMembersFABMenuController.h"

namespace tallify {

void ParticipantsDisplayService::showSelectParticipants(uikit::UIViewController& presenter, Trip* trip,
                                                        Expense* expense,
                                                        std::shared_ptr<coredata::ManagedObjectContext> context) {
  auto navigation = presenter.navigationController();
  auto storyboard = uikit::UIStoryboard::storyboardWithName(kStoryboardName);
  auto list = std::dynamic_pointer_cast<SelectParticipantsViewController>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(kSceneIdentifier) : nullptr);
  // Both are checked only after the storyboard lookup; if either is missing, nothing is pushed and
  // the context passed in is simply dropped.
  if (!list || !navigation) return;
  list->isAllowMultipleSelection = true;
  // The delegate is set only when the presenter adopts the protocol; otherwise the list reports to
  // no one.
  list->delegate = uikit::weakIfAdopts<SelectTripMembersViewControllerDelegate>(presenter);
  list->managedObjectContext = std::move(context);
  // Model objects arrive as raw pointers, and sharedFromThis gives the list shared ownership of
  // them; a null trip or expense stays null.
  list->trip = trip ? std::static_pointer_cast<Trip>(trip->sharedFromThis()) : nullptr;
  list->expense = expense ? std::static_pointer_cast<Expense>(expense->sharedFromThis()) : nullptr;

  auto menu = std::make_shared<TripMembersFABMenuController>(list);
  menu->viewTitle = foundation::localizedString("PARTICIPANTS_TITLE");
  // A contact import shows in the list at once.
  menu->delegate = uikit::weakAs<ReloadDataEventsDelegate>(list.get());
  navigation->pushViewController(menu, true);
}

}  // namespace tallify
