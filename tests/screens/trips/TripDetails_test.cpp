/*
 * Tests the trip editor across a new trip, an existing trip, Save, Cancel, Delete, failed saves
 * and the main-currency change. Opening the editor starts an undo group on the context's undo
 * manager. Save and Delete close that group and store the context; Cancel reverts everything done
 * since opening. Outcomes reach a recording delegate as "kind/state" events, where the state says
 * whether the editor was still presented when told. The main-currency tests pick through the
 * currency picker and check how the trip's rates are rebased.
 */
#include "screens/trips/TripDetailsViewController.h"

#include <gtest/gtest.h>

#include "model/Expense.h"
#include "screens/trips/EditingSession.h"
#include "model/TripMember.h"
#include "platform/console/Console.h"
#include "tests/screens/trips/TripEditorTestSupport.h"

namespace tallify::testing {
namespace {

using foundation::Decimal;
using uikit::IndexPath;

// Counts every trip in the context, including an inserted trip not yet saved.
size_t tripsInContext(coredata::ManagedObjectContext& context) { return context.fetch<Trip>(Trip::fetchRequest()).size(); }

TEST_F(TripEditorTest, ANewTripStartsInTheDefaultCurrencyWithTheKeyboardOnItsName) {
  open(nullptr);
  EXPECT_TRUE(editor->isTripIsNew);
  // A new trip has four sections; an existing trip adds a fifth for Delete.
  EXPECT_EQ(editorTable()->numberOfSections(), 4u);
  EXPECT_EQ(badge(editor->membersCell), "0");
  EXPECT_EQ(badge(editor->currenciesCell), "0");
  EXPECT_EQ(editor->title(), "TRIP_TITLE");
  EXPECT_EQ(driver->firstResponder(), editor->tripNameTextField);
  // Opening on no trip inserts one into the context at once.
  ASSERT_EQ(tripsInContext(*context), 1u);
  ASSERT_TRUE(editor->trip);
  EXPECT_EQ(editor->trip->name(), "");
  EXPECT_EQ(editor->trip->mainCurrency(), eur);
  EXPECT_EQ(editor->trip->creationDate(), clock->now());
  EXPECT_EQ(editor->trip->modificationDate(), clock->now());
  EXPECT_EQ(editor->defaultCurrencyCell.lock()->textLabel()->text, "EUR");
  EXPECT_EQ(editor->defaultCurrencyCell.lock()->detailTextLabel()->text, "Euro");
  EXPECT_EQ(editor->undoManager(), context->undoManager());
  // Opening begins one undo group, so the level is 1 while the editor is open and 0 after Save,
  // Cancel or Delete.
  EXPECT_EQ(context->undoManager()->groupingLevel(), 1);

  // The title follows the name once its editing ends.
  ASSERT_TRUE(driver->type(editor->tripNameTextField, "Rome"));
  // The title changes only when name editing ends, not on each keystroke.
  EXPECT_EQ(editor->title(), "TRIP_TITLE");
  ASSERT_TRUE(driver->endEditing());
  EXPECT_EQ(editor->title(), "Rome");
}

TEST_F(TripEditorTest, WhileTheEditorIsOpenAnEndOfTheProgramWouldBeSaidToLoseItsTrip) {
  // No editor is open, so there is no notice.
  EXPECT_EQ(lostEditingWorkNotice(), "");
  open(nullptr);
  // The string table of the tests gives keys as texts.
  EXPECT_EQ(lostEditingWorkNotice(), "PAGE_RESTARTED_TRIP_NOT_SAVED");
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // Cancel ends the session, and the notice clears with it.
  EXPECT_EQ(lostEditingWorkNotice(), "");
}

TEST_F(TripEditorTest, ACancelCountsAsWorkTakenBackASaveDoesNot) {
  EXPECT_EQ(editingWorkTakenBack(), 0u);
  open(nullptr);
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  EXPECT_EQ(editingWorkTakenBack(), 1u);
  open(nullptr);
  ASSERT_TRUE(driver->type(editor->tripNameTextField, "Rome"));
  ASSERT_TRUE(driver->tap(editor->saveButton));
  // A successful save dismisses the editor and counts as nothing taken back.
  EXPECT_FALSE(home->presentedViewController());
  EXPECT_EQ(editingWorkTakenBack(), 1u);
  open(nullptr);
  // Cancelling the open sessions reports one session and counts it as work taken back.
  EXPECT_EQ(cancelOpenEditingSessions(*context), 1);
  EXPECT_EQ(editingWorkTakenBack(), 2u) << "the program's end takes work back too";
}

TEST_F(TripEditorTest, WhatThePersonChangedSinceTheEditorOpenedKeepsItFromGestures) {
  // A new trip: the trip made on opening is not a change; a name typed is, until taken back.
  open(nullptr);
  // The trip inserted on opening does not count as a change.
  EXPECT_FALSE(editor->isModalInPresentation());
  ASSERT_TRUE(driver->type(editor->tripNameTextField, "R"));
  EXPECT_TRUE(editor->isModalInPresentation());
  // The presented controller also reports modal presentation, not just the editor inside it.
  EXPECT_TRUE(home->presentedViewController()->isModalInPresentationAnywhere());
  ASSERT_TRUE(driver->deleteBackward(editor->tripNameTextField));
  // Deleting the typed letter returns the trip to its opening state, which counts as unchanged
  // again.
  EXPECT_FALSE(editor->isModalInPresentation());
  ASSERT_TRUE(driver->tap(editor->cancelButton));

  // An existing trip: a rate added in the context is a change too.
  Trip* alps = savedTrip("Alps");
  open(alps);
  EXPECT_FALSE(editor->isModalInPresentation());
  // A change made straight in the context, not through the editor's fields, also counts.
  testsupport::TripBuilder(*context, alps).rate(usd, "1.1");
  EXPECT_TRUE(editor->isModalInPresentation());
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

TEST_F(TripEditorTest, AnExistingTripShowsItsCountsAndTheDeleteRowLast) {
  Trip* alps = savedTrip("Alps");
  testsupport::TripBuilder builder(*context, alps);
  builder.member("Anna");
  builder.member("Bert");
  builder.rate(usd, "1.1");
  ASSERT_TRUE(services->services()->trySaveContext());
  open(alps);
  EXPECT_FALSE(editor->isTripIsNew);
  EXPECT_EQ(editorTable()->numberOfSections(), 5u);
  EXPECT_EQ(editor->title(), "Alps");
  EXPECT_EQ(editor->tripNameTextField->text(), "Alps");
  // An existing trip opens without the keyboard.
  EXPECT_EQ(driver->firstResponder(), nullptr);
  EXPECT_EQ(badge(editor->membersCell), "2");
  EXPECT_EQ(badge(editor->currenciesCell), "1");
  // The delete row sits in the last section, index 4.
  EXPECT_EQ(editorTable()->cellForRowAtIndexPath(IndexPath(4, 0))->textLabel()->text, "TRIP_DELETE_TITLE");
  EXPECT_EQ(tripsInContext(*context), 1u) << "nothing inserted";
  // Opening an existing trip leaves the context unchanged.
  EXPECT_FALSE(context->hasChanges());
}

TEST_F(TripEditorTest, SaveRefusesABlankNameThenStoresTheNameAsTyped) {
  open(nullptr);
  auto field = editor->tripNameTextField;
  // A name of only spaces counts as blank.
  ASSERT_TRUE(driver->type(field, "  "));
  ASSERT_TRUE(driver->tap(editor->saveButton));
  EXPECT_TRUE(home->presentedViewController()) << "the editor stays";
  // A refused save puts an icon button in the field's left view; tapping it shows the reason.
  auto icon = std::dynamic_pointer_cast<uikit::UIButton>(field->leftView());
  ASSERT_TRUE(icon);
  ASSERT_TRUE(driver->tap(icon));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_VALIDATION_ERROR_TITLE");
  EXPECT_EQ(driver->alert()->message(), "TRIP_VALIDATION_ERROR_EMPTY_NAME");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  ASSERT_TRUE(driver->type(field, "x"));
  EXPECT_EQ(field->leftView(), nullptr) << "the next keystroke removes the icon";
  // Nothing was saved, so the delegate has heard nothing.
  EXPECT_TRUE(outcome->events.empty());

  // The range {0, 3} covers the two spaces and the x, so the field holds " Rome " afterwards.
  ASSERT_TRUE(driver->replace(field, uikit::TextRange{0, 3}, " Rome "));
  // Sixty seconds pass, so the save's modification date differs from the creation time.
  clock->advance(60);
  ASSERT_TRUE(driver->tap(editor->saveButton));
  // "closed" means the editor was already dismissed when the delegate heard of the save.
  EXPECT_EQ(outcome->events, (std::vector<std::string>{"save/closed"})) << "dismissed first, then told";
  EXPECT_EQ(outcome->saved, editor->trip.get());
  EXPECT_EQ(editor->trip->modificationDate(), clock->now());
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0);
  // The name is stored with its spaces; only the blank check trims.
  EXPECT_EQ(storedTripNames(), (std::vector<std::string>{" Rome "}));
}

TEST_F(TripEditorTest, CancelRevertsEverythingDoneInTheSession) {
  Trip* alps = savedTrip("Alps");
  testsupport::TripBuilder builder(*context, alps);
  builder.member("Anna");
  builder.rate(usd, "1.10");
  builder.rate(jpy, "160");
  ASSERT_TRUE(services->services()->trySaveContext());

  open(alps);
  ASSERT_TRUE(driver->replace(editor->tripNameTextField, uikit::TextRange{0, 4}, "Bern"));
  // Builder changes made while the editor is open belong to the session.
  builder.member("Bert");
  builder.rate(gbp, "0.9");
  // A main-currency change with a rebase.
  ASSERT_TRUE(tapRow(TripDetailsViewController::kDefaultCurrencySection));
  auto picker = top<CurrenciesViewController>();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(driver->search("USD"));
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  // OK on the confirmation sheet rebases the rates onto USD.
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  ASSERT_EQ(alps->mainCurrency(), usd);
  ASSERT_TRUE(driver->tap(editor->cancelButton));

  // "open" means the delegate heard of the cancel before the dismissal.
  EXPECT_EQ(outcome->events, (std::vector<std::string>{"cancel/open"})) << "told before the dismissal";
  EXPECT_EQ(home->presentedViewController(), nullptr);
  EXPECT_EQ(alps->name(), "Alps");
  EXPECT_EQ(alps->mainCurrency(), eur);
  EXPECT_EQ(alps->tripMembers().size(), 1u);
  ASSERT_EQ(alps->currencyRates().size(), 2u);
  for (CurrencyRate* rate : alps->currencyRates()) {
    EXPECT_EQ(rate->toCurrency(), eur);
    // Both rates are back on EUR with their saved values; 1.10 prints as 1.1.
    EXPECT_EQ(text(rate->rate()), rate->fromCurrency() == usd ? "1.1" : "160");
  }
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0);
  EXPECT_EQ(storedTripNames(), (std::vector<std::string>{"Alps"}));

