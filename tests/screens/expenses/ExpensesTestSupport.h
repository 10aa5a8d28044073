#pragma once

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "model/Expense.h"
#include "model/Trip.h"
#include "platform/foundation/TimeZone.h"
#include "platform/material/NavigationController.h"
#include "platform/material/ToolbarController.h"
#include "platform/uikit/UIKit.h"
#include "screens/expenses/ExpenseCell.h"
#include "screens/expenses/ExpenseDetailsService.h"
#include "screens/expenses/ExpenseListButtonController.h"
#include "screens/expenses/ExpensesTabsController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/trips/ExpenseListService.h"
#include "screens/trips/TripDetailsService.h"
#include "tests/screens/trips/ScreensTestSupport.h"

namespace tallify::testing {

// Stands in for the report: keeps its trip and counts the reloads it is sent.
class SpyReport : public uikit::UIViewController, public TripScreen, public ReloadDataEventsDelegate {
 public:
  std::weak_ptr<Trip> trip;
  int reloads = 0;
  void setTrip(std::weak_ptr<Trip> t) override { trip = std::move(t); }
  void reloadData(const std::any& = {}) override { ++reloads; }
};

// Stands in for the report tab's container (it lives above these screens): passes reloads on.
class StubReportsContainer : public material::ToolbarController, public ReloadDataEventsDelegate {
 public:
  using material::ToolbarController::ToolbarController;
  void prepare() override {
    material::ToolbarController::prepare();
    tabItem()->setTitle("REPORT_TAB_TITLE");
  }
  void reloadData(const std::any& = {}) override {
    for (auto& child : childViewControllers()) {
      if (auto* r = dynamic_cast<ReloadDataEventsDelegate*>(child.get())) r->reloadData({});
    }
  }
};

// The application's containers, with the report tab's stand-in.
class TestTripScreenContainers : public TripScreenContainers {
 public:
  std::shared_ptr<uikit::UIViewController> makeReportsNavigationController(
      std::shared_ptr<uikit::UIViewController> report) override {
    return std::make_shared<StubReportsContainer>(std::move(report));
  }
  std::shared_ptr<uikit::UIViewController> makeExpenseListButtonController(
      std::shared_ptr<uikit::UIViewController> list, std::weak_ptr<Trip> trip) override {
    auto c = std::make_shared<ExpenseListButtonController>(std::move(list));
    c->trip = std::move(trip);
    return c;
  }
  std::shared_ptr<uikit::UIViewController> makeExpensesTabsController(
      std::vector<std::shared_ptr<uikit::UIViewController>> tabs, std::weak_ptr<Trip> trip,
      std::weak_ptr<ExpensesViewControllerDelegate> tripDelegate) override {
    auto c = std::make_shared<ExpensesTabsController>(std::move(tabs), 0);
    c->tripDelegate = std::move(tripDelegate);
    c->trip = std::move(trip);
    return c;
  }
};

// Stands in for an editor opened from the trip's screen (the trip editor, the expense
// editor): keeps what its opener handed it.
class FakeEditor : public uikit::UIViewController, public TripDetailsEditing, public ExpenseDetailsEditing {
 public:
  Trip* trip = nullptr;
  Expense* expense = nullptr;
  bool expenseSet = false;
  std::weak_ptr<TripDetailsViewControllerDelegate> tripDelegate;
  std::weak_ptr<ExpenseDetailsViewControllerDelegate> expenseDelegate;
  void setTrip(Trip* t) override { trip = t; }
  void setDelegate(std::weak_ptr<TripDetailsViewControllerDelegate> d) override { tripDelegate = std::move(d); }
  void setExpense(Expense* e) override {
    expense = e;
    expenseSet = true;
  }
  void setDelegate(std::weak_ptr<ExpenseDetailsViewControllerDelegate> d) override { expenseDelegate = std::move(d); }
};

// Stands in for the trip list: a list in a navigation controller, told of deleted trips.
class FakeTripList : public CoreDataTableViewController, public ExpensesViewControllerDelegate {
 public:
  int deletions = 0;
  void tripHasBeenDeleted() override { ++deletions; }
};
class PlainList : public CoreDataTableViewController {};

// A trip's screen over a store in the zone Europe/Berlin, opened with openTrip from a fake
// trip list and driven with uikit::Driver; the report is a spy and the editors are fakes.
class TripScreenTest : public StoreScreensTest {
 protected:
  std::shared_ptr<FakeTripList> tripList = std::make_shared<FakeTripList>();
  std::shared_ptr<material::NavigationController> root;
  std::unique_ptr<uikit::Driver> driver;
  std::shared_ptr<ExpensesTabsController> tabs;
  std::shared_ptr<ExpensesViewController> list;
  std::shared_ptr<SpyReport> report;
  Trip* trip = nullptr;
  TripMember* anna = nullptr;
  TripMember* bert = nullptr;

