#pragma once

#include <memory>
#include <vector>

#include "screens/trips/ExpenseListService.h"

namespace tallify {

class SuggestedPayerMemo;

// The containers of a trip's screen as the application makes them: the report tab's
// ReportsNavigationController, the expense tab's ExpenseListButtonController and the
// ExpensesTabsController over both. Storyboards::registerAll installs it.
class TripScreenWiring : public TripScreenContainers {
 public:
  std::shared_ptr<uikit::UIViewController> makeReportsNavigationController(
      std::shared_ptr<uikit::UIViewController> report) override;
  std::shared_ptr<uikit::UIViewController> makeExpenseListButtonController(
      std::shared_ptr<uikit::UIViewController> expenseList, std::weak_ptr<Trip> trip) override;
  std::shared_ptr<uikit::UIViewController> makeExpensesTabsController(
      std::vector<std::shared_ptr<uikit::UIViewController>> tabs, std::weak_ptr<Trip> trip,
      std::weak_ptr<ExpensesViewControllerDelegate> tripDelegate) override;

 private:
  // The payers header's suggestion, handed to every expense list this wiring makes, so a
  // trip opened again with nothing changed finds it made (a balance pass over the trip).
  std::shared_ptr<SuggestedPayerMemo> suggestedPayerMemo_;
};

}  // namespace tallify
