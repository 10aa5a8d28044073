// The report tab inside a trip's screen: loaded hidden behind the expense list, it works
// out no figures until it is shown, and shows the trip as it is then.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/material/NavigationController.h"
#include "platform/uikit/Driver.h"
#include "screens/expenses/ExpensesTabsController.h"
#include "screens/reports/ReportsNavigationController.h"
#include "screens/reports/ReportsViewController.h"
#include "tests/support/ReportTestSupport.h"

namespace tallify {
namespace {

// The report, counting how often it works out its figures (each refresh sets the totals
// once, with its own cache).
class CountingReport : public ReportsViewController {
 public:
  int refreshes = 0;
  void updateTotals(ExpenseTotalsCache* cache) override {
    ++refreshes;
    ReportsViewController::updateTotals(cache);
  }
};

class ReportTabTest : public ::testing::Test {
 protected:
  testsupport::ReportEnvironment e;
  testsupport::RichTrip trip{*e.context};
  std::shared_ptr<CountingReport> report = std::make_shared<CountingReport>();
  std::shared_ptr<ExpensesTabsController> tabs;
  std::shared_ptr<uikit::Driver> driver;

  // The trip's screen as the trip list opens it, with the expense tab selected and drawn.
  void SetUp() override {
    report->setTrip(std::static_pointer_cast<Trip>(trip.trip->sharedFromThis()));
    auto expenses = std::make_shared<uikit::UIViewController>();
    tabs = std::make_shared<ExpensesTabsController>(
        std::vector<std::shared_ptr<uikit::UIViewController>>{expenses,
                                                              std::make_shared<ReportsNavigationController>(report)},
        0);
    tabs->trip = std::static_pointer_cast<Trip>(trip.trip->sharedFromThis());
    driver = std::make_shared<uikit::Driver>(std::make_shared<material::NavigationController>(tabs));
    driver->layout();
  }

  // Each row's name and amount as drawn.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto table = report->tableView();
    for (size_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = table->cellForRowAtIndexPath({0, r});
      if (!cell) cell = report->cellForRowAtIndexPath(*table, {0, r});
      out.push_back(cell->textLabel()->text + " " + cell->detailTextLabel()->text);
    }
    return out;
  }

  void showTab(size_t index) {
    ASSERT_TRUE(driver->tap(tabs->tabItem(index)));
    driver->layout();
    ASSERT_EQ(tabs->selectedIndex(), index);
  }
};

TEST_F(ReportTabTest, TheHiddenReportWorksOutNothingUntilItIsShown) {
  // Loaded behind the expense list, its table and labels in place, but no figure worked out.
  ASSERT_TRUE(report->isViewLoaded());
  EXPECT_EQ(report->refreshes, 0);
  EXPECT_EQ(report->totalForEventLabel->text, "");

  showTab(1);
  EXPECT_GT(report->refreshes, 0);
  EXPECT_EQ(report->totalForEventLabel->text, "38 EUR");
  EXPECT_EQ(report->perPersonLabel->text, "12.67 EUR");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Family 11 EUR", "Cid -11 EUR"}));

  // Back to the expenses: hidden again, the report works out nothing more.
  const int shown = report->refreshes;
  showTab(0);
  EXPECT_EQ(report->refreshes, shown);
}

TEST_F(ReportTabTest, AChangeMadeWhileHiddenShowsOnTheNextShowing) {
  showTab(1);
  showTab(0);

  // Cid pays 12 EUR for Ann while the expense list is in front.
  trip.expense({{trip.cid, "12"}}, {{trip.ann}});
  const int before = report->refreshes;
  EXPECT_EQ(report->totalForEventLabel->text, "38 EUR");

  showTab(1);
  EXPECT_GT(report->refreshes, before);
  EXPECT_EQ(report->totalForEventLabel->text, "50 EUR");
  EXPECT_EQ(report->perPersonLabel->text, "16.67 EUR");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Family -1 EUR", "Cid 1 EUR"}));
}

// Selecting the report shows it and then reloads every tab: the figures are worked out
// once for that, and again by a reload only when something they rest on moved.
TEST_F(ReportTabTest, ShowingTheReportWorksItsFiguresOutOnceAndAReloadAfterAChangeAgain) {
  showTab(1);
  EXPECT_EQ(report->refreshes, 1);

  report->reloadReport();  // nothing changed
  EXPECT_EQ(report->refreshes, 1);

  trip.expense({{trip.cid, "12"}}, {{trip.ann}});
  report->reloadReport();
  EXPECT_EQ(report->refreshes, 2);
  EXPECT_EQ(report->totalForEventLabel->text, "50 EUR");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Family -1 EUR", "Cid 1 EUR"}));
}

// A row asked for while the figures are stale (nothing draws a hidden table, but a caller
// may read its cells) shows the current balance, not an old or a missing one.
TEST_F(ReportTabTest, ARowAskedForWhileHiddenShowsTheCurrentBalance) {
  trip.expense({{trip.cid, "12"}}, {{trip.ann}});
  EXPECT_EQ(report->refreshes, 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Family -1 EUR", "Cid 1 EUR"}));
}

}  // namespace
}  // namespace tallify