  // A new trip cancelled is gone; the store never saw it.
  open(nullptr);
  ASSERT_TRUE(driver->type(editor->tripNameTextField, "Rome"));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // The cancelled new trip leaves the context, so only Alps remains.
  EXPECT_EQ(tripsInContext(*context), 1u);
  EXPECT_EQ(storedTripNames(), (std::vector<std::string>{"Alps"}));
}

TEST_F(TripEditorTest, DeleteAsksThenStoresTheDeletionAndTellsAfterClosing) {
  Trip* alps = savedTrip("Alps");
  open(alps);
  ASSERT_TRUE(tapRow(TripDetailsViewController::kDeleteSection));
  auto sheet = driver->alert();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->preferredStyle(), uikit::UIAlertControllerStyle::ActionSheet);
  // The delete sheet has neither title nor message.
  EXPECT_FALSE(sheet->alertTitle());
  EXPECT_FALSE(sheet->message());
  // Choosing the sheet's cancel action leaves the trip untouched.
  ASSERT_TRUE(driver->tapAlertAction("EXPENSES_CANCEL_DELETION"));
  EXPECT_FALSE(alps->isDeleted());

  ASSERT_TRUE(tapRow(TripDetailsViewController::kDeleteSection));
  ASSERT_TRUE(driver->tapAlertAction("TRIP_DELETE_TITLE"));
  // The delegate hears of the deletion after the editor has closed.
  EXPECT_EQ(outcome->events, (std::vector<std::string>{"delete/closed"}));
  EXPECT_TRUE(storedTripNames().empty());
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0) << "no group left open";
}

