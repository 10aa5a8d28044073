/*
 * Tests the trip's expense list: one section per local day in Berlin with the newest first, how
 * each row's views are laid out, the width of the amount column, icons chosen from the expense
 * name, totals converted into the trip's currency, and the empty state. The list gets its expenses
 * from a tracked fetch, so new and deleted expenses show up on the next idle turn. Deletes are
 * saved at once, and one the store refuses is rolled back. A row outside the data is recorded as
 * an error. A tap hands the expense to an editor whose Save or Cancel refreshes the list.
 */
#include "screens/expenses/ExpensesViewController.h"

#include <gtest/gtest.h>

#include "model/ExpenseType.h"
#include "platform/crashreports/RAVCrashReports.h"
#include "model/ExpenseImage.h"
#include "screens/expenses/ExpenseDisplayService.h"
#include "tests/support/ImageFixtures.h"
#include "tests/screens/expenses/ExpensesTestSupport.h"

namespace tallify::testing {
namespace {

using ExpenseListTest = TripScreenTest;
using uikit::IndexPath;

TEST_F(ExpenseListTest, OneSectionPerLocalDayNewestFirst) {
  expense("Morning", berlin(9), {{anna, "10"}});
  expense("Evening", berlin(18), {{anna, "10"}});
  expense("Before", berlin(23, 30, -1), {{anna, "10"}});
  // 00:30 in Berlin is still the 10th there, though the 9th in UTC.
  expense("Night", berlin(0, 30), {{anna, "10"}});
  open();
  ASSERT_EQ(table()->numberOfSections(), 2u);
  // Evening, Morning and Night fall on the same Berlin day and come latest first; Before lands on
  // the day before.
  ASSERT_EQ(table()->numberOfRowsInSection(0), 3u);
  EXPECT_EQ(cell(0, 0)->expenseNameLabel->text, "Evening");
  EXPECT_EQ(cell(0, 1)->expenseNameLabel->text, "Morning");
  EXPECT_EQ(cell(0, 2)->expenseNameLabel->text, "Night");
  EXPECT_EQ(cell(1, 0)->expenseNameLabel->text, "Before");
  EXPECT_EQ(list->titleForHeaderInSection(*table(), 0), "Jan 10, 2026");
  EXPECT_EQ(cell(0, 0)->expenseDateLabel->text, "1/10/26");
}

// The page draws a view without a placement in its superview's flow, at the image's own
// size: every view of the cell is placed, inside a content view as tall as the row.
TEST_F(ExpenseListTest, EveryViewOfARowIsPlacedInsideTheRow) {
  expense("Lunch", berlin(12), {{anna, "10"}});
  open();
  auto shown = cell(0, 0);
  ASSERT_TRUE(shown);
  // The row height falls back to 0 if none is given, and every view below must fit inside it.
  const double rowHeight = list->heightForRowAtIndexPath(*table(), IndexPath(0, 0)).value_or(0);
  EXPECT_EQ(shown->contentView()->constraints.height, rowHeight);
  for (const auto& view : std::initializer_list<std::shared_ptr<uikit::UIView>>{
           shown->expenseImageView, shown->expenseNameLabel, shown->totalAmountLabel, shown->amountInOtherCurrencyLabel,
           shown->payersLabel, shown->participantsLabel, shown->expenseDateLabel}) {
    ASSERT_EQ(view->superview(), shown->contentView().get());
    const auto& c = view->constraints;
    // Each view needs a top, a height and a horizontal anchor, and its width is either set or
    // follows from both edges.
    ASSERT_TRUE(c.top && c.height && (c.left || c.right) && (c.width || (c.left && c.right))) << view->className();
    // The top plus the height may not reach past the row, so no view spills below it.
    EXPECT_LE(*c.top + *c.height, rowHeight) << view->className();
  }
  EXPECT_EQ(shown->expenseImageView->constraints.width, 40);
  EXPECT_EQ(shown->expenseImageView->constraints.height, 40);
}

// An amount shows whole: its column widens to it, and the texts beside it end where it
// begins; a short one keeps the column's usual width.
TEST_F(ExpenseListTest, TheAmountsColumnWidensToItsWidestAmount) {
  expense("Lunch", berlin(12), {{anna, "10"}});
  expense("Villa", berlin(13), {{anna, "123456789012.34"}});
  open();
  struct Case {
    size_t row;
    const char* total;
    double width;
  };
  // Villa is at 13:00 and Lunch at 12:00, so Villa is row 0. A short total keeps the usual width
  // of 110, while the long one widens the column to 180.
  for (const Case& c : {Case{1, "10 EUR", 110}, Case{0, "123456789012.34 EUR", 180}}) {
    SCOPED_TRACE(c.total);
    auto shown = cell(0, c.row);
    ASSERT_EQ(shown->totalAmountLabel->text, c.total);
    const auto& amount = shown->totalAmountLabel->constraints;
    EXPECT_EQ(amount.width, c.width);
    EXPECT_TRUE(shown->totalAmountLabel->adjustsFontSizeToFitWidth) << "drawn smaller past the widest column";
    for (const auto& beside : {shown->expenseNameLabel, shown->payersLabel, shown->participantsLabel}) {
      // The right constraint is an inset from the trailing edge, so a label ends where the amount
      // begins when its inset equals the amount's inset plus its width.
      EXPECT_EQ(beside->constraints.right, *amount.right + *amount.width);
    }
    EXPECT_EQ(shown->expenseDateLabel->constraints.width, c.width);
  }
}

TEST_F(ExpenseListTest, TheIconFollowsTheNameAndARepaymentKeepsItsOwn) {
  struct Case {
    const char* name;
    const char* icon;
  };
  for (const Case& c : {Case{"Breakfast at the hotel", "icon_cafe"}, Case{"Hotel", "icon_house"},
                        Case{"Party", "icon_art"}, Case{"Taxi", "icon_car"}, Case{"Groceries", "icon_expense"},
                        Case{"ЗАВТРАК", "icon_cafe"}, Case{"Flight home", "icon_plane"}, Case{"", "icon_expense"}}) {
    SCOPED_TRACE(c.name);
    auto e = Expense::initWithContext(context.get());
    e->setName(std::string(c.name));
    EXPECT_EQ(ExpenseDisplayService::getImageFor(*e), c.icon);
    // The scratch expense is deleted so that it does not show up when the list is opened below.
    context->deleteObject(e.get());
  }
  // The helper compares exactly: "Cafe" does not match "cafe", and an empty keyword list never
  // matches.
  EXPECT_FALSE(ExpenseDisplayService::ifItemExistInString("Cafe", {"cafe"})) << "no case folding";
  EXPECT_FALSE(ExpenseDisplayService::ifItemExistInString("cafe", {}));

  // With a photo each, the lunch still shows its keyword's icon and the repayment its
  // transfer icon: the thumbnail is the editor's to show.
  auto* lunch = expense("Lunch", berlin(12), {{anna, "10"}});
  auto* repayment = expense("Lunch back", berlin(13), {{bert, "5"}});
  // The repayment takes the debt-transfer type from a second expense built with that code.
  repayment->setExpenseType(testsupport::TripBuilder(*context, trip).expense({}, {}, ExpenseType::kDebtTransferCode)->expenseType());
  // A 4×4 PNG with every pixel the same colour, used as a thumbnail.
  const auto png = testsupport::makePng(4, 4, [](uint32_t, uint32_t) { return 0x336699ffu; });
  for (Expense* e : {lunch, repayment}) {
    auto photo = ExpenseImage::initWithContext(context.get());
    photo->setThumbnail(coredata::Bytes(png.begin(), png.end()));
    e->setExpenseImage(photo.get());
  }
  open();
  ASSERT_TRUE(cell(0, 0)->expenseImageView->image);
  EXPECT_EQ(cell(0, 0)->expenseImageView->image->name(), "icon_transfer");
  EXPECT_EQ(cell(0, 0)->expenseImageView->image->name(), repayment->expenseType()->imagePath().value_or("?"));
  ASSERT_TRUE(cell(0, 1)->expenseImageView->image);
  EXPECT_EQ(cell(0, 1)->expenseImageView->image->name(), "icon_cafe");
  // The cafe icon has no image data, which shows that the stored thumbnail was not used.
  EXPECT_FALSE(cell(0, 1)->expenseImageView->image->data()) << "not the lunch's thumbnail";
}

TEST_F(ExpenseListTest, TotalsPayersAndTheOtherCurrency) {
  testsupport::TripBuilder b(*context, trip);
  auto* usd = b.currency("USD");
  auto* gbp = b.currency("GBP");
  b.rate(usd, "1.25");
  // The rates mean 1 EUR = 1.25 USD and 1 EUR = 0.8 GBP. So 25 USD is 20 EUR, and 25 USD plus 8
  // GBP is 20 + 10 = 30 EUR. The other-currency column stays blank when the payments use two other
  // currencies.
  b.rate(gbp, "0.8");
  struct Case {
    const char* name;
    std::vector<testsupport::TripBuilder::Paid> paid;
    const char* total;
    const char* other;
    const char* payers;
  };
  std::vector<Case> cases{
      {"main only", {{anna, "20"}}, "20 EUR", "", "Anna"},
      {"one other", {{anna, "25", usd}}, "20 EUR", "25 USD", "Anna"},
      {"two others", {{anna, "25", usd}, {bert, "8", gbp}}, "30 EUR", "", "Anna, Bert"},
      {"no payers", {}, "0 EUR", "", ""},
  };
  // Case i is set at minute i, so later cases are newer and appear higher: case i is row size − 1
  // − i.
  for (size_t i = 0; i < cases.size(); ++i) expense(cases[i].name, berlin(10, static_cast<int>(i)), cases[i].paid);
  open();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto shown = cell(0, cases.size() - 1 - i);
    ASSERT_EQ(shown->expenseNameLabel->text, c.name);
    EXPECT_EQ(shown->totalAmountLabel->text, c.total);
    EXPECT_EQ(shown->amountInOtherCurrencyLabel->text, c.other);
    EXPECT_EQ(shown->payersLabel->text, c.payers);
    EXPECT_EQ(shown->participantsLabel->text, "2 participants");
  }
}

// With no expenses, the list shows a card inset 20 on each side as the table's background, has no
// Edit button, and the toolbar shows the empty title.
TEST_F(ExpenseListTest, AnEmptyTripShowsTheCardAndDeletingTheLastExpenseSaves) {
  open();
  EXPECT_TRUE(list->isEmpty);
  EXPECT_EQ(table()->numberOfSections(), 0u);
  ASSERT_TRUE(table()->backgroundView());
  ASSERT_EQ(table()->backgroundView()->subviews().size(), 1u);
  EXPECT_EQ(table()->backgroundView()->subviews()[0], list->emptyCard);
  EXPECT_EQ(list->emptyCard->constraints.left, 20);
  EXPECT_EQ(list->emptyCard->constraints.right, 20);
  EXPECT_EQ(list->navigationItem()->rightBarButtonItem(), nullptr);
  EXPECT_EQ(list->service->toolbarToDisplay->title(), "EXPENSES_EMPTY_TITLE");

  expense("Dinner", berlin(20), {{anna, "10"}});
  // The fetch tracks the context, so the new expense appears on the next idle turn and the card
  // goes away.
  driver->runUntilIdle();
  ASSERT_EQ(table()->numberOfSections(), 1u);
  EXPECT_FALSE(list->isEmpty);
  EXPECT_EQ(table()->backgroundView(), nullptr);
  ASSERT_TRUE(services->services()->trySaveContext());
  // The Edit button comes back only when the view appears again with expenses to show.
  list->viewDidAppear(false);
  EXPECT_EQ(list->navigationItem()->rightBarButtonItem(), list->editButtonItem());

  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(0, 0)));
  EXPECT_TRUE(list->isEmpty);
  EXPECT_EQ(list->navigationItem()->rightBarButtonItem(), nullptr);
  EXPECT_TRUE(table()->backgroundView());
  // Once the list is empty, no row can be edited.
  EXPECT_FALSE(list->canEditRowAtIndexPath(*table(), IndexPath(0, 0)));
  auto again = services->openAgain();
  // The store is opened afresh to show that the swipe delete saved at once.
  EXPECT_TRUE(again->viewContext()->fetch<Expense>(Expense::fetchRequest()).empty()) << "saved";
}

