#pragma once

#include <memory>
#include <vector>

#include "platform/material/TabsController.h"
#include "platform/material/TransitionController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/ExpenseListService.h"

namespace tallify::testing {

// Stands in for the expense list and the report of a trip's screen: keeps its trip.
class StubTripScreen : public uikit::UIViewController, public TripScreen {
 public:
  std::weak_ptr<Trip> trip;
  void setTrip(std::weak_ptr<Trip> t) override { trip = std::move(t); }
};

// Plain containers in place of the trip screen's own, which live above these screens.
class StubTripScreenContainers : public TripScreenContainers {
 public:
  std::shared_ptr<uikit::UIViewController> makeReportsNavigationController(
      std::shared_ptr<uikit::UIViewController> report) override {
    return std::make_shared<material::TransitionController>(std::move(report));
  }
  std::shared_ptr<uikit::UIViewController> makeExpenseListButtonController(
      std::shared_ptr<uikit::UIViewController> expenseList, std::weak_ptr<Trip>) override {
    return std::make_shared<material::TransitionController>(std::move(expenseList));
  }
  std::shared_ptr<uikit::UIViewController> makeExpensesTabsController(
      std::vector<std::shared_ptr<uikit::UIViewController>> tabs, std::weak_ptr<Trip>,
      std::weak_ptr<ExpensesViewControllerDelegate> delegate) override {
    tripDelegate = std::move(delegate);
    return std::make_shared<material::TabsController>(std::move(tabs));
  }
  std::weak_ptr<ExpensesViewControllerDelegate> tripDelegate;
};

// While alive: the stub scenes "ExpensesList" and "Report"/"ReportViewController" are
// registered and the stub containers installed; afterwards none are.
class ScopedStubTripScreen {
 public:
  ScopedStubTripScreen() {
    uikit::UIStoryboard::registerScene("MainStoryboard", "ExpensesList", [] { return std::make_shared<StubTripScreen>(); });
    uikit::UIStoryboard::registerScene("Report", "ReportViewController", [] { return std::make_shared<StubTripScreen>(); });
    TripScreenContainers::install(containers);
  }
  ~ScopedStubTripScreen() { TripScreenContainers::install(nullptr); }
  ScopedStubTripScreen(const ScopedStubTripScreen&) = delete;
  ScopedStubTripScreen& operator=(const ScopedStubTripScreen&) = delete;

  std::shared_ptr<StubTripScreenContainers> containers = std::make_shared<StubTripScreenContainers>();
};

}  // namespace tallify::testing
