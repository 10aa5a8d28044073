/*
 * Tests what the expense editor's table shows: the payers header naming who should pay next, the
 * participant rows' share text and highlight, the total footer and per-row editing styles, the
 * extra rows of a new expense, and their accessibility labels. The tests change model objects
 * directly, then read headers, footers and cells through the editor's data-source methods; in some
 * steps they call reloadData first and in others they call nothing. Most tests end with Cancel, so
 * the edits are undone and the editor's undo session is closed.
 */
#include <gtest/gtest.h>

#include "model/Factories.h"
#include "screens/expenses/ExpenseDetailsCells.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;
using Editor = ExpenseDetailsController;

class ExpenseEditorTableTest : public ExpenseEditorTest {
 protected:
  // Null when the row's cell is not a DetailAndSubtitleCell.
  std::shared_ptr<DetailAndSubtitleCell> participantCell(size_t row) {
    return std::dynamic_pointer_cast<DetailAndSubtitleCell>(cell(Editor::kParticipantsSection, row));
  }
  // "?" stands in when the editor gives the payers section no title.
  std::string header() { return editor->titleForHeaderInSection(*table(), Editor::kPayersSection).value_or("?"); }
};

TEST_F(ExpenseEditorTableTest, ThePayersHeaderNamesWhoIsBehindFollowingUnsavedEdits) {
  open(nullptr);
  EXPECT_EQ(header(), "EXPENSES_WHO_PAID") << "all settled";
  auto payer = addPayerToExpense(anna, editor->expense.get(), context.get());
  payer->setAmount(foundation::Decimal(30));
  editor->reloadData();
  // Anna pays 30 for an expense both members share: each owes 15, Bert has paid nothing, and the
  // format "Who paid, next %@" gives "Who paid, next Bert".
  EXPECT_EQ(header(), "Who paid, next Bert") << "Bert owes 15 of the expense being edited";
}

TEST_F(ExpenseEditorTableTest, ThePayersHeaderKeptAcrossEditorsFollowsEditsAndTheirUndo) {
  // One memo for two editors, as the trip's list hands it to each editor it opens.
  auto memo = std::make_shared<SuggestedPayerMemo>();
  Expense* lunch = savedExpense("Lunch");
  open(lunch);
  editor->setSuggestedPayerMemo(memo);
  EXPECT_EQ(header(), "Who paid, next Bert") << "Bert owes 15 of Lunch";
  // Bert now pays 30 as well, without a save; the header is read again without reloadData.
  auto payer = addPayerToExpense(bert, lunch, context.get());
  payer->setAmount(foundation::Decimal(30));
  EXPECT_EQ(header(), "EXPENSES_WHO_PAID") << "an unsaved edit settles everyone";
  ASSERT_TRUE(driver->tap(editor->cancelButton));

  open(lunch);
  editor->setSuggestedPayerMemo(memo);
  // The Cancel above undid Bert's payment, so Lunch is back to Bert owing 15.
  EXPECT_EQ(header(), "Who paid, next Bert") << "the edit was undone";
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

TEST_F(ExpenseEditorTableTest, ParticipantRowsShowTheirShareAndMarkAZeroShare) {
  // A German locale, so a weight of 0.5 shows with a decimal comma.
  env.setLocale(foundation::Locale("de_DE"));
  Expense* lunch = savedExpense("Lunch");
  auto participants = lunch->participants();
  Participant* first = participants[0];
  Participant* second = participants[1];
  first->setWeight(foundation::Decimal::parse("0.5"));
  second->setIsDirect(1);
  second->setDirectAmount(foundation::Decimal::parse("12.5"));
  open(lunch);
  EXPECT_EQ(participantCell(0)->detailLabel->text, "0,5");
  // Only "12" and "EUR" are checked, not the exact formatting of the direct amount.
  EXPECT_NE(participantCell(1)->detailLabel->text.find("12"), std::string::npos);
  EXPECT_NE(participantCell(1)->detailLabel->text.find("EUR"), std::string::npos);
  const uikit::UIColor yellow{1, 1, 177.0 / 255.0, 1};
  EXPECT_NE(participantCell(0)->backgroundColor, yellow);

  // Both shares drop to zero while Anna's payment of 30 stays, so only the weighted row is
  // highlighted; the cells are fetched again without reloadData.
  first->setWeight(foundation::Decimal(0));
  second->setDirectAmount(foundation::Decimal(0));
  EXPECT_EQ(participantCell(0)->backgroundColor, yellow) << "weight 0 with a positive total";
  EXPECT_NE(participantCell(1)->backgroundColor, yellow) << "never for a direct one";
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

TEST_F(ExpenseEditorTableTest, DeletingAPayerChangesTheTotalAParticipantDoesNot) {
  Expense* lunch = savedExpense("Lunch", "30");
  open(lunch);
  auto payer = addPayerToExpense(bert, lunch, context.get());
  payer->setAmount(foundation::Decimal(10));
  editor->reloadData();
  // Building the footer view is what fills totalFooterLabel, so it is asserted before the label is
  // read; Anna's 30 plus Bert's 10 gives 40.
  ASSERT_TRUE(editor->viewForFooterInSection(*table(), Editor::kPayersSection));
  EXPECT_EQ(editor->totalFooterLabel->text, "Total 40 EUR");
  // With two payers, row 2 of section 1 is the row after them and offers Insert, while row 0
  // offers Delete.
  EXPECT_EQ(editor->editingStyleForRowAtIndexPath(*table(), IndexPath(1, 2)), uikit::UITableViewCellEditingStyle::Insert);
  EXPECT_EQ(editor->editingStyleForRowAtIndexPath(*table(), IndexPath(1, 0)), uikit::UITableViewCellEditingStyle::Delete);
  EXPECT_EQ(editor->editingStyleForRowAtIndexPath(*table(), IndexPath(0, 0)), uikit::UITableViewCellEditingStyle::None);

  // The test does not fix the order of the two payers, so it finds Bert's row first.
  const size_t bertsRow = editor->payersInOrder()[0] == payer.get() ? 0 : 1;
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(Editor::kPayersSection, bertsRow)));
  EXPECT_EQ(lunch->payers().size(), 1u);
  EXPECT_EQ(editor->totalFooterLabel->text, "Total 30 EUR");
  // Removing a participant takes away no payment, so the footer title keeps the total of 30.
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(Editor::kParticipantsSection, 0)));
  EXPECT_EQ(lunch->participants().size(), 1u);
  EXPECT_EQ(editor->titleForFooterInSection(*table(), Editor::kPayersSection), "Total 30 EUR");
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // Cancel brings back both the deleted payer and the deleted participant.
  EXPECT_EQ(lunch->payers().size(), 1u);
  EXPECT_EQ(lunch->participants().size(), 2u);
}

