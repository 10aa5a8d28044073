/*
 * Drives the expense editor's payer, participant and share screens through the test driver as a
 * user would. It checks three things: what the editor holds, what the screens show and, after a
 * save, what a second opening of the store reads back. PayersTest adds the scenes and push segues
 * these screens need on top of the editor fixture. Its helpers open each flow from the editor's
 * add rows, find a trip member's row, retype a field whole and make a member through the
 * add-member menu. Each test opens the editor with open, with nullptr for a new expense or with a
 * saved expense, and many close it again with the editor's Cancel. Validation cases run as tables
 * of typed text and expected error key, with SCOPED_TRACE naming the case that failed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Member.h"
#include "model/TripSummary.h"
#include "model/TripMember.h"
#include "screens/expenses/AddPayerViewController.h"
#include "screens/expenses/PayerDetailsViewController.h"
#include "screens/expenses/PayersNavigationController.h"
#include "screens/expenses/SelectParticipantsViewController.h"
#include "screens/expenses/SetWeightViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "platform/contacts/CNContactPickerViewController.h"
#include "platform/material/Color.h"
#include "platform/foundation/Locale.h"
#include "platform/uikit/UIButton.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"
#include "tests/screens/trips/TripMembersTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;
using Editor = ExpenseDetailsController;

// The expense editor with the payer, participant and share screens registered as the
// application registers them.
class PayersTest : public ExpenseEditorTest {
 protected:
  void SetUp() override {
    // The editor fixture is set up first; the segues below start from the "ExpenseDetails" scene,
    // which is not registered in this file.
    ExpenseEditorTest::SetUp();
    using uikit::UIStoryboard;
    using Kind = uikit::UIStoryboardSegueKind;
    // Each call of a factory makes a new controller, so every scene built from these registrations
    // is a separate instance.
    UIStoryboard::registerScene("Expense", "AddPayers", [] { return std::make_shared<AddPayerViewController>(); });
    UIStoryboard::registerScene("Expense", "PayerDetails", [] { return std::make_shared<PayerDetailsViewController>(); });
    UIStoryboard::registerScene("Expense", "SelectParticipantsController",
                                [] { return std::make_shared<SelectParticipantsViewController>(); });
    UIStoryboard::registerScene("Expense", "SetWeight", [] { return std::make_shared<SetWeightViewController>(); });
    // setPayerDetails is registered from two scenes because the tests reach
    // PayerDetailsViewController both ways: from the add-payer list when picking a new payer, and
    // from the editor when opening an existing payer's row.
    UIStoryboard::registerSegue("Expense", "AddPayers", "setPayerDetails", Kind::Push, "PayerDetails");
    UIStoryboard::registerSegue("Expense", "ExpenseDetails", "setPayerDetails", Kind::Push, "PayerDetails");
    // A selected participant row in the editor follows setWeight; the share tests expect a
    // SetWeightViewController on top afterwards.
    UIStoryboard::registerSegue("Expense", "ExpenseDetails", "setWeight", Kind::Push, "SetWeight");
    // The add-member menu around the payer and participant lists opens these.
    registerTripMembersScenes();
  }

  // Replaces the whole text of `field` as the user would.
  bool retype(const std::shared_ptr<uikit::UITextField>& field, const std::string& text) {
    // The range runs from 0 to the current length, so the new text replaces the old one instead of
    // extending it. For example, a field holding "30" gets range {0,2} replaced by "0". The
    // driver's result becomes a bool so callers can ASSERT on a refused edit.
    return bool(driver->replace(field, uikit::TextRange{0, field->text().size()}, text));
  }

  // The row of `tripMember` in a trip-member list.
  static IndexPath rowOf(SelectTripMembersViewController& list, TripMember* tripMember) {
    // Every section and row is walked because these lists are sectioned by group name, so a
    // member's row is not simply its index in the trip.
    auto table = list.tableView();
    for (size_t s = 0; s < table->numberOfSections(); ++s) {
      for (size_t r = 0; r < table->numberOfRowsInSection(s); ++r) {
        // Compared by pointer, so a member of the same name in another trip never matches.
        if (list.tripMemberAt(IndexPath(s, r)).get() == tripMember) return IndexPath(s, r);
      }
    }
    // Marks the test failed without stopping it and returns (0,0), so the caller still has an
    // IndexPath to pass on.
    ADD_FAILURE() << "no row";
    return IndexPath(0, 0);
  }

  // The trip member of `trip` whose member is named `name`.
  TripMember* tripMemberNamed(const std::string& name) {
    for (TripMember* tm : trip->tripMembers()) {
      // Trip members without a member are skipped. The first match in tripMembers() order wins, so
      // of two equally named members the earlier one is returned.
      if (tm->member() && tm->member()->name() == name) return tm;
    }
    // nullptr when nobody has that name; the Cancel tests use this to check that a new member was
    // rolled back.
    return nullptr;
  }

  // Makes a member of weight 1 named `name` through the add-member menu's editor; false when
  // the editor did not open or refused a step.
  bool addNewMember(TripMembersFABMenuController& menu, const std::string& name) {
    // The member editor is expected on top right after this call, with no run of the driver in
    // between.
    menu.handleAddNewMemberWithButton();
    auto memberEditor = std::dynamic_pointer_cast<MemberDetailsController>(driver->topViewController());
    // The || chain stops at the first failing step. A missing editor, or a refused name, weight or
    // Done, returns false before the later fields are touched.
    if (!memberEditor || !driver->type(memberEditor->nameTextField, name) ||
        !driver->type(memberEditor->weightTextField, "1") || !driver->tap(memberEditor->doneButton)) {
      return false;
    }
    // Lets whatever Done scheduled run to completion before the caller looks at the trip or the
    // lists.
    driver->runUntilIdle();
    return true;
  }

  // Opens the participant list from the editor's add row; `menu` is the add-member menu
  // it is pushed in.
  std::shared_ptr<SelectParticipantsViewController> openParticipants(
      std::shared_ptr<TripMembersFABMenuController>* menu = nullptr) {
    // The add row sits right after the last participant, so its index equals the participant
    // count: with two participants it is row 2.
    const size_t addRow = editor->participantsInOrder().size();
    EXPECT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, addRow)));
    auto navigation = editor->navigationController();
    if (!navigation) return nullptr;
    // The participant list is pushed wrapped in the add-member menu, so the menu is the
    // navigation's top controller and the list is searched for inside it.
    if (menu) *menu = std::dynamic_pointer_cast<TripMembersFABMenuController>(navigation->topViewController());
    auto list = uikit::findController<SelectParticipantsViewController>(navigation->topViewController());
    // Lays out the table so its sections and rows are loaded before callers count rows or look
    // members up.
    if (list) list->tableView()->layoutIfNeeded();
    return list;
  }

  // The names of the participants of the expense being edited, sorted.
  std::vector<std::string> participantNames() {
    std::vector<std::string> names;
    // A participant whose member has no name counts as the empty string, which sorts first.
    for (Participant* p : editor->participantsInOrder()) names.push_back(p->tripMember()->member()->name().value_or(""));
    // Sorted so the comparison ignores the editor's row order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens the add-payer flow from the editor's add row and picks `who`.
  std::shared_ptr<PayerDetailsViewController> pickPayer(TripMember* who) {
    // As with the participants, the payers' add row index equals the payer count: row 0 for a new
    // expense.
    const size_t addRow = editor->payersInOrder().size();
    EXPECT_TRUE(driver->selectRow(table(), IndexPath(Editor::kPayersSection, addRow)));
    // Adding a payer presents a separate navigation flow over the editor instead of pushing onto
    // its stack, so the flow is found through presentedViewController.
    auto flow = std::dynamic_pointer_cast<PayersNavigationController>(editor->presentedViewController());
    if (!flow) return nullptr;
    auto list = uikit::findController<AddPayerViewController>(flow);
    if (!list) return nullptr;
    list->tableView()->layoutIfNeeded();
    // Picking the member pushes its details through setPayerDetails, so the details screen is the
    // flow's top controller afterwards.
    EXPECT_TRUE(driver->selectRow(list->tableView(), rowOf(*list, who)));
    return std::dynamic_pointer_cast<PayerDetailsViewController>(flow->topViewController());
  }
};

TEST_F(PayersTest, ANewExpenseGetsAPayerParticipantsAndIsReadBackAfterSave) {
  // A new expense. The swipe at participant row 1 below assumes it starts with both trip members
  // as participants, leaving one.
  open(nullptr);
  ASSERT_TRUE(driver->type(editor->expenseNameTextField, "Dinner"));
  // Bert leaves the expense and comes back through the participant list.
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(Editor::kParticipantsSection, 1)));
  ASSERT_EQ(editor->participantsInOrder().size(), 1u);

  auto details = pickPayer(anna);
  ASSERT_TRUE(details);
  EXPECT_EQ(details->amountField->text(), "") << "a new payer starts empty";
  // The trip's main currency plus one rated currency give two buttons. Button 1 is the non-main
  // one, which the stored payer later reads back as USD.
  EXPECT_EQ(details->currencyButtons.size(), 2u) << "EUR and USD";
  ASSERT_TRUE(driver->tap(details->currencyButtons[1]));
  ASSERT_TRUE(driver->type(details->amountField, "12.5"));
  ASSERT_TRUE(driver->tap(details->saveButton)) << "OK while the field is still being edited";
  EXPECT_FALSE(editor->presentedViewController()) << "the flow is closed";
  ASSERT_EQ(editor->payersInOrder().size(), 1u);
  // Two rows in the payer section: the one payer and the add row.
  EXPECT_EQ(table()->numberOfRowsInSection(Editor::kPayersSection), 2u) << "the editor shows the payer";

  // With Bert removed, the participants' add row is at index 1.
  const size_t addParticipants = editor->participantsInOrder().size();
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, addParticipants)));
  auto participants = uikit::findController<SelectParticipantsViewController>(driver->topViewController());
  ASSERT_TRUE(participants);
  participants->tableView()->layoutIfNeeded();
  // Only members not yet taking part are fetched; Anna still takes part, so Bert alone is offered.
  ASSERT_EQ(participants->fetchedResultsController()->fetchedObjects().size(), 1u) << "only Bert is left to add";
  ASSERT_TRUE(driver->selectRow(participants->tableView(), rowOf(*participants, bert)));
  // Going back from the list is what hands the checked members to the editor.
  ASSERT_TRUE(driver->back());
  ASSERT_EQ(editor->participantsInOrder().size(), 2u);

  ASSERT_TRUE(driver->tap(editor->saveButton));
  // The expense list records the editor's outcome; exactly one save/open entry is expected from
  // the Save.
  ASSERT_EQ(list->events, (std::vector<std::string>{"save/open"}));

  // A second opening of the store; the expense is fetched there instead of through the editor's
  // objects.
  auto again = services->openAgain();
  auto expenses = again->viewContext()->fetch<Expense>(Expense::fetchRequest());
  ASSERT_EQ(expenses.size(), 1u);
  Expense* stored = expenses[0].get();
  EXPECT_EQ(stored->name(), "Dinner");
  ASSERT_EQ(stored->payers().size(), 1u);
  Payer* payer = *stored->payers().begin();
  // Decimals are compared exactly: the typed 12.5 must be stored as 12.5.
  EXPECT_EQ(payer->amount(), foundation::Decimal::parse("12.5"));
  ASSERT_TRUE(payer->currency());
  EXPECT_EQ(payer->currency()->shortName(), "USD");
  EXPECT_EQ(payer->tripMember()->member()->name(), "Anna");
  std::vector<std::string> names;
  for (Participant* p : stored->participants()) {
    names.push_back(p->tripMember()->member()->name().value_or(""));
    // Participants added through the list share by weight, not by a direct amount.
    EXPECT_FALSE(p->direct());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Bert"}));
}

// Up to five trip currencies are buttons side by side, the chosen one (the main currency
// for a new payer) orange and underlined; more are one chooser opening the picker.
TEST_F(PayersTest, TheCurrencyButtonsFollowTheNumberOfTripCurrencies) {
  // The picker scene and its segue are registered only here, since only the chooser of a trip with
  // more than five currencies pushes it.
  uikit::UIStoryboard::registerScene("Expense", "CurrencyPicker",
                                     [] { return std::make_shared<TripFilteredCurrenciesViewController>(); });
  uikit::UIStoryboard::registerSegue("Expense", "PayerDetails", PayerDetailsViewController::kSegueSetCurrency,
                                     uikit::UIStoryboardSegueKind::Push, "CurrencyPicker");
  // One builder serves every case, so currencies accumulate. EUR and USD grow to 3, 4 and 5
  // currencies with GBP, CHF and JPY, then to 6 with SEK, where the buttons give way to the single
  // chooser.
  testsupport::TripBuilder more(*context, trip);
  struct Case {
    const char* added;  // a currency the trip gains before the case
    size_t buttons;
  };
  for (const Case& c : std::vector<Case>{{"GBP", 3}, {"CHF", 4}, {"JPY", 5}, {"SEK", 0}}) {
    SCOPED_TRACE(c.added);
    // The rate is what makes the currency one of the trip's; the checks never read its value.
    more.rate(more.currency(c.added), "2");
    // The editor is opened afresh for each case, and both Cancels at the end of the case close it
    // again.
    open(nullptr);
    auto details = pickPayer(anna);
    ASSERT_TRUE(details);
    ASSERT_EQ(details->currencyButtons.size(), c.buttons);
    for (size_t i = 0; i < c.buttons; ++i) {
      const auto& button = details->currencyButtons[i];
      // EUR is the trip's main currency, so it is the chosen one for a new payer and the only
      // orange, underlined button.
      const bool main = button->titleForState(uikit::UIControlState::Normal) == "EUR";
      EXPECT_EQ(button->constraints.width, 50);
      EXPECT_EQ(button->isTitleUnderlined, main);
      EXPECT_EQ(button->titleColorForState(uikit::UIControlState::Normal),
                main ? material::Color::orange.base : material::Color::teal.base);
    }
    // Zero buttons means the single chooser is shown instead, narrower than a button, and it must
    // push the picker.
    if (c.buttons == 0) {
      EXPECT_EQ(details->singleCurrencyButton->constraints.width, 40);
      ASSERT_TRUE(driver->tap(details->singleCurrencyButton));
      EXPECT_TRUE(std::dynamic_pointer_cast<TripFilteredCurrenciesViewController>(driver->topViewController()))
          << "the picker is pushed";
      ASSERT_TRUE(driver->back());
    }
    ASSERT_TRUE(driver->tap(details->cancelButton));
    ASSERT_TRUE(driver->tap(editor->cancelButton));
  }
}

// A member checked and unchecked again is not added; with every trip member taking part
// the list is empty and shows its card.
TEST_F(PayersTest, TheParticipantListAddsOnlyTheCheckedAndShowsTheCardWhenNobodyIsLeft) {
  open(nullptr);
  // Removes Bert from the expense so the list has someone to offer.
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(Editor::kParticipantsSection, 1)));
  auto openList = [&] {
    const size_t addRow = editor->participantsInOrder().size();
    EXPECT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, addRow)));
    auto list = uikit::findController<SelectParticipantsViewController>(driver->topViewController());
    if (list) list->tableView()->layoutIfNeeded();
    return list;
  };
  auto list = openList();
  ASSERT_TRUE(list);
  ASSERT_TRUE(driver->selectRow(list->tableView(), rowOf(*list, bert)));
  // A second selection of the same row unchecks it, so going back adds nobody.
  ASSERT_TRUE(driver->selectRow(list->tableView(), rowOf(*list, bert)));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(editor->participantsInOrder().size(), 1u) << "checked and unchecked";

  list = openList();
  ASSERT_TRUE(list);
  // No background view while there is a row to pick.
  EXPECT_FALSE(list->tableView()->backgroundView());
  ASSERT_TRUE(driver->selectRow(list->tableView(), rowOf(*list, bert)));
  ASSERT_TRUE(driver->back());
  ASSERT_EQ(editor->participantsInOrder().size(), 2u);

  list = openList();
  ASSERT_TRUE(list);
  // Both members now take part, so the list has no sections and shows the empty card as the
  // table's background.
  EXPECT_EQ(list->tableView()->numberOfSections(), 0u);
  ASSERT_TRUE(list->emptyCard);
  EXPECT_TRUE(list->tableView()->backgroundView()) << "the empty card";
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(editor->participantsInOrder().size(), 2u);
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

TEST_F(PayersTest, CancelOrAnInvalidAmountAddsNoPayer) {
  open(nullptr);
  auto details = pickPayer(bert);
  ASSERT_TRUE(details);
  // Empty, zero, non-numeric and negative amounts: each must keep the flow presented and reveal
  // the field's error.
  for (const char* text : {"", "0", "abc", "-3"}) {
    ASSERT_TRUE(retype(details->amountField, text));
    ASSERT_TRUE(driver->tap(details->saveButton));
    EXPECT_TRUE(details->amountField->isErrorRevealed) << text;
    EXPECT_TRUE(editor->presentedViewController()) << "the flow stays for " << text;
  }
  // Cancel on the details screen dismisses the whole flow without adding a payer.
  ASSERT_TRUE(driver->tap(details->cancelButton));
  EXPECT_FALSE(editor->presentedViewController());
  EXPECT_TRUE(editor->expense->payers().empty());
}

// The amount field says why an amount is refused; one with more digits than the money type
// holds is refused, never rounded, for a new payer and an existing one alike.
TEST_F(PayersTest, TheAmountFieldSaysWhyAnAmountIsRefused) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The 39- and 41-nine strings and a 1 followed by 400 zeros all exceed what is kept; 38 nines,
  // tried afterwards, is the longest accepted.
  const Case cases[] = {
      {"0", "PAYER_AMOUNT_VALIDATION"},
      {"-3", "PAYER_AMOUNT_VALIDATION"},
      {"abc", "COMMON_VALIDATION_NOT_A_NUMBER"},
      {std::string(39, '9'), "COMMON_VALIDATION_TOO_MANY_DIGITS"},
      {std::string(41, '9'), "COMMON_VALIDATION_TOO_MANY_DIGITS"},
      {"1" + std::string(400, '0'), "COMMON_VALIDATION_TOO_MANY_DIGITS"},
  };
  // The saved expense's single payer has amount 30, and every refused case below must leave it
  // there.
  Expense* lunch = savedExpense("Lunch", "30");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kPayersSection, 0)));
  auto existing = std::dynamic_pointer_cast<PayerDetailsViewController>(driver->topViewController());
  ASSERT_TRUE(existing);
  Payer* payer = editor->payersInOrder()[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(retype(existing->amountField, c.text));
    // For an existing payer Back does the checking: it stays on the screen while the field is
    // invalid, and the payer keeps its amount.
    ASSERT_TRUE(driver->back());
    EXPECT_EQ(driver->topViewController(), existing) << "back is refused";
    EXPECT_TRUE(existing->amountField->isErrorRevealed);
    EXPECT_EQ(existing->amountField->error, c.error);
    EXPECT_EQ(payer->amount(), foundation::Decimal(30));
  }
  // 38 nines pass and are stored exactly, so refusal starts at 39 digits and nothing is rounded
  // down to fit.
  const std::string longest(38, '9');
  ASSERT_TRUE(retype(existing->amountField, longest));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), editor);
  EXPECT_EQ(payer->amount(), foundation::Decimal::parse(longest)) << "38 digits are kept whole";

  // The same cases through a new payer, where OK checks the field instead of Back.
  auto details = pickPayer(bert);
  ASSERT_TRUE(details);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(retype(details->amountField, c.text));
    ASSERT_TRUE(driver->tap(details->saveButton));
    EXPECT_TRUE(editor->presentedViewController()) << "the flow stays";
    EXPECT_EQ(details->amountField->error, c.error);
  }
  ASSERT_TRUE(driver->tap(details->cancelButton));
  // Cancel leaves the saved expense's one payer and adds none.
  EXPECT_EQ(editor->payersInOrder().size(), 1u);
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

TEST_F(PayersTest, ReturnInTheAmountFieldChecksTheAmount) {
  open(nullptr);
  auto details = pickPayer(bert);
  ASSERT_TRUE(details);
  // Return checks the field on the spot: 12.5 and 7 clear the error, while zero and empty reveal
  // it.
  for (auto [text, valid] : {std::pair{"12.5", true}, {"0", false}, {"", false}, {"7", true}}) {
    ASSERT_TRUE(retype(details->amountField, text));
    ASSERT_TRUE(driver->returnKey(details->amountField)) << text;
    EXPECT_EQ(details->amountField->isErrorRevealed, !valid) << text;
  }
  ASSERT_TRUE(driver->tap(details->cancelButton));
}

TEST_F(PayersTest, AnExistingPayerChangesInPlaceAndBackIsRefusedWhileInvalid) {
  Expense* lunch = savedExpense("Lunch", "30");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kPayersSection, 0)));
  auto details = std::dynamic_pointer_cast<PayerDetailsViewController>(driver->topViewController());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->amountField->text(), "30");
  // An existing payer has no OK: changes apply at once and Back confirms them.
  EXPECT_TRUE(details->navigationItem()->rightViews.empty()) << "no OK for an existing payer";
  ASSERT_EQ(details->currencyButtons.size(), 2u);
  EXPECT_TRUE(details->currencyButtons[0]->isTitleUnderlined);
  // Tapping USD moves the underline and sets the payer's currency right away, not on leaving the
  // screen.
  ASSERT_TRUE(driver->tap(details->currencyButtons[1]));
  EXPECT_FALSE(details->currencyButtons[0]->isTitleUnderlined);
  EXPECT_TRUE(details->currencyButtons[1]->isTitleUnderlined);
  Payer* payer = editor->payersInOrder()[0];
  EXPECT_EQ(payer->currency(), usd) << "changed at once";

  // Zero is refused, so Back stays and the amount written earlier is kept.
  ASSERT_TRUE(retype(details->amountField, "0"));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), details) << "back is refused";
  EXPECT_EQ(payer->amount(), foundation::Decimal(30)) << "keeps its amount";
  ASSERT_TRUE(retype(details->amountField, "44"));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), editor);
  EXPECT_EQ(payer->amount(), foundation::Decimal(44));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // The editor's Cancel rolls back the 44 that Back had already written into the payer.
  EXPECT_EQ(payer->amount(), foundation::Decimal(30)) << "Cancel undoes it";
}

TEST_F(PayersTest, TheShareEditorStoresWeightAndModeAndRefusesAnEmptyWeight) {
  Expense* lunch = savedExpense("Lunch", "30");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, 0)));
  auto share = std::dynamic_pointer_cast<SetWeightViewController>(driver->topViewController());
  ASSERT_TRUE(share && share->participant);
  // Row counts of the share table's three sections: weight mode shows {1,0,1} and direct mode
  // {1,2,0}.
  auto rows = [&] {
    auto t = share->tableView();
    return std::vector<size_t>{t->numberOfRowsInSection(0), t->numberOfRowsInSection(1), t->numberOfRowsInSection(2)};
  };
  EXPECT_EQ(rows(), (std::vector<size_t>{1, 0, 1}));
  // Typed "2,5" is stored as 2.5 once editing ends.
  ASSERT_TRUE(retype(share->participationWeight, "2,5"));
  // Ending editing is what writes the weight into the participant.
  ASSERT_TRUE(driver->endEditing());
  EXPECT_EQ(share->participant->weight(), foundation::Decimal::parse("2.5"));

  ASSERT_TRUE(driver->toggleSwitch(share->participationModeSwitch));
  EXPECT_TRUE(share->participant->direct());
  // Direct mode fills section 1 with two rows; row 1 is the one another test selects to open the
  // currency picker.
  EXPECT_EQ(rows(), (std::vector<size_t>{1, 2, 0}));
  EXPECT_EQ(share->directAmountTextField->text(), "");
  ASSERT_TRUE(driver->toggleSwitch(share->participationModeSwitch));
  EXPECT_FALSE(share->participant->direct());

  // An empty weight is stored as 1 but still blocks Back until a real number is typed.
  ASSERT_TRUE(retype(share->participationWeight, ""));
  ASSERT_TRUE(driver->endEditing());
  EXPECT_EQ(share->participant->weight(), foundation::Decimal::one()) << "an empty weight stores 1";
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), share) << "but the screen cannot be left";
  // The error shows as the field's left view.
  EXPECT_TRUE(share->participationWeight->leftView()) << "the error icon";
  ASSERT_TRUE(retype(share->participationWeight, "3"));
  ASSERT_TRUE(driver->back());
  EXPECT_NE(driver->topViewController(), share);
  EXPECT_EQ(share->participant->weight(), foundation::Decimal(3));
}


// A direct share says why its amount is refused, in the error icon's name and its alert;
// an amount with more digits than the money type holds is never stored rounded.
TEST_F(PayersTest, TheShareEditorSaysWhyADirectAmountIsRefused) {
  Expense* lunch = savedExpense("Lunch", "30");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, 0)));
  auto share = std::dynamic_pointer_cast<SetWeightViewController>(driver->topViewController());
  ASSERT_TRUE(share && share->participant);
  // Switches to direct mode so the direct amount field is the one in use.
  ASSERT_TRUE(driver->toggleSwitch(share->participationModeSwitch));
  struct Case {
    std::string text;
    std::string message;
  };
  for (const Case& c : {Case{"0", "EXPENSES_VALIDATION_COEF_ZERO"}, Case{"12x", "COMMON_VALIDATION_NOT_A_NUMBER"},
                        Case{std::string(39, '9'), "COMMON_VALIDATION_TOO_MANY_DIGITS"}}) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(retype(share->directAmountTextField, c.text));
    ASSERT_TRUE(driver->endEditing());
    // A refused amount leaves no positive direct amount stored, so a 39-digit value is never
    // rounded into the participant.
    EXPECT_FALSE(share->participant->directAmount() > foundation::Decimal(0)) << "nothing rounded is stored";
    ASSERT_TRUE(driver->back());
    ASSERT_EQ(driver->topViewController(), share);
    // The left view is a button whose accessibility label carries the error key, and tapping it
    // shows the same key in an alert.
    auto icon = std::dynamic_pointer_cast<uikit::UIButton>(share->directAmountTextField->leftView());
    ASSERT_TRUE(icon) << "the error icon";
    EXPECT_EQ(icon->accessibilityLabel, c.message);
    ASSERT_TRUE(driver->tap(icon));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->message(), c.message);
    // The alert is dismissed before the next case so only one is ever up.
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  }
  // 38 nines are accepted: Back leaves the screen and the participant holds the exact value.
  ASSERT_TRUE(retype(share->directAmountTextField, std::string(38, '9')));
  ASSERT_TRUE(driver->back());
  EXPECT_NE(driver->topViewController(), share);
  EXPECT_EQ(share->participant->directAmount(), foundation::Decimal::parse(std::string(38, '9')));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

// A trip without any currency (no main currency, no rates) gets neither buttons nor the
// chooser: there is nothing to choose.
TEST_F(PayersTest, ATripWithoutCurrenciesShowsNoCurrencyControl) {
  // Clearing the main currency and every rate leaves tripCurrencies empty.
  trip->setMainCurrency(nullptr);
  std::vector<CurrencyRate*> rates;
  // The rates are copied out first so deleteObject never runs while the relationship is being
  // walked.
  for (CurrencyRate* rate : trip->currencyRates()) rates.push_back(rate);
  for (CurrencyRate* rate : rates) context->deleteObject(rate);
  ASSERT_TRUE(tripCurrencies(trip).empty());
  open(nullptr);
  auto details = pickPayer(anna);
  ASSERT_TRUE(details);
  EXPECT_TRUE(details->currencyButtons.empty());
  // The bottom bar's center views would hold the chooser.
  EXPECT_TRUE(details->bottomBar->centerViews().empty()) << "no untitled chooser either";
  EXPECT_EQ(details->amountLabel->text, "Amount");
  ASSERT_TRUE(driver->tap(details->cancelButton));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

// The payer field's error explains itself: its action reveals the error text and shows why.
TEST_F(PayersTest, TheAmountErrorIsExplainedInAnAlert) {
  open(nullptr);
  auto details = pickPayer(anna);
  ASSERT_TRUE(details);
  ASSERT_TRUE(retype(details->amountField, "0"));
  // Save with zero puts the field into its error state.
  ASSERT_TRUE(driver->tap(details->saveButton));
  // The reveal flag is cleared by hand so the test can see showErrorInfo set it again.
  details->amountField->isErrorRevealed = false;
  details->showErrorInfo();
  EXPECT_TRUE(details->amountField->isErrorRevealed);
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_VALIDATION_ERROR_TITLE");
  // The alert uses the zero-amount key, while the field's own error for "0" in the refusal test is
  // PAYER_AMOUNT_VALIDATION.
  EXPECT_EQ(driver->alert()->message(), "EXPENSES_VALIDATION_AMOUNT_ZERO");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  EXPECT_FALSE(driver->alert());
  EXPECT_EQ(driver->topViewController(), details) << "the flow stays";
  ASSERT_TRUE(driver->tap(details->cancelButton));
  EXPECT_TRUE(editor->expense->payers().empty());
}

// A member made with the add-member menu of the payer list joins the trip and is listed,
// but pays nothing and shares nothing until the user picks it.
TEST_F(PayersTest, AMemberMadeInThePayerFlowJoinsTheTripOnly) {
  open(nullptr);
  // For a new expense row 0 of the payer section is the add row.
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kPayersSection, 0)));
  auto flow = std::dynamic_pointer_cast<PayersNavigationController>(editor->presentedViewController());
  ASSERT_TRUE(flow);
  // The add-payer flow also wraps its list in the add-member menu.
  auto menu = uikit::findController<TripMembersFABMenuController>(flow);
  auto payers = uikit::findController<AddPayerViewController>(flow);
  ASSERT_TRUE(menu && payers);
  ASSERT_TRUE(addNewMember(*menu, "Dora"));

  TripMember* dora = tripMemberNamed("Dora");
  ASSERT_TRUE(dora) << "a trip member";
  EXPECT_EQ(driver->topViewController(), payers) << "the list stays for the user's pick";
  payers->tableView()->layoutIfNeeded();
  // Three fetched: Anna, Bert and the new member.
  EXPECT_EQ(payers->fetchedResultsController()->fetchedObjects().size(), 3u);
  // Making the member changes the trip only: no payer is added and the participants stay as they
  // were.
  EXPECT_TRUE(editor->expense->payers().empty());
  EXPECT_EQ(participantNames(), (std::vector<std::string>{"Anna", "Bert"}));

  ASSERT_TRUE(driver->selectRow(payers->tableView(), rowOf(*payers, dora)));
  auto details = std::dynamic_pointer_cast<PayerDetailsViewController>(flow->topViewController());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->tripMember.get(), dora);
  ASSERT_TRUE(driver->tap(details->cancelButton));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  // The editor's Cancel undoes the whole edit, including the trip member made inside it.
  EXPECT_FALSE(tripMemberNamed("Dora")) << "Cancel undoes the new trip member too";
}

// Members come on board three ways while the participant list is open: made in the member
// editor, taken over from other trips (those already in the trip skipped), imported from
// the contacts. Each member made a participant on the way is so once, checked in the list.
TEST_F(PayersTest, MembersJoiningFromTheParticipantListBecomeCheckedParticipantsOnce) {
  // Carla belongs to another trip, so the picker has someone to offer.
  TripMember* carla = testsupport::TripBuilder(*context, "Lisbon", eur).member("Carla");
  Expense* lunch = savedExpense("Lunch");
  open(lunch);
  std::shared_ptr<TripMembersFABMenuController> menu;
  auto participants = openParticipants(&menu);
  ASSERT_TRUE(participants && menu);
  // Both of the expense's participants are already in, so the list starts with no sections.
  EXPECT_EQ(participants->tableView()->numberOfSections(), 0u) << "Anna and Bert take part already";

  ASSERT_TRUE(addNewMember(*menu, "Dora"));
  TripMember* dora = tripMemberNamed("Dora");
  ASSERT_TRUE(dora);
  // A member made through the menu while the participant list is open becomes a participant at
  // once.
  EXPECT_EQ(participantNames(), (std::vector<std::string>{"Anna", "Bert", "Dora"})) << "at once";

  // The picker offers Carla and comes back with the trip's own members still checked.
  menu->handleSelectMembersWithButton();
  auto picker = std::dynamic_pointer_cast<SelectMembersViewController>(driver->topViewController());
  ASSERT_TRUE(picker);
  // The picker lists only members not in this trip: Carla alone.
  ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 1u);
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  ASSERT_TRUE(driver->back());
  driver->runUntilIdle();
  // Four trip members: the three already there and Carla's new one.
  ASSERT_EQ(trip->tripMembers().size(), 4u) << "Anna, Bert and Dora are not added again";
  TripMember* carlaHere = tripMemberNamed("Carla");
  // A new trip member is made for this trip instead of reusing the other trip's.
  ASSERT_TRUE(carlaHere && carlaHere != carla);
  EXPECT_EQ(participantNames(), (std::vector<std::string>{"Anna", "Bert", "Carla", "Dora"}));
  // Tracking of context changes is back on after the picker; the contact import below relies on
  // the list seeing the change.
  EXPECT_FALSE(participants->suspendAutomaticTrackingOfChangesInManagedObjectContext());

  participants->tableView()->layoutIfNeeded();
  for (TripMember* joined : {dora, carlaHere}) {
    auto cell = participants->cellForRowAtIndexPath(*participants->tableView(), rowOf(*participants, joined));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessoryType, uikit::UITableViewCellAccessoryType::Checkmark)
        << joined->member()->name().value_or("");
  }

  // A contact import after the picker still reaches the list.
  const size_t before = participants->tableView()->numberOfRowsInSection(0);
  menu->contactPickerDidSelectContacts(*std::make_shared<contacts::CNContactPickerViewController>(),
                                       {contacts::CNContact{"Zoë", "Müller", "", {}}});
  // endEvent runs before the count so the import's change has reached the table.
  endEvent();
  EXPECT_EQ(participants->tableView()->numberOfRowsInSection(0), before + 1);

  // Going back reports the checked Dora and Carla once more: no second participant.
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), editor);
  EXPECT_EQ(participantNames(), (std::vector<std::string>{"Anna", "Bert", "Carla", "Dora"}));
  for (Participant* p : editor->participantsInOrder()) {
    if (p->tripMember() != carlaHere) continue;
    EXPECT_EQ(p->weight(), foundation::Decimal::one());
    EXPECT_EQ(p->directCurrency(), eur);
    // Carla's participant has the default share: weight 1, the EUR currency and no direct amount.
    EXPECT_FALSE(p->direct());
  }
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

// Sections follow the group name without regard to case.
TEST_F(PayersTest, TheParticipantListIsSectionedByGroupNameIgnoringCase) {
  testsupport::TripBuilder b(*context, trip);
  // The group names differ in case. Case-insensitive order is Alpha, beta, Gamma; a plain byte
  // order would give Alpha, Gamma, beta.
  b.member("Eve", "1", b.group("Gamma"));
  b.member("Carla", "1", b.group("beta"));
  b.member("Dora", "1", b.group("Alpha"));
  Expense* lunch = savedExpense("Lunch");
  // Anna and Bert take part already, so only the three new members are listed.
  open(lunch);
  auto participants = openParticipants();
  ASSERT_TRUE(participants);
  auto t = participants->tableView();
  std::vector<std::string> sections;
  for (size_t s = 0; s < t->numberOfSections(); ++s) {
    std::string names;
    for (size_t r = 0; r < t->numberOfRowsInSection(s); ++r) {
      auto tm = participants->tripMemberAt(IndexPath(s, r));
      // Each row is written as group:name, with a groupless row shown as "-".
      names += (r ? "," : "") + tm->groupName().value_or("-") + ":" + tm->member()->name().value_or("");
    }
    sections.push_back(names);
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"Alpha:Dora", "beta:Carla", "Gamma:Eve"}));
  ASSERT_TRUE(driver->back());
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

// The menu's Done leaves the participant list for the editor, which then still saves or
// undoes the whole edit, the new participant included.
TEST_F(PayersTest, DoneOfTheParticipantListReturnsToAWorkingEditor) {
  struct Case {
    bool save;
    std::vector<std::string> stored;
  };
  // Save stores Carla as a third participant; Cancel leaves the stored two.
  for (const Case& c : {Case{true, {"Anna", "Bert", "Carla"}}, Case{false, {"Anna", "Bert"}}}) {
    SCOPED_TRACE(c.save ? "Save" : "Cancel");
    // The events are cleared so each case sees only its own outcome.
    list->events.clear();
    TripMember* carla = testsupport::TripBuilder(*context, trip).member("Carla");
    // A fresh Carla and a fresh expense for each case. The names Lunch and Dinner keep the two
    // cases' expenses apart in the store.
    Expense* lunch = savedExpense(c.save ? "Lunch" : "Dinner");
    open(lunch);
    std::shared_ptr<TripMembersFABMenuController> menu;
    auto participants = openParticipants(&menu);
    ASSERT_TRUE(participants && menu);
    ASSERT_TRUE(driver->selectRow(participants->tableView(), rowOf(*participants, carla)));
    // Done on the menu instead of Back, which must still land on an editor able to save or cancel.
    ASSERT_TRUE(driver->tap(menu->doneButton));
    driver->runUntilIdle();
    EXPECT_EQ(driver->topViewController(), editor);
    EXPECT_EQ(participantNames(), (std::vector<std::string>{"Anna", "Bert", "Carla"}));

    ASSERT_TRUE(driver->tap(c.save ? editor->saveButton : editor->cancelButton));
    EXPECT_EQ(list->events, (std::vector<std::string>{c.save ? "save/open" : "cancel/open"}));
    EXPECT_FALSE(editorShown());
    auto again = services->openAgain();
    std::vector<std::string> stored;
    for (auto& e : again->viewContext()->fetch<Expense>(Expense::fetchRequest())) {
      // The store holds the expenses of every case run so far, so only the one of this case's name
      // is read.
      if (e->name() != lunch->name()) continue;
      for (Participant* p : e->participants()) stored.push_back(p->tripMember()->member()->name().value_or(""));
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.stored);
  }
}

// The share editor writes numbers in the user's locale.
TEST_F(PayersTest, TheShareEditorShowsNumbersInTheLocale) {
  // A German locale, whose decimal separator is a comma.
  env.setLocale(foundation::Locale("de_DE"));
  Expense* lunch = savedExpense("Lunch");
  // Only the first participant gets a weight and an amount. The share screen opened is for editor
  // row 0, which may be another participant, so the expectations branch on which one it is.
  Participant* first = lunch->participants()[0];
  first->setWeight(foundation::Decimal::parse("1.5"));
  first->setDirectAmount(foundation::Decimal::parse("12.25"));
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, 0)));
  auto share = std::dynamic_pointer_cast<SetWeightViewController>(driver->topViewController());
  ASSERT_TRUE(share && share->participant.get() == editor->participantsInOrder()[0]);
  EXPECT_EQ(share->participationWeight->text(), share->participant.get() == first ? "1,5" : "1");
  EXPECT_EQ(share->directAmountTextField->text(), share->participant.get() == first ? "12,25" : "");
  ASSERT_TRUE(driver->back());
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

// The error icon of a refused share explains it; a currency picked for a direct share
// closes the picker and shows on the share editor.
TEST_F(PayersTest, TheShareEditorsIconAlertAndCurrencyPick) {
  uikit::UIStoryboard::registerScene("Expense", "CurrencyPicker",
                                     [] { return std::make_shared<TripFilteredCurrenciesViewController>(); });
  uikit::UIStoryboard::registerSegue("Expense", "SetWeight", SetWeightViewController::kSegueSetCurrency,
                                     uikit::UIStoryboardSegueKind::Push, "CurrencyPicker");
  Expense* lunch = savedExpense("Lunch");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, 0)));
  auto share = std::dynamic_pointer_cast<SetWeightViewController>(driver->topViewController());
  ASSERT_TRUE(share);

  // An empty weight makes Back stay and shows the error icon.
  ASSERT_TRUE(retype(share->participationWeight, ""));
  ASSERT_TRUE(driver->back());
  ASSERT_EQ(driver->topViewController(), share);
  ASSERT_TRUE(share->participationWeight->leftView());
  // Tapping the error icon opens the explanation.
  ASSERT_TRUE(driver->tap(share->participationWeight->leftView()));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_VALIDATION_ERROR_TITLE");
  EXPECT_EQ(driver->alert()->message(), "EXPENSES_VALIDATION_COEF_ZERO");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  EXPECT_EQ(driver->topViewController(), share);

  ASSERT_TRUE(driver->toggleSwitch(share->participationModeSwitch));
  // In direct mode, row 1 of section 1 opens the currency picker.
  ASSERT_TRUE(driver->selectRow(share->tableView(), IndexPath(1, 1)));
  auto picker = std::dynamic_pointer_cast<TripFilteredCurrenciesViewController>(driver->topViewController());
  ASSERT_TRUE(picker);
  picker->tableView()->layoutIfNeeded();
  std::optional<IndexPath> usdRow;
  auto pt = picker->tableView();
  for (size_t s = 0; s < pt->numberOfSections(); ++s) {
    for (size_t r = 0; r < pt->numberOfRowsInSection(s); ++r) {
      // USD's row is found by object identity, so the picker's order is not assumed.
      if (picker->fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{s, r}).get() == usd) usdRow = IndexPath(s, r);
    }
  }
  ASSERT_TRUE(usdRow);
  ASSERT_TRUE(driver->selectRow(pt, *usdRow));
  // Selecting a currency pops the picker itself, with no Back needed.
  EXPECT_EQ(driver->topViewController(), share) << "the picker is popped";
  EXPECT_EQ(share->participant->directCurrency(), usd);
  EXPECT_EQ(share->directCurrencyLabel->text, "USD");
  // A valid direct amount so Back can leave the share screen.
  ASSERT_TRUE(retype(share->directAmountTextField, "5"));
  ASSERT_TRUE(driver->back());
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

// The insert control of either add row opens that row's flow, as a tap on it does.
TEST_F(PayersTest, InsertOnAnAddRowOpensItsFlow) {
  open(nullptr);
  // For a new expense row 0 of the payer section is the add row.
  ASSERT_TRUE(driver->commitInsert(table(), IndexPath(Editor::kPayersSection, 0)));
  auto flow = std::dynamic_pointer_cast<PayersNavigationController>(editor->presentedViewController());
  ASSERT_TRUE(flow) << "the add-payer flow";
  auto payers = uikit::findController<AddPayerViewController>(flow);
  ASSERT_TRUE(payers);
  // The add-payer list's own cancel closes the whole flow.
  payers->cancel();
  driver->runUntilIdle();
  EXPECT_FALSE(editor->presentedViewController());

  // After Bert is removed, the participants' add row is row 1.
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(Editor::kParticipantsSection, 1)));
  ASSERT_TRUE(driver->commitInsert(table(), IndexPath(Editor::kParticipantsSection, 1)));
  auto participants = uikit::findController<SelectParticipantsViewController>(driver->topViewController());
  ASSERT_TRUE(participants) << "the participant list is pushed";
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), editor);
  ASSERT_TRUE(driver->tap(editor->cancelButton));
}

}  // namespace
}  // namespace tallify::testing
