/*
 * Tests an editing session of the expense editor as the list opens it, for a new or a saved
 * expense. Edits are made through the driver or directly on the model, then the session ends with
 * Save, Cancel or Delete. The tests check what the recording list hears and in which order, and
 * what a freshly opened store holds. They also check the undo grouping level: 1 while a session
 * runs, and 0 once it ends by save, cancel or delete. Other tests cover when a swipe may dismiss
 * the editor, saves refused by a locked store, the blank-name check, and the handling of location
 * answers.
 */
#include "screens/expenses/ExpenseDetailsController.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/ExpenseImage.h"
#include "model/Factories.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;
using Editor = ExpenseDetailsController;

TEST_F(ExpenseEditorTest, ANewExpenseHasEveryTripMemberAndTheKeyboardOnItsName) {
  open(nullptr);
  // A new expense gets four sections; a saved one, in a later test, gets five, the extra one
  // holding the delete row.
  EXPECT_EQ(table()->numberOfSections(), 4u) << "no delete row";
  ASSERT_TRUE(editor->expense);
  EXPECT_EQ(editor->expense->participants().size(), 2u);
  EXPECT_EQ(table()->numberOfRowsInSection(Editor::kPayersSection), 1u) << "only the add row";
  EXPECT_EQ(driver->firstResponder(), editor->expenseNameTextField);
  // Opening a new expense asks the fake source for a place once; the request waits until the test
  // answers it.
  EXPECT_EQ(places->pending.size(), 1u) << "a place is asked for";

  ASSERT_TRUE(driver->type(editor->expenseNameTextField, "Dinner"));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  EXPECT_EQ(list->events, (std::vector<std::string>{"cancel/open"}));
  EXPECT_FALSE(editorShown());
  // The expense created on opening belongs to the undo group, so Cancel removes it and leaves no
  // pending changes.
  EXPECT_TRUE(trip->expenses().empty()) << "the expense made on opening is undone";
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0);
  EXPECT_FALSE(context->hasChanges());
}

TEST_F(ExpenseEditorTest, SaveStoresTheFieldsOfANewExpenseAndThePlaceFoundMeanwhile) {
  open(nullptr);
  places->answer(location::CLLocation{48.8566, 2.3522, 35, 12, -1, at(9)});
  // runUntilIdle delivers the location answer to the editor before typing starts.
  driver->runUntilIdle();
  ASSERT_TRUE(driver->type(editor->expenseNameTextField, "Dinner"));
  auto payer = addPayerToExpense(anna, editor->expense.get(), context.get());
  payer->setAmount(foundation::Decimal(20));
  // The payer is added on the model, so the editor reloads to show it.
  editor->reloadData();
  // The day from the picker, drawn only once a tap on the date row opened it.
  EXPECT_FALSE(driver->find<uikit::UIDatePicker>());
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kDetailsSection, 1)));
  ASSERT_TRUE(editor->datePicker);
  EXPECT_EQ(driver->find<uikit::UIDatePicker>(), editor->datePicker);
  // The date row is 250 points tall while the picker is open and 44 once it closes again.
  EXPECT_EQ(editor->heightForRowAtIndexPath(*table(), IndexPath(0, 1)), 250);
  const foundation::Date opened = *editor->expenseDate;
  // A day that does not exist is refused, and the expense date stays unchanged.
  EXPECT_FALSE(editor->datePicker->pickDay("2025-12-32"));
  ASSERT_TRUE(editor->datePicker->pickDay("2025-12-24"));
  EXPECT_EQ(editor->dateLabel->text, "12/24/25");
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kDetailsSection, 1)));
  EXPECT_EQ(editor->heightForRowAtIndexPath(*table(), IndexPath(0, 1)), 44);
  EXPECT_FALSE(driver->find<uikit::UIDatePicker>());

  // Moving the clock on shows that the creation date is taken at Save, not at opening.
  clock->advance(90);
  ASSERT_TRUE(driver->tap(editor->saveButton));
  EXPECT_EQ(list->events, (std::vector<std::string>{"save/open"})) << "told, then closed";
  EXPECT_FALSE(editorShown());
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0);
  ASSERT_EQ(storedExpenseNames(), (std::vector<std::string>{"Dinner"}));
  Expense* saved = trip->expenses()[0];
  EXPECT_EQ(saved->creationDate(), clock->now());
  // The picked day lies eight days before the opening day, and the difference is exactly 8 × 86400
  // seconds, so only the day changed and the time of day did not.
  EXPECT_EQ(saved->expenseDate()->timeIntervalSince1970() - opened.timeIntervalSince1970(), -8 * 86400.0)
      << "the day changed, the time of day kept";
  EXPECT_EQ(saved->comment(), "");
  // The place answered while the editor was open is stored with the expense.
  ASSERT_TRUE(saved->location());
  EXPECT_EQ(saved->location()->latitude, 48.8566);
  EXPECT_EQ(saved->location()->longitude, 2.3522);
}