TEST_F(ExpenseEditorTableTest, ThePlaceRowOfANewExpenseStaysEmpty) {
  open(nullptr);
  // A place arrives for the new expense, yet the place row's text stays empty.
  places->answer(location::CLLocation{48.8566, 2.3522, 0, 5, -1, at(9)});
  driver->runUntilIdle();
  EXPECT_EQ(cell(Editor::kExtraSection, 2)->textLabel()->text, "");
  auto photo = std::dynamic_pointer_cast<PhotoCell>(cell(Editor::kExtraSection, 1));
  ASSERT_TRUE(photo && photo->photoImage->image);
  // With no photo, the photo row shows this placeholder image.
  EXPECT_EQ(photo->photoImage->image->name(), "icon_film.png");
}

// The comment, photo and place rows show no text until they hold a value; a screen reader
// needs a name for them all the same, and the value itself once there is one.
TEST_F(ExpenseEditorTableTest, TheExtraRowsAreNamedByPurposeUntilTheyShowAValue) {
  open(nullptr);
  EXPECT_EQ(cell(Editor::kExtraSection, 0)->accessibilityLabel, "EXPENSES_COMMENT_TITLE");
  EXPECT_EQ(cell(Editor::kExtraSection, 1)->accessibilityLabel, "EXPENSES_PHOTO_TITLE");
  EXPECT_EQ(cell(Editor::kExtraSection, 2)->accessibilityLabel, "EXPENSES_PLACE_TITLE");
  ASSERT_TRUE(driver->tap(editor->cancelButton));

  // A saved expense that has a comment and a place: these two rows show text, so they lose their
  // names, while the photo row keeps its name.
  Expense* lunch = savedExpense("Lunch");
  lunch->setComment(std::string("by the sea"));
  lunch->setLocation(Location{48.8566, 2.3522, 0, 5, -1, at(9)});
  open(lunch);
  EXPECT_EQ(cell(Editor::kExtraSection, 0)->accessibilityLabel, std::nullopt);
  EXPECT_EQ(cell(Editor::kExtraSection, 1)->accessibilityLabel, "EXPENSES_PHOTO_TITLE") << "a thumbnail is no text";
  // The place row joins latitude and longitude with " , ".
  EXPECT_EQ(cell(Editor::kExtraSection, 2)->textLabel()->text, "48.8566 , 2.3522");
  EXPECT_EQ(cell(Editor::kExtraSection, 2)->accessibilityLabel, std::nullopt);
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

}  // namespace
}  // namespace tallify::testing