// A deletion the store refuses is taken back at once: the row stays, the alert says the
// expense was not deleted (and promises nothing to cancel), and no later save stores it.
TEST_F(ExpenseListTest, AFailedSaveAfterADeleteTakesItBackAndSaysSo) {
  expense("Dinner", berlin(20), {{anna, "10"}});
  ASSERT_TRUE(services->services()->trySaveContext());
  open();
  auto lock = services->lockStore();
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(0, 0)));
  auto alert = driver->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
  EXPECT_EQ(alert->message(), "EXPENSES_NOT_DELETED; failed");
  // The expense is back in the context with no pending changes, so the refused delete was rolled
  // back rather than left waiting.
  EXPECT_EQ(context->fetch<Expense>(Expense::fetchRequest()).size(), 1u);
  EXPECT_FALSE(context->hasChanges());
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  ASSERT_EQ(table()->numberOfRowsInSection(0), 1u);
  EXPECT_EQ(cell(0, 0)->expenseNameLabel->text, "Dinner");
  lock.reset();
  ASSERT_TRUE(services->services()->trySaveContext());
  // After unlocking, a later save still stores the expense.
  EXPECT_EQ(services->openAgain()->viewContext()->fetch<Expense>(Expense::fetchRequest()).size(), 1u);
}

TEST_F(ExpenseListTest, ARowOutsideTheDataGivesABlankCellAndOneRecord) {
  expense("Dinner", berlin(20), {{anna, "10"}});
  open();
  auto& reports = crashreports::RAVCrashReports::crashReports();
  reports.clear();
  // Row 5 lies past the single row, so the list returns a plain cell and records one error that
  // names the index path.
  auto blank = list->cellForRowAtIndexPath(*table(), IndexPath(0, 5));
  EXPECT_FALSE(std::dynamic_pointer_cast<ExpenseCell>(blank));
  auto recorded = reports.recordedErrors();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].domain, "ExpensesViewControllerValidateIndexPath");
  EXPECT_EQ(recorded[0].code, 1);
  EXPECT_EQ(recorded[0].userInfo, (std::map<std::string, std::string>{{"indexPath", "section:0, row:5"}}));
  // A delete there does nothing.
  list->commitEditingStyle(*table(), uikit::UITableViewCellEditingStyle::Delete, IndexPath(3, 0));
  EXPECT_EQ(context->fetch<Expense>(Expense::fetchRequest()).size(), 1u);
  // The crash-report recorder is shared by all tests, so it is cleared after use.
  reports.clear();
}