  void SetUp() override {
    StoreScreensTest::SetUp();
    foundation::TimeZone::setCurrent(*foundation::TimeZone::named("Europe/Berlin"));
    env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
        {"TRIP_PARTICIPANTS_INFO", "%d participants"}, {"COMMON_CHANGE_NOT_MADE", "%@; failed"}}));
    using uikit::UIStoryboard;
    UIStoryboard::registerScene("MainStoryboard", "ExpensesList", [] { return std::make_shared<ExpensesViewController>(); });
    UIStoryboard::registerScene("Report", "ReportViewController", [] { return std::make_shared<SpyReport>(); });
    UIStoryboard::registerScene("MainStoryboard", "FakeEditor", [] { return std::make_shared<FakeEditor>(); });
    UIStoryboard::registerNavigationScene("MainStoryboard", "TripDetailsNavigationController", "FakeEditor");
    UIStoryboard::registerScene("Expense", "FakeEditor", [] { return std::make_shared<FakeEditor>(); });
    UIStoryboard::registerNavigationScene("Expense", "ExpenseDetailsNavigationController", "FakeEditor");
    UIStoryboard::registerNavigationScene("MainStoryboard", "ExpenseEditor", "FakeEditor");
    for (const char* segue : {"addExpense", "editExpense"}) {
      UIStoryboard::registerSegue("MainStoryboard", "ExpensesList", segue, uikit::UIStoryboardSegueKind::Modal,
                                  "ExpenseEditor");
    }
    TripScreenContainers::install(std::make_shared<TestTripScreenContainers>());
    testsupport::TripBuilder b(*context, "Rome", eur);
    trip = b.trip;
    anna = b.member("Anna");
    bert = b.member("Bert");
  }
  void TearDown() override {
    TripScreenContainers::install(nullptr);
    foundation::TimeZone::resetCurrent();
    StoreScreensTest::TearDown();
  }

  // Opens the trip from the fake trip list.
  void open() {
    ASSERT_TRUE(services->services()->trySaveContext());
    root = std::make_shared<material::NavigationController>(tripList);
    driver = std::make_unique<uikit::Driver>(root);
    ExpenseListService::openTrip(*tripList, trip);
    driver->runUntilIdle();
    tabs = std::dynamic_pointer_cast<ExpensesTabsController>(root->topViewController());
    ASSERT_TRUE(tabs);
    list = uikit::findController<ExpensesViewController>(tabs);
    report = uikit::findController<SpyReport>(tabs);
    ASSERT_TRUE(list && report);
  }

  // 2026-01-10 at hh:mm in Berlin (UTC+1), or `dayOffset` days later.
  static foundation::Date berlin(int hour, int minute = 0, int dayOffset = 0) {
    return foundation::Date::fromTimeIntervalSince1970(1768003200.0 + (hour - 1) * 3600.0 + minute * 60.0 +
                                                       dayOffset * 86400.0);
  }

  // An expense `name` on `when`, paid by the given payers, shared by Anna and Bert.
  Expense* expense(const std::string& name, foundation::Date when,
                   const std::vector<testsupport::TripBuilder::Paid>& paid) {
    testsupport::TripBuilder b(*context, trip);
    auto* e = b.expense(paid, {{anna}, {bert}});
    e->setName(name);
    e->setExpenseDate(when);
    e->setCreationDate(when);
    return e;
  }

  std::shared_ptr<uikit::UITableView> table() { return list->tableView(); }
  std::shared_ptr<ExpenseCell> cell(size_t section, size_t row) {
    return std::dynamic_pointer_cast<ExpenseCell>(list->cellForRowAtIndexPath(*table(), uikit::IndexPath(section, row)));
  }
};

}  // namespace tallify::testing
