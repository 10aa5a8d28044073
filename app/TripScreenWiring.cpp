/*
 * Builds the containers of a trip's screen: the report tab's navigation controller, the expense
 * tab's button controller, and the tabs controller around them. Each maker wraps the controllers
 * it is given and passes the trip on as a weak reference. Only the expense list maker keeps state:
 * one suggested-payer memo, made on first use and shared with every later list.
 */
#include "app/TripScreenWiring.h"

#include "screens/expenses/ExpenseListButtonController.h"
#include "screens/expenses/ExpensesTabsController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/expenses/SuggestedPayerMemo.h"
#include "screens/reports/ReportsNavigationController.h"

namespace tallify {

std::shared_ptr<uikit::UIViewController> TripScreenWiring::makeReportsNavigationController(
    std::shared_ptr<uikit::UIViewController> report) {
  return std::make_shared<ReportsNavigationController>(std::move(report));
}

std::shared_ptr<uikit::UIViewController> TripScreenWiring::makeExpenseListButtonController(
    std::shared_ptr<uikit::UIViewController> expenseList, std::weak_ptr<Trip> trip) {
  // A controller that is not an ExpensesViewController is still wrapped, just without the memo.
  if (auto list = std::dynamic_pointer_cast<ExpensesViewController>(expenseList)) {
    // Made once, so a list built later gets the same memo rather than a fresh one.
    if (!suggestedPayerMemo_) suggestedPayerMemo_ = std::make_shared<SuggestedPayerMemo>();
    list->suggestedPayerMemo = suggestedPayerMemo_;
  }
  auto controller = std::make_shared<ExpenseListButtonController>(std::move(expenseList));
  controller->trip = std::move(trip);
  return controller;
}

std::shared_ptr<uikit::UIViewController> TripScreenWiring::makeExpensesTabsController(
    std::vector<std::shared_ptr<uikit::UIViewController>> tabs, std::weak_ptr<Trip> trip,
    std::weak_ptr<ExpensesViewControllerDelegate> tripDelegate) {
  auto controller = std::make_shared<ExpensesTabsController>(std::move(tabs), 0);
  controller->tripDelegate = std::move(tripDelegate);
  controller->trip = std::move(trip);
  return controller;
}

}  // namespace tallify
