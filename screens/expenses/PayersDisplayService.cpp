/*
 * Builds the single-selection add-payer list from the storyboard and wraps it in the member menu,
 * with a title, a subtitle and a Cancel that calls the list's cancel. The menu is presented
 * modally inside a payers navigation controller. Unlike the participant picker, this needs no
 * presenting navigation stack and passes no context.
 */
#include "screens/expenses/PayersDisplayService.h"

#include "model/Expense.h"
#include "model/Trip.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/AddPayerViewController.h"
#include "screens/expenses/PayersNavigationController.h"
#include "screens/trips/TripMembersFABMenuController.h"

namespace tallify {

void PayersDisplayService::presentAddPayers(uikit::UIViewController& presenter, Trip* trip, Expense* expense) {
  auto storyboard = uikit::UIStoryboard::storyboardWithName(kStoryboardName);
  auto list = std::dynamic_pointer_cast<AddPayerViewController>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(kSceneIdentifier) : nullptr);
  // A missing storyboard or scene, or a scene of another class, presents nothing.
  if (!list) return;
  list->trip = trip ? std::static_pointer_cast<Trip>(trip->sharedFromThis()) : nullptr;
  list->isAllowMultipleSelection = false;
  list->expense = expense ? std::static_pointer_cast<Expense>(expense->sharedFromThis()) : nullptr;
  // Set only when the presenter adopts ReloadDataEventsDelegate; otherwise no one is told of
  // changes.
  list->reloadDataEventsDelegate = uikit::weakIfAdopts<ReloadDataEventsDelegate>(presenter);

  auto menu = std::make_shared<TripMembersFABMenuController>(list);
  menu->viewTitle = foundation::localizedString("PAYER_CONTROLLER_TITLE");
  menu->viewSubtitle = foundation::localizedString("PAYER_CONTROLLER_SUBTITLE");
  // A contact import shows in the list at once.
  menu->delegate = uikit::weakAs<ReloadDataEventsDelegate>(list.get());
  // The list is the menu's child, so its Cancel goes into the bar the menu shows.
  menu->navigationItem()->setLeftBarButtonItem(std::make_shared<uikit::UIBarButtonItem>(
      uikit::UIBarButtonSystemItem::Cancel, uikit::weakAction(*list, &AddPayerViewController::cancel)));
  // Presented rather than pushed, so the payer details screen's save and cancel close the whole
  // flow with dismissViewControllerAnimated.
  presenter.presentViewController(std::make_shared<PayersNavigationController>(menu), true);
}

}  // namespace tallify