TEST_F(ExpenseListTest, ATapOpensTheEditorAndItsOutcomesRefreshTheList) {
  auto* dinner = expense("Dinner", berlin(20), {{anna, "10"}});
  open();
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, 0)));
  auto editor = uikit::findController<FakeEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->expense, dinner);
  EXPECT_EQ(editor->trip, trip);
  EXPECT_EQ(editor->expenseDelegate.lock().get(), static_cast<ExpenseDetailsViewControllerDelegate*>(list.get()));
  // Change tracking stays suspended while the editor is shown.
  EXPECT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());

  // Saved: tracking resumes on the next turn, the table reloads.
  dinner->setName("Supper");
  list->dismissViewControllerAnimated(false);
  list->expenseDetailsControllerDidSave();
  // Right after the save is reported, tracking is still suspended; it resumes only on the next
  // idle turn, when the table reloads and shows the new name.
  EXPECT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  driver->runUntilIdle();
  EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  EXPECT_EQ(cell(0, 0)->expenseNameLabel->text, "Supper");

  // Cancelled (or deleted in the editor): refetched.
  list->performSegue(ExpensesViewController::kSegueAddExpense, std::any());
  driver->runUntilIdle();
  editor = uikit::findController<FakeEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  // The add segue opens the editor without setting an expense.
  EXPECT_FALSE(editor->expenseSet);
  context->deleteObject(dinner);
  list->dismissViewControllerAnimated(false);
  // After a cancel the list fetches again, so the expense deleted meanwhile disappears and no
  // sections remain.
  list->expenseDetailsControllerDidCancel();
  driver->runUntilIdle();
  EXPECT_EQ(table()->numberOfSections(), 0u);
}

}  // namespace
}  // namespace tallify::testing