// A locked store refuses the save: the alert says what to do, without the store's own
// words (which name its objects and files; they go to the log), the editor stays and the
// delegate hears nothing; Save works once the store is free again.
TEST_F(TripEditorTest, AFailedSaveIsShownAndSaveCanBeTriedAgain) {
  Trip* alps = savedTrip("Alps");
  open(alps);
  ASSERT_TRUE(driver->replace(editor->tripNameTextField, uikit::TextRange{0, 4}, "Bern"));
  {
    // Captures standard error in this scope, so the logged save failure can be checked.
    console::ScopedCapture log(console::Channel::StandardError);
    // The store refuses saves while this lock lives, until the end of the block.
    auto lock = services->lockStore();
    ASSERT_TRUE(driver->tap(editor->saveButton));
    auto alert = driver->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    // The alert message is only "failed"; the store's reason goes to the log instead.
    EXPECT_EQ(alert->message(), "failed") << "the store's reason stays out of the alert";
    EXPECT_NE(log.text().find("A save failed: "), std::string::npos) << log.text();
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  }
  EXPECT_TRUE(home->presentedViewController());
  EXPECT_TRUE(outcome->events.empty());
  // The undo group stays open after a failed save, so Cancel can still revert the session.
  EXPECT_EQ(context->undoManager()->groupingLevel(), 1) << "the session goes on";
  EXPECT_EQ(storedTripNames(), (std::vector<std::string>{"Alps"}));

  // With the lock released, the same session saves.
  ASSERT_TRUE(driver->tap(editor->saveButton));
  EXPECT_EQ(outcome->events, (std::vector<std::string>{"save/closed"}));
  EXPECT_EQ(storedTripNames(), (std::vector<std::string>{"Bern"}));
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0);
}