// isModalInPresentation compares the expense with its state at opening, so an edit that is taken
// back, or the date row opened and closed, does not count.
TEST_F(ExpenseEditorTest, WhatThePersonChangedSinceTheEditorOpenedKeepsItFromGestures) {
  struct Case {
    const char* name;
    bool existing;
    std::function<void()> change;
    bool changed;
  };
  const Case cases[] = {
      {"a new expense as it opens, its place found", false, [this] {
         places->answer(location::CLLocation{48.8566, 2.3522, 35, 12, -1, at(9)});
         driver->runUntilIdle();
       }, false},
      {"a name typed", false, [this] { ASSERT_TRUE(driver->type(editor->expenseNameTextField, "Taxi")); }, true},
      {"a name typed and taken back", false, [this] {
         ASSERT_TRUE(driver->type(editor->expenseNameTextField, "T"));
         ASSERT_TRUE(driver->deleteBackward(editor->expenseNameTextField));
       }, false},
      {"the date row opened and closed", false, [this] {
         for (int i = 0; i < 2; ++i) ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kDetailsSection, 1)));
       }, false},
      {"another day picked", false, [this] {
         ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kDetailsSection, 1)));
         ASSERT_TRUE(editor->datePicker->pickDay("2025-12-24"));
       }, true},
      {"a payer added", false, [this] {
         addPayerToExpense(anna, editor->expense.get(), context.get())->setAmount(foundation::Decimal(5));
       }, true},
      {"an expense as it opens", true, [] {}, false},
      {"a weight changed", true, [this] { editor->participantsInOrder()[0]->setWeight(foundation::Decimal(3)); }, true},
      {"its name edited", true, [this] {
         ASSERT_TRUE(driver->replace(editor->expenseNameTextField, uikit::TextRange{0, 5}, "Brunch"));
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.existing ? savedExpense("Lunch") : nullptr);
    EXPECT_FALSE(editor->isModalInPresentation()) << "nothing changed on opening";
    c.change();
    EXPECT_EQ(editor->isModalInPresentation(), c.changed);
    // The check runs on the presented navigation controller, which reports the editor's state.
    EXPECT_EQ(list->presentedViewController()->isModalInPresentationAnywhere(), c.changed)
        << "its navigation controller answers for it";
    // Each case ends with Cancel, so the next one opens a fresh editor.
    ASSERT_TRUE(driver->tap(editor->cancelButton));
    ASSERT_FALSE(editorShown());
  }
}

TEST_F(ExpenseEditorTest, AnExistingExpenseKeepsItsCreationDateAndPlace) {
  Expense* lunch = savedExpense("Lunch");
  lunch->setLocation(Location{48.8566, 2.3522, 0, 5, -1, at(9)});
  ASSERT_TRUE(services->services()->trySaveContext());
  open(lunch);
  EXPECT_EQ(table()->numberOfSections(), 5u);
  // A saved expense already has its place, so no request is made.
  EXPECT_TRUE(places->pending.empty()) << "no place is asked for an existing expense";
  EXPECT_EQ(cell(Editor::kExtraSection, 2)->textLabel()->text, "48.8566 , 2.3522");
  ASSERT_TRUE(driver->replace(editor->expenseNameTextField, uikit::TextRange{0, 5}, "Brunch"));
  // The clock moves on, so a creation date rewritten at Save would differ from the one set by
  // savedExpense.
  clock->advance(60);
  ASSERT_TRUE(driver->tap(editor->saveButton));
  EXPECT_EQ(storedExpenseNames(), (std::vector<std::string>{"Brunch"}));
  EXPECT_EQ(lunch->creationDate(), at(8));
  EXPECT_EQ(lunch->location()->latitude, 48.8566);
}

TEST_F(ExpenseEditorTest, CancelRestoresPayersWeightsAndPhoto) {
  Expense* lunch = savedExpense("Lunch");
  open(lunch);
  auto payer = addPayerToExpense(bert, lunch, context.get());
  payer->setAmount(foundation::Decimal(10));
  // savedExpense gives every participant weight 1, which is what the check after Cancel expects
  // back.
  editor->participantsInOrder()[0]->setWeight(foundation::Decimal(3));
  auto image = ExpenseImage::initWithContext(context.get());
  image->setExpenseImage(coredata::Bytes{1, 2, 3});
  // The image is created inside the session, so Cancel removes it from the expense.
  lunch->setExpenseImage(image.get());
  ASSERT_TRUE(driver->replace(editor->expenseNameTextField, uikit::TextRange{0, 5}, "Brunch"));
  ASSERT_TRUE(driver->tap(editor->cancelButton));

  EXPECT_EQ(list->events, (std::vector<std::string>{"cancel/open"}));
  EXPECT_EQ(lunch->payers().size(), 1u);
  for (Participant* p : lunch->participants()) EXPECT_EQ(p->weight(), foundation::Decimal(1));
  EXPECT_EQ(lunch->expenseImage(), nullptr);
  EXPECT_EQ(lunch->name(), "Lunch");
}

