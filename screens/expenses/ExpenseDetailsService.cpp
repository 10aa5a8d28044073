#include "screens/expenses/ExpenseDetailsService.h"

#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/ExpenseDetailsViewControllerDelegate.h"
#include "screens/trips/CoreDataTableViewController.h"

namespace tallify {

void ExpenseDetailsService::presentExpenseEditor(CoreDataTableViewController& presenter, Trip* trip,
                                                 Expense* expense) {
  auto storyboard = uikit::UIStoryboard::storyboardWithName(kStoryboardName);
  auto navigation = storyboard ? storyboard->instantiateViewControllerWithIdentifier(kSceneIdentifier) : nullptr;
  if (!navigation || navigation->childViewControllers().empty()) return;
  auto* editor = dynamic_cast<ExpenseDetailsEditing*>(navigation->childViewControllers().front().get());
  if (!editor) return;
  editor->setTrip(trip);
  editor->setExpense(expense);
  editor->setDelegate(uikit::weakIfAdopts<ExpenseDetailsViewControllerDelegate>(presenter));
  presenter.setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  presenter.presentViewController(navigation, true);
}

}  // namespace tallify