TEST_F(TripEditorTest, AFailedDeleteIsUndoneAndCancelStillRevertsTheSession) {
  Trip* alps = savedTrip("Alps");
  open(alps);
  ASSERT_TRUE(driver->replace(editor->tripNameTextField, uikit::TextRange{0, 4}, "Bern"));
  // The first session stores the name Bern, the state the second session's Cancel returns to.
  ASSERT_TRUE(driver->tap(editor->saveButton));
  ASSERT_FALSE(outcome->events.empty());
  outcome->events.clear();

  // A second session: rename, then a delete that cannot be saved.
  open(alps);
  ASSERT_TRUE(driver->replace(editor->tripNameTextField, uikit::TextRange{0, 4}, "Chur"));
  testsupport::TripBuilder(*context, alps).member("Anna");
  {
    auto lock = services->lockStore();
    ASSERT_TRUE(tapRow(TripDetailsViewController::kDeleteSection));
    ASSERT_TRUE(driver->tapAlertAction("TRIP_DELETE_TITLE"));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    // The message joins the not-deleted text and the failure with "; ".
    EXPECT_EQ(driver->alert()->message(), "TRIP_NOT_DELETED; failed") << "not as if the deletion waited";
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  }
  // The failed deletion is undone at once, so the trip is live and the editor stays open.
  EXPECT_FALSE(alps->isDeleted()) << "the deletion is taken back at once";
  EXPECT_EQ(tripsInContext(*context), 1u);
  EXPECT_TRUE(home->presentedViewController());
  EXPECT_TRUE(outcome->events.empty());

  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // Cancel reverts the rename to Chur and the added member, back to the stored Bern.
  EXPECT_EQ(alps->name(), "Bern");
  EXPECT_TRUE(alps->tripMembers().empty());
  EXPECT_EQ(context->undoManager()->groupingLevel(), 0);
  EXPECT_EQ(storedTripNames(), (std::vector<std::string>{"Bern"}));
}

// --- Main currency ----------------------------------------------------------------------------

class MainCurrencyTest : public TripEditorTest {
 protected:
  Trip* trip = nullptr;
  // Raw alias of owned, which keeps the builder alive for the whole test.
  testsupport::TripBuilder* builder = nullptr;
  std::unique_ptr<testsupport::TripBuilder> owned;