TEST_F(ExpenseEditorTest, DeleteAsksThenSavesAtOnce) {
  Expense* lunch = savedExpense("Lunch");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kDeleteSection, 0)));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->preferredStyle(), uikit::UIAlertControllerStyle::ActionSheet);
  // Cancelling the action sheet leaves the expense in place and the editor open.
  ASSERT_TRUE(driver->tapAlertAction("EXPENSES_CANCEL_DELETION"));
  EXPECT_FALSE(lunch->isDeleted());

  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kDeleteSection, 0)));
  ASSERT_TRUE(driver->tapAlertAction("EXPENSES_DELETE_TITLE"));
  // A confirmed delete saves at once and reports as a cancel, after the editor has closed.
  EXPECT_EQ(list->events, (std::vector<std::string>{"cancel/closed"}));
  EXPECT_TRUE(storedExpenseNames().empty());
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0) << "no group left open";
}

// A locked store refuses the saves: each is shown, the editor stays and the list hears
// nothing; Cancel still reverts the session, and the deletion is taken back at once.
TEST_F(ExpenseEditorTest, FailedSavesKeepTheEditorOpen) {
  Expense* lunch = savedExpense("Lunch");
  open(lunch);
  ASSERT_TRUE(driver->replace(editor->expenseNameTextField, uikit::TextRange{0, 5}, "Brunch"));
  {
    auto lock = services->lockStore();
    ASSERT_TRUE(driver->tap(editor->saveButton));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    EXPECT_TRUE(editorShown());

    ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kDeleteSection, 0)));
    ASSERT_TRUE(driver->tapAlertAction("EXPENSES_DELETE_TITLE"));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    // The format "%@; failed" wraps the not-deleted key, so the message says the expense was not
    // deleted.
    EXPECT_EQ(driver->alert()->message(), "EXPENSES_NOT_DELETED; failed") << "not as if the deletion waited";
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    EXPECT_FALSE(lunch->isDeleted()) << "the deletion is taken back";
  }
  // Neither failed save reached the list.
  EXPECT_TRUE(list->events.empty());
  EXPECT_EQ(context->undoManager()->groupingLevel(), 1) << "the session goes on";
  // Cancel reverts the name in memory; the store still holds "Lunch" because no save went through.
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  EXPECT_EQ(lunch->name(), "Lunch");
  EXPECT_EQ(storedExpenseNames(), (std::vector<std::string>{"Lunch"}));
}

TEST_F(ExpenseEditorTest, ABlankNameIsRefusedAndTheIconGoesAtTheNextKeystroke) {
  open(nullptr);
  // A name of spaces alone counts as blank.
  ASSERT_TRUE(driver->type(editor->expenseNameTextField, "  "));
  ASSERT_TRUE(driver->tap(editor->saveButton));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "EXPENSES_CANNOTSAVE");
  EXPECT_EQ(driver->alert()->message(), "EXPENSES_VALIDATION_NAME_EMPTY");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // The refused name gets an error icon as the field's leftView, and focus returns to the field.
  EXPECT_TRUE(editor->expenseNameTextField->leftView()) << "the error icon";
  EXPECT_EQ(driver->firstResponder(), editor->expenseNameTextField);
  ASSERT_TRUE(driver->type(editor->expenseNameTextField, "x"));
  // Any keystroke clears the icon; the editor stays open and the session's undo group stays open.
  EXPECT_EQ(editor->expenseNameTextField->leftView(), nullptr);
  EXPECT_TRUE(editorShown());
  EXPECT_EQ(context->undoManager()->groupingLevel(), 1);
}

TEST_F(ExpenseEditorTest, ARefusedPlaceIsPrintedAndALateAnswerIsHarmless) {
  open(nullptr);
  places->answer(location::ErrorReason::Denied);
  driver->runUntilIdle();
  // A refused request is written to the environment's output and puts up no alert.
  EXPECT_NE(env.out.text().find("Failed to get location: denied\n"), std::string::npos);

  open(nullptr);
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // The editor is cancelled and released before its request is answered, so the answer reaches an
  // editor that no longer exists; the test only needs this step to pass without failure.
  editor.reset();
  places->answer(location::CLLocation{1, 2, 0, 5, -1, at(9)});
  driver->runUntilIdle();
  // Answers that are not a place count as unavailable.
  open(nullptr);
  // A latitude of 91 is outside the valid range, so the answer is treated as unavailable and the
  // editor keeps no place.
  places->answer(location::CLLocation{91, 0, 0, 5, -1, at(9)});
  driver->runUntilIdle();
  EXPECT_FALSE(editor->currentLocation);
  EXPECT_NE(env.out.text().find("Failed to get location: unavailable\n"), std::string::npos);
}

}  // namespace
}  // namespace tallify::testing
