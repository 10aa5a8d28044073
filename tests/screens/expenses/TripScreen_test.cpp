/*
 * Tests the trip screen that the fixture's open() pushes: a tab controller holding the expense
 * list and the report, both tied to one trip. They follow its navigation bar, the add button's
 * placement, report reloads on tab taps, and what the trip editor's cancel, save and delete do to
 * the list, the report and the navigation stack. Change tracking on the trip list and the expense
 * list is checked as suspended while another screen works on the trip. One test shows that a list
 * without a navigation controller shows nothing.
 */
#include "screens/expenses/ExpensesTabsController.h"

#include <gtest/gtest.h>

#include "platform/material/Color.h"
#include "tests/screens/expenses/ExpensesTestSupport.h"

namespace tallify::testing {
namespace {

// After open() there are exactly two tabs, expense list first and selected. The list, report,
// expense tab and tabs all refer to the same trip, and the trip list is the tabs' delegate.
TEST_F(TripScreenTest, OpenTripBuildsTheTabsWithTheExpenseListSelectedAndPushesThem) {
  open();
  ASSERT_EQ(tabs->viewControllers().size(), 2u);
  auto expenseTab = std::dynamic_pointer_cast<ExpenseListButtonController>(tabs->viewControllers()[0]);
  auto reportTab = std::dynamic_pointer_cast<StubReportsContainer>(tabs->viewControllers()[1]);
  ASSERT_TRUE(expenseTab && reportTab);
  EXPECT_EQ(expenseTab->rootViewController(), list);
  EXPECT_EQ(reportTab->rootViewController(), report);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  // The trip is held through weak pointers, so each check locks the pointer and compares it with
  // the raw trip.
  EXPECT_EQ(list->trip.lock().get(), trip);
  EXPECT_EQ(report->trip.lock().get(), trip);
  EXPECT_EQ(expenseTab->trip.lock().get(), trip);
  EXPECT_EQ(tabs->trip.lock().get(), trip);
  EXPECT_EQ(tabs->tripDelegate.lock().get(), static_cast<ExpensesViewControllerDelegate*>(tripList.get()));
  // While the trip screen is open, the trip list stops following context changes.
  EXPECT_TRUE(tripList->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  EXPECT_EQ(driver->topViewController(), list);

  // The bar: the trip's name, the subtitle, the ellipsis button; the tabs' own titles.
  auto& item = tabs->navigationItem();
  EXPECT_EQ(item->titleLabel()->text, "Rome");
  EXPECT_EQ(item->detailLabel()->text, "EXPENSES_LIST_TITLE");
  ASSERT_EQ(item->rightViews.size(), 1u);
  EXPECT_EQ(item->rightViews[0], tabs->configButton);
  EXPECT_EQ(tabs->configButton->currentImage()->name(), "cm.moreHorizontal");
  // The tab titles are localization keys, shown as stored in the test texts.
  EXPECT_EQ(tabs->tabItem(0)->currentTitle(), "EXPENSES_LIST_TAB_TITLE");
  EXPECT_EQ(tabs->tabItem(1)->currentTitle(), "REPORT_TAB_TITLE");

  // The add button: 56 x 56, 24 points from the bottom and right of the expense tab.
  const auto& placed = expenseTab->fabButton->constraints;
  EXPECT_EQ(expenseTab->fabButton->superview(), expenseTab->view().get());
  EXPECT_EQ(placed.width, 56);
  EXPECT_EQ(placed.height, 56);
  EXPECT_EQ(placed.bottom, 24);
  EXPECT_EQ(placed.right, 24);
  EXPECT_EQ(expenseTab->fabButton->backgroundColor, material::Color::orange.base);
}

// openTrip on a list with no navigation controller pushes nothing, so the list stays on top, yet
// tracking is still suspended.
TEST_F(TripScreenTest, WithoutANavigationControllerNothingIsShown) {
  auto lone = std::make_shared<PlainList>();
  uikit::Driver loneDriver(lone);
  ExpenseListService::openTrip(*lone, trip);
  EXPECT_EQ(loneDriver.topViewController(), lone);
  EXPECT_TRUE(lone->suspendAutomaticTrackingOfChangesInManagedObjectContext());
}

// Every tab selection counts as a reload, going back to the list included: the first tap makes 1
// and the second makes 2.
TEST_F(TripScreenTest, EachTabSelectionReloadsTheReport) {
  open();
  ASSERT_TRUE(driver->tap(tabs->tabItem(1)));
  EXPECT_EQ(driver->topViewController(), report);
  EXPECT_EQ(report->reloads, 1);
  ASSERT_TRUE(driver->tap(tabs->tabItem(0)));
  EXPECT_EQ(report->reloads, 2);
  EXPECT_EQ(driver->topViewController(), list);
}

TEST_F(TripScreenTest, TheTripEditorsOutcomes) {
  open();
  ASSERT_TRUE(driver->tap(tabs->configButton));
  auto editor = uikit::findController<FakeEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->trip, trip);
  EXPECT_EQ(editor->tripDelegate.lock().get(), static_cast<TripDetailsViewControllerDelegate*>(tabs.get()));

  // Cancel: dismissed, nothing refreshed.
  tabs->tripDetailsViewControllerDidCancel(*editor);
  driver->runUntilIdle();
  EXPECT_EQ(list->presentedViewController(), nullptr);
  EXPECT_EQ(report->reloads, 0);

  // Save: the report reloads, the bar shows the new name, the list's amounts are redrawn
  // in the new main currency.
  expense("Dinner", berlin(20), {{anna, "10"}});
  driver->runUntilIdle();
  auto shown = [&] {
    auto c = std::dynamic_pointer_cast<ExpenseCell>(table()->cellForRowAtIndexPath(uikit::IndexPath(0, 0)));
    return c ? c->totalAmountLabel->text : "<none>";
  };
  EXPECT_EQ(shown(), "10 EUR");
  // With tracking suspended, the renaming and currency change below leave the list's "10 EUR"
  // untouched until Save is reported.
  list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  ASSERT_TRUE(driver->tap(tabs->configButton));
  trip->setName("Roma");
  testsupport::TripBuilder b(*context, trip);
  trip->setMainCurrency(b.currency("USD"));
  // With USD as the main currency and a EUR rate of 0.8, the 10 EUR dinner is redrawn as 10 / 0.8
  // = 12.5 USD after saving.
  b.rate(eur, "0.8");
  driver->runUntilIdle();
  EXPECT_EQ(shown(), "10 EUR") << "suspended";
  // Save dismisses the editor, reloads the report once, retitles the bar "Roma" and redraws the
  // list in the new currency.
  tabs->tripDetailsViewControllerDidSave(*editor, trip);
  driver->runUntilIdle();
  EXPECT_EQ(list->presentedViewController(), nullptr);
  EXPECT_EQ(report->reloads, 1);
  EXPECT_EQ(tabs->navigationItem()->titleLabel()->text, "Roma");
  EXPECT_EQ(shown(), "12.5 USD");
}

TEST_F(TripScreenTest, DeletingTheTripTellsTheListAndPops) {
  open();
  // The tabs tell the trip list about the deletion once and pop back to it.
  tabs->tripDetailsViewControllerDidDelete(*tabs);
  driver->runUntilIdle();
  EXPECT_EQ(tripList->deletions, 1);
  EXPECT_EQ(root->topViewController(), tripList);

  // Without a trip delegate the screen still goes.
  tabs.reset();
  open();
  tabs->tripDelegate.reset();
  tabs->tripDetailsViewControllerDidDelete(*tabs);
  driver->runUntilIdle();
  EXPECT_EQ(root->topViewController(), tripList);
  EXPECT_EQ(tripList->deletions, 1);
}

// The add button presents the editor with expenseSet true and a null expense, that is a new
// expense. The list is the editor's delegate and has its tracking suspended.
TEST_F(TripScreenTest, TheAddButtonOpensTheEditorForANewExpense) {
  open();
  auto expenseTab = std::dynamic_pointer_cast<ExpenseListButtonController>(tabs->viewControllers()[0]);
  ASSERT_TRUE(driver->tap(expenseTab->fabButton));
  auto editor = uikit::findController<FakeEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->trip, trip);
  EXPECT_TRUE(editor->expenseSet);
  EXPECT_EQ(editor->expense, nullptr);
  EXPECT_EQ(editor->expenseDelegate.lock().get(), static_cast<ExpenseDetailsViewControllerDelegate*>(list.get()));
  EXPECT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
}

}  // namespace
}  // namespace tallify::testing