  void SetUp() override {
    TripEditorTest::SetUp();
    trip = savedTrip("Alps");
    owned = std::make_unique<testsupport::TripBuilder>(*context, trip);
    builder = owned.get();
  }
  // Opens the editor on the trip, then the picker, and picks `code`.
  void pick(const std::string& code) {
    // The editor is opened only once, so repeated picks in a test go through the same editor.
    if (!editor) open(trip);
    ASSERT_TRUE(tapRow(TripDetailsViewController::kDefaultCurrencySection));
    auto picker = top<CurrenciesViewController>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(driver->search(code));
    // The search must leave exactly one row, the wanted currency, before it is selected.
    ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 1u);
    ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  }
  // Returns the trip's first rate from the given currency, or null when there is none.
  CurrencyRate* rateFrom(Currency* from) {
    for (CurrencyRate* rate : trip->currencyRates()) {
      if (rate->fromCurrency() == from) return rate;
    }
    return nullptr;
  }
};

TEST_F(MainCurrencyTest, TheCurrencyInUseChangesNothingAndThePickerStays) {
  pick("EUR");
  // Picking the current main currency leaves the picker on top and the context unchanged.
  EXPECT_TRUE(top<CurrenciesViewController>());
  EXPECT_EQ(trip->mainCurrency(), eur);
  EXPECT_FALSE(driver->alert());
  EXPECT_FALSE(context->hasChanges());
}

TEST_F(MainCurrencyTest, ATripWithoutRatesOrExpensesTakesItAtOnce) {
  open(trip);
  ASSERT_TRUE(tapRow(TripDetailsViewController::kDefaultCurrencySection));
  auto picker = top<CurrenciesViewController>();
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->selectedCurrencies.size(), 1u);
  // The picker marks the current main currency and allows only one selection.
  EXPECT_EQ(picker->selectedCurrencies.front().get(), eur);
  EXPECT_FALSE(picker->isAllowMultipleSelection);
  ASSERT_TRUE(driver->back());
  // The pop must finish before pick taps the row again.
  driver->runUntilIdle();

  pick("USD");
  // No rates and no expenses, so the pick applies without asking.
  EXPECT_FALSE(driver->alert());
  EXPECT_EQ(top<TripDetailsViewController>(), editor) << "popped";
  EXPECT_EQ(trip->mainCurrency(), usd);
  EXPECT_EQ(editor->defaultCurrencyCell.lock()->textLabel()->text, "USD");
}

TEST_F(MainCurrencyTest, ConfirmingACurrencyWithARateRebasesEveryRate) {
  builder->rate(usd, "1.10");
  builder->rate(jpy, "160");
  pick("USD");
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "TRIP_CHANGE_DEFAULT_CURRENCY_TITLE");
  // The picker is popped before the confirmation sheet appears.
  EXPECT_EQ(editor->navigationController()->topViewController(), editor) << "the picker is gone behind the sheet";
  ASSERT_TRUE(driver->tapAlertAction("COMMON_CANCEL"));
  EXPECT_EQ(trip->mainCurrency(), eur);
  // Cancelling the sheet leaves the main currency and the rates as they were.
  EXPECT_EQ(text(rateFrom(usd)->rate()), "1.1");

  pick("USD");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // The USD rate was 1.10 EUR, so each rate is multiplied by 1/1.10. EUR to USD becomes about
  // 0.9091 and JPY 160 becomes about 145.4545.
  const Decimal factor = Decimal::one() / *Decimal::parse("1.10");
  EXPECT_EQ(trip->mainCurrency(), usd);
  // The USD-to-EUR rate becomes EUR-to-USD, so there are still two rates.
  ASSERT_EQ(trip->currencyRates().size(), 2u);
  CurrencyRate* fromEur = rateFrom(eur);
  ASSERT_TRUE(fromEur);
  EXPECT_EQ(fromEur->toCurrency(), usd);
  // These are exact Decimal comparisons; the rounded text is checked separately below.
  EXPECT_EQ(fromEur->rate(), factor);
  CurrencyRate* fromJpy = rateFrom(jpy);
  ASSERT_TRUE(fromJpy);
  EXPECT_EQ(fromJpy->toCurrency(), usd);
  EXPECT_EQ(fromJpy->rate(), Decimal(160) * factor);
  EXPECT_EQ(text(fromJpy->rate()->rounded(4)), "145.4545");
  EXPECT_EQ(text(fromEur->rate()->rounded(4)), "0.9091");
  EXPECT_EQ(editor->defaultCurrencyCell.lock()->textLabel()->text, "USD");
  EXPECT_EQ(top<TripDetailsViewController>(), editor);
}

