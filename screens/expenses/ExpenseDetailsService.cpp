/*
 * Opens the expense editor over a Core Data list screen. The storyboard scene's navigation
 * controller is built, and its root is configured through ExpenseDetailsEditing. Only after that
 * is it presented.
 */
#include "screens/expenses/ExpenseDetailsService.h"

#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/ExpenseDetailsViewControllerDelegate.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/trips/CoreDataTableViewController.h"

namespace tallify {

void ExpenseDetailsService::presentExpenseEditor(CoreDataTableViewController& presenter, Trip* trip,
                                                 Expense* expense) {
  auto storyboard = uikit::UIStoryboard::storyboardWithName(kStoryboardName);
  auto navigation = storyboard ? storyboard->instantiateViewControllerWithIdentifier(kSceneIdentifier) : nullptr;
  // A missing storyboard, scene or root child ends the call quietly, before anything on the
  // presenter changes.
  if (!navigation || navigation->childViewControllers().empty()) return;
  auto* editor = dynamic_cast<ExpenseDetailsEditing*>(navigation->childViewControllers().front().get());
  if (!editor) return;
  editor->setTrip(trip);
  editor->setExpense(expense);
  editor->setDelegate(uikit::weakIfAdopts<ExpenseDetailsViewControllerDelegate>(presenter));
  if (auto* list = dynamic_cast<ExpensesViewController*>(&presenter)) {
    editor->setSuggestedPayerMemo(list->suggestedPayerMemo);
  }
  // Tracking is suspended just before presenting, and nothing in this method turns it back on.
  presenter.setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  presenter.presentViewController(navigation, true);
}

}  // namespace tallify
