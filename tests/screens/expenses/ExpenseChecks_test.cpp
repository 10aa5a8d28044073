/*
 * Checks that Save on the expense editor runs its validation checks and shows a single alert for
 * the first one that fails, and that a trip without members or an expense without payers leads to
 * another screen rather than an alert. Each case builds its expense through the model rather than
 * the screen, reloads the editor and taps Save. A passing case is judged by what the recording
 * list hears, and a failing one by the alert's title and message. After a failing case the
 * editor's undo session must still be open, and Cancel ends it so the next case starts from the
 * saved trip.
 */
#include "screens/expenses/ExpenseValidationService.h"

#include <gtest/gtest.h>

#include "model/Factories.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"

namespace tallify::testing {
namespace {

using Editor = ExpenseDetailsController;

// One check per row: a new expense named "Dinner", paid as given, shared by Anna and Bert
// (directly when a direct amount is given, in EUR unless USD), then Save. The outcome is
// the alert's message, or "saved".
TEST_F(ExpenseEditorTest, SaveRunsTheChecksInOrderWithOneAlertEach) {
  // One participant's share. A null direct amount leaves the participant weighted; inUsd moves the
  // direct amount into USD.
  struct Share {
    const char* direct = nullptr;  // nullptr: by weight
    bool inUsd = false;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, bool>> paid;  // amount, in USD
    std::vector<Share> shares;                        // Anna's, Bert's; empty: nobody takes part
    const char* outcome;
  };
  // Worked cases: 100 paid against direct shares of 60 and 30 leaves 10 unowed, so the message is
  // "PAID_EXCEEDS_DEBT 10 EUR". With a weighted participant beside a direct one, 100 direct passes
  // and 120 direct fails with -20 in the message.
  const std::vector<Case> cases{
      {"one payer of 0", {{"0", false}}, {{}, {}}, "EXPENSES_VALIDATION_AMOUNT_ZERO"},
      {"a negative total passes", {{"-10", false}}, {{}, {}}, "saved"},
      {"no participants", {{"10", false}}, {}, "EXPENSES_VALIDATION_NO_PARTICIPANTS"},
      {"all direct, short", {{"100", false}}, {{"60"}, {"30"}}, "PAID_EXCEEDS_DEBT 10 EUR"},
      {"all direct, over", {{"100", false}}, {{"60"}, {"50"}}, "DEBT_EXCEEDS_PAID 10 EUR"},
      {"all direct, even", {{"100", false}}, {{"60"}, {"40"}}, "saved"},
      {"direct over with a weighted one", {{"100", false}}, {{"120"}, {}}, "DEBT_EXCEEDS_PAID -20 EUR"},
      {"direct all with a weighted one", {{"100", false}}, {{"100"}, {}}, "saved"},
      {"direct in another currency", {{"100", true}}, {{"60", true}, {"40", true}}, "saved"},
      {"off by two cents", {{"10", false}}, {{"5"}, {"5.02"}}, "DEBT_EXCEEDS_PAID 0.02 EUR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared on every pass so that the "save/open" check sees only this case's outcome.
    list->events.clear();
    open(nullptr);
    ASSERT_TRUE(driver->type(editor->expenseNameTextField, "Dinner"));
    // A raw pointer into the editor's new expense: payers and shares are set on the model, behind
    // the editor's back.
    Expense* e = editor->expense.get();
    for (const auto& [amount, inUsd] : c.paid) {
      auto payer = addPayerToExpense(anna, e, context.get());
      payer->setAmount(foundation::Decimal::parse(amount));
      // The harness rates 1 EUR at 1.1 USD. In the "direct in another currency" case, 100 USD paid
      // against 60 and 40 USD owed passes.
      if (inUsd) payer->setCurrency(usd);
    }
    auto participants = editor->participantsInOrder();
    // A new expense starts with both trip members; the assertion guards the fixed indexes 0 and 1
    // into shares.
    ASSERT_EQ(participants.size(), 2u);
    if (c.shares.empty()) {
      for (Participant* p : participants) {
        // The participants are removed and deleted, so the expense has none and the
        // no-participants check fires.
        e->removeParticipantsObject(p);
        context->deleteObject(p);
      }
    } else {
      for (size_t i = 0; i < 2; ++i) {
        if (!c.shares[i].direct) continue;
        participants[i]->setIsDirect(1);
        participants[i]->setDirectAmount(foundation::Decimal::parse(c.shares[i].direct));
        if (c.shares[i].inUsd) participants[i]->setDirectCurrency(usd);
      }
    }
    // The editor has to reload to see the model changes made directly.
    editor->reloadData();
    ASSERT_TRUE(driver->tap(editor->saveButton));
    if (std::string(c.outcome) == "saved") {
      // "/open" means the list was told while the editor was still presented.
      EXPECT_EQ(list->events, (std::vector<std::string>{"save/open"}));
      EXPECT_FALSE(editorShown());
      continue;
    }
    auto alert = driver->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "EXPENSES_CANNOTSAVE");
    EXPECT_EQ(alert->message(), c.outcome);
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    EXPECT_TRUE(editorShown());
    // A refused save must leave the editor's undo group open, so that a later Cancel can still
    // revert the session.
    EXPECT_EQ(context->undoManager()->groupingLevel(), 1) << "the session goes on";
    // Cancel closes the editor and undoes this case's new expense before the next one.
    ASSERT_TRUE(driver->tap(editor->cancelButton));
  }
}

// Without trip members the members screen comes first, even before the name; without
// payers the add-payer flow: neither shows an alert.
TEST_F(ExpenseEditorTest, MissingMembersOrPayersAreNotAlerts) {
  open(nullptr);
  ASSERT_TRUE(driver->type(editor->expenseNameTextField, "Dinner"));
  ASSERT_TRUE(driver->tap(editor->saveButton));
  // A name but no payers: the only thing checked is that no alert appears and the list hears
  // nothing.
  EXPECT_FALSE(driver->alert()) << "no payers: the payer flow, not an alert";
  EXPECT_TRUE(list->events.empty());
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // The Cancel above recorded "cancel/open"; it is cleared so the emptiness check below sees only
  // the second part.
  list->events.clear();

  testsupport::TripBuilder empty(*context, "Empty", eur);
  // The fixture's trip is swapped, so open() builds the editor for a trip with no members.
  trip = empty.trip;
  open(nullptr);
  ASSERT_TRUE(driver->tap(editor->saveButton));
  EXPECT_FALSE(driver->alert()) << "the members screen, not the name alert";
  // No name was typed, yet the name field gets no error icon, so the name check did not run.
  EXPECT_EQ(editor->expenseNameTextField->leftView(), nullptr);
  EXPECT_TRUE(list->events.empty());
}

}  // namespace
}  // namespace tallify::testing