TEST_F(MainCurrencyTest, ACurrencyWithoutARateGoesThroughTheRateEditor) {
  builder->rate(jpy, "160");
  pick("GBP");
  // OK on the sheet opens the modal rate editor on a new candidate rate, because GBP has no rate.
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  auto rateEditor = top<SetCurrencyRateController>();
  ASSERT_TRUE(rateEditor) << "the modal rate editor";
  CurrencyRate* candidate = rateFrom(gbp);
  ASSERT_TRUE(candidate);
  EXPECT_EQ(rateEditor->currencyRate.get(), candidate);
  EXPECT_EQ(candidate->toCurrency(), eur);
  // The candidate starts at 1, in the old main currency EUR.
  EXPECT_EQ(text(candidate->rate()), "1");

  // Cancel deletes the candidate and keeps the main currency.
  ASSERT_TRUE(driver->tap(rateEditor->cancelButton));
  EXPECT_EQ(top<TripDetailsViewController>(), editor);
  EXPECT_EQ(rateFrom(gbp), nullptr);
  EXPECT_EQ(trip->currencyRates().size(), 1u);
  EXPECT_EQ(trip->mainCurrency(), eur);
  // The badge is back to the one JPY rate.
  EXPECT_EQ(badge(editor->currenciesCell), "1");

  // Done on an empty or zero field stays and changes nothing.
  pick("GBP");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  rateEditor = top<SetCurrencyRateController>();
  ASSERT_TRUE(rateEditor);
  auto forward = rateEditor->currencyRateField;
  // An empty field and a zero are both refused: the editor stays, shows its error, and nothing is
  // rebased.
  for (const char* typed : {"", "0"}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(driver->replace(forward, uikit::TextRange{0, uikit::utf16Length(forward->text())}, typed));
    ASSERT_TRUE(driver->tap(rateEditor->doneButton));
    EXPECT_EQ(top<SetCurrencyRateController>(), rateEditor);
    EXPECT_TRUE(forward->isErrorRevealed);
    EXPECT_EQ(trip->mainCurrency(), eur);
    EXPECT_EQ(text(rateFrom(jpy)->rate()), "160");
  }

  // Typing and Done rebases: the candidate becomes EUR -> GBP with the inverted rate.
  ASSERT_TRUE(driver->replace(forward, uikit::TextRange{0, uikit::utf16Length(forward->text())}, "0.8"));
  ASSERT_TRUE(driver->tap(rateEditor->doneButton));
  EXPECT_EQ(top<TripDetailsViewController>(), editor);
  EXPECT_EQ(trip->mainCurrency(), gbp);
  ASSERT_EQ(trip->currencyRates().size(), 2u);
  CurrencyRate* fromEur = rateFrom(eur);
  ASSERT_TRUE(fromEur);
  EXPECT_EQ(fromEur->toCurrency(), gbp);
  EXPECT_EQ(text(fromEur->rate()), "1.25");
  EXPECT_EQ(text(rateFrom(jpy)->rate()), "200");
  EXPECT_EQ(rateFrom(jpy)->toCurrency(), gbp);
  EXPECT_EQ(badge(editor->currenciesCell), "2");
}

TEST_F(MainCurrencyTest, ExpensesAloneAlsoAskFirst) {
  TripMember* anna = builder->member("Anna");
  // There are no rates here, only an expense, and it still makes the pick ask first.
  builder->editorExpense("Dinner", anna, "12");
  pick("USD");
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(trip->mainCurrency(), eur);
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // USD has no rate in this trip, so OK goes on to the rate editor.
  EXPECT_TRUE(top<SetCurrencyRateController>());
}

}  // namespace
}  // namespace tallify::testing
