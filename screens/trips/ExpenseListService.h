#pragma once

#include <memory>
#include <vector>

namespace uikit {
class UIViewController;
}

namespace tallify {

class CoreDataTableViewController;
class ExpensesViewControllerDelegate;
class Trip;

// A screen that shows one trip and is handed it by its opener (the expense list of the
// scene "ExpensesList", the report of "ReportViewController"). The trip is held weakly.
class TripScreen {
 public:
  virtual ~TripScreen() = default;
  virtual void setTrip(std::weak_ptr<Trip> trip) = 0;
};

// The containers of a trip's own screen. They belong to the screen folders above this one,
// so the application installs a maker of them (TripScreenContainers::install) before the
// first trip is opened.
class TripScreenContainers {
 public:
  virtual ~TripScreenContainers() = default;

  // The report tab's container (ReportsNavigationController) around `report`.
  virtual std::shared_ptr<uikit::UIViewController> makeReportsNavigationController(
      std::shared_ptr<uikit::UIViewController> report) = 0;
  // The expense tab's container with the add button (ExpenseListButtonController) around
  // `expenseList`, showing `trip`.
  virtual std::shared_ptr<uikit::UIViewController> makeExpenseListButtonController(
      std::shared_ptr<uikit::UIViewController> expenseList, std::weak_ptr<Trip> trip) = 0;
  // The tabs (ExpensesTabsController) over `tabs`, the first selected, showing `trip` and
  // telling `tripDelegate` (may be empty) when the trip is deleted there.
  virtual std::shared_ptr<uikit::UIViewController> makeExpensesTabsController(
      std::vector<std::shared_ptr<uikit::UIViewController>> tabs, std::weak_ptr<Trip> trip,
      std::weak_ptr<ExpensesViewControllerDelegate> tripDelegate) = 0;

  // The installed maker, or nullptr. Held strongly until replaced; nullptr uninstalls.
  static std::shared_ptr<TripScreenContainers> shared();
  static void install(std::shared_ptr<TripScreenContainers> containers);
};

// Opens a trip's own screen (its expenses and report) over the trip list.
class ExpenseListService {
 public:
  ExpenseListService() = delete;

  static constexpr const char* kMainStoryboard = "MainStoryboard";
  static constexpr const char* kExpensesListScene = "ExpensesList";
  static constexpr const char* kReportStoryboard = "Report";
  static constexpr const char* kReportScene = "ReportViewController";

  // Makes the expense list (scene "ExpensesList" of "MainStoryboard") and the report
  // (scene "ReportViewController" of "Report"), hands each `trip`, wraps them in their
  // containers, suspends `listController`'s change tracking at once (the list reloads when
  // it reappears), makes the tabs with the expense list selected (their trip delegate is
  // `listController` when it adopts ExpensesViewControllerDelegate) and pushes them onto
  // the list's navigation controller, animated. Without a navigation controller nothing is
  // shown.
  //
  // A missing scene, a scene that does not adopt TripScreen, or no installed
  // TripScreenContainers is a programming error (uikit::ProgrammingError).
  static void openTrip(CoreDataTableViewController& listController, Trip* trip);
};

}  // namespace tallify
