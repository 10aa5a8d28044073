#include <gtest/gtest.h>

#include <algorithm>

#include "model/Currency.h"
#include "model/Member.h"
#include "model/TripMember.h"
#include "screens/expenses/AddPayerViewController.h"
#include "screens/expenses/PayerDetailsViewController.h"
#include "screens/expenses/PayersNavigationController.h"
#include "screens/expenses/SelectParticipantsViewController.h"
#include "screens/expenses/SetWeightViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "platform/material/Color.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;
using Editor = ExpenseDetailsController;

// The expense editor with the payer, participant and share screens registered as the
// application registers them.
class PayersTest : public ExpenseEditorTest {
 protected:
  void SetUp() override {
    ExpenseEditorTest::SetUp();
    using uikit::UIStoryboard;
    using Kind = uikit::UIStoryboardSegueKind;
    UIStoryboard::registerScene("Expense", "AddPayers", [] { return std::make_shared<AddPayerViewController>(); });
    UIStoryboard::registerScene("Expense", "PayerDetails", [] { return std::make_shared<PayerDetailsViewController>(); });
    UIStoryboard::registerScene("Expense", "SelectParticipantsController",
                                [] { return std::make_shared<SelectParticipantsViewController>(); });
    UIStoryboard::registerScene("Expense", "SetWeight", [] { return std::make_shared<SetWeightViewController>(); });
    UIStoryboard::registerSegue("Expense", "AddPayers", "setPayerDetails", Kind::Push, "PayerDetails");
    UIStoryboard::registerSegue("Expense", "ExpenseDetails", "setPayerDetails", Kind::Push, "PayerDetails");
    UIStoryboard::registerSegue("Expense", "ExpenseDetails", "setWeight", Kind::Push, "SetWeight");
  }

  // Replaces the whole text of `field` as the user would.
  bool retype(const std::shared_ptr<uikit::UITextField>& field, const std::string& text) {
    return bool(driver->replace(field, uikit::TextRange{0, field->text().size()}, text));
  }

  // The row of `tripMember` in a trip-member list.
  static IndexPath rowOf(SelectTripMembersViewController& list, TripMember* tripMember) {
    auto table = list.tableView();
    for (size_t s = 0; s < table->numberOfSections(); ++s) {
      for (size_t r = 0; r < table->numberOfRowsInSection(s); ++r) {
        if (list.tripMemberAt(IndexPath(s, r)).get() == tripMember) return IndexPath(s, r);
      }
    }
    ADD_FAILURE() << "no row";
    return IndexPath(0, 0);
  }

  // Opens the add-payer flow from the editor's add row and picks `who`.
  std::shared_ptr<PayerDetailsViewController> pickPayer(TripMember* who) {
    const size_t addRow = editor->payersInOrder().size();
    EXPECT_TRUE(driver->selectRow(table(), IndexPath(Editor::kPayersSection, addRow)));
    auto flow = std::dynamic_pointer_cast<PayersNavigationController>(editor->presentedViewController());
    if (!flow) return nullptr;
    auto list = uikit::findController<AddPayerViewController>(flow);
    if (!list) return nullptr;
    list->tableView()->layoutIfNeeded();
    EXPECT_TRUE(driver->selectRow(list->tableView(), rowOf(*list, who)));
    return std::dynamic_pointer_cast<PayerDetailsViewController>(flow->topViewController());
  }
};

TEST_F(PayersTest, ANewExpenseGetsAPayerParticipantsAndIsReadBackAfterSave) {
  open(nullptr);
  ASSERT_TRUE(driver->type(editor->expenseNameTextField, "Dinner"));
  // Bert leaves the expense and comes back through the participant list.
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(Editor::kParticipantsSection, 1)));
  ASSERT_EQ(editor->participantsInOrder().size(), 1u);

  auto details = pickPayer(anna);
  ASSERT_TRUE(details);
  EXPECT_EQ(details->amountField->text(), "") << "a new payer starts empty";
  EXPECT_EQ(details->currencyButtons.size(), 2u) << "EUR and USD";
  ASSERT_TRUE(driver->tap(details->currencyButtons[1]));
  ASSERT_TRUE(driver->type(details->amountField, "12.5"));
  ASSERT_TRUE(driver->tap(details->saveButton)) << "OK while the field is still being edited";
  EXPECT_FALSE(editor->presentedViewController()) << "the flow is closed";
  ASSERT_EQ(editor->payersInOrder().size(), 1u);
  EXPECT_EQ(table()->numberOfRowsInSection(Editor::kPayersSection), 2u) << "the editor shows the payer";

  const size_t addParticipants = editor->participantsInOrder().size();
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, addParticipants)));
  auto participants = uikit::findController<SelectParticipantsViewController>(driver->topViewController());
  ASSERT_TRUE(participants);
  participants->tableView()->layoutIfNeeded();
  ASSERT_EQ(participants->fetchedResultsController()->fetchedObjects().size(), 1u) << "only Bert is left to add";
  ASSERT_TRUE(driver->selectRow(participants->tableView(), rowOf(*participants, bert)));
  ASSERT_TRUE(driver->back());
  ASSERT_EQ(editor->participantsInOrder().size(), 2u);

  ASSERT_TRUE(driver->tap(editor->saveButton));
  ASSERT_EQ(list->events, (std::vector<std::string>{"save/open"}));

  auto again = services->openAgain();
  auto expenses = again->viewContext()->fetch<Expense>(Expense::fetchRequest());
  ASSERT_EQ(expenses.size(), 1u);
  Expense* stored = expenses[0].get();
  EXPECT_EQ(stored->name(), "Dinner");
  ASSERT_EQ(stored->payers().size(), 1u);
  Payer* payer = *stored->payers().begin();
  EXPECT_EQ(payer->amount(), foundation::Decimal::parse("12.5"));
  ASSERT_TRUE(payer->currency());
  EXPECT_EQ(payer->currency()->shortName(), "USD");
  EXPECT_EQ(payer->tripMember()->member()->name(), "Anna");
  std::vector<std::string> names;
  for (Participant* p : stored->participants()) {
    names.push_back(p->tripMember()->member()->name().value_or(""));
    EXPECT_FALSE(p->direct());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Bert"}));
}

// Up to five trip currencies are buttons side by side, the chosen one (the main currency
// for a new payer) orange and underlined; more are one chooser opening the picker.
TEST_F(PayersTest, TheCurrencyButtonsFollowTheNumberOfTripCurrencies) {
  uikit::UIStoryboard::registerScene("Expense", "CurrencyPicker",
                                     [] { return std::make_shared<TripFilteredCurrenciesViewController>(); });
  uikit::UIStoryboard::registerSegue("Expense", "PayerDetails", PayerDetailsViewController::kSegueSetCurrency,
                                     uikit::UIStoryboardSegueKind::Push, "CurrencyPicker");
  testsupport::TripBuilder more(*context, trip);
  struct Case {
    const char* added;  // a currency the trip gains before the case
    size_t buttons;
  };
  for (const Case& c : std::vector<Case>{{"GBP", 3}, {"CHF", 4}, {"JPY", 5}, {"SEK", 0}}) {
    SCOPED_TRACE(c.added);
    more.rate(more.currency(c.added), "2");
    open(nullptr);
    auto details = pickPayer(anna);
    ASSERT_TRUE(details);
    ASSERT_EQ(details->currencyButtons.size(), c.buttons);
    for (size_t i = 0; i < c.buttons; ++i) {
      const auto& button = details->currencyButtons[i];
      const bool main = button->titleForState(uikit::UIControlState::Normal) == "EUR";
      EXPECT_EQ(button->constraints.width, 50);
      EXPECT_EQ(button->isTitleUnderlined, main);
      EXPECT_EQ(button->titleColorForState(uikit::UIControlState::Normal),
                main ? material::Color::orange.base : material::Color::teal.base);
    }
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
  ASSERT_TRUE(driver->selectRow(list->tableView(), rowOf(*list, bert)));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(editor->participantsInOrder().size(), 1u) << "checked and unchecked";

  list = openList();
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->tableView()->backgroundView());
  ASSERT_TRUE(driver->selectRow(list->tableView(), rowOf(*list, bert)));
  ASSERT_TRUE(driver->back());
  ASSERT_EQ(editor->participantsInOrder().size(), 2u);

  list = openList();
  ASSERT_TRUE(list);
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
  for (const char* text : {"", "0", "abc", "-3"}) {
    ASSERT_TRUE(retype(details->amountField, text));
    ASSERT_TRUE(driver->tap(details->saveButton));
    EXPECT_TRUE(details->amountField->isErrorRevealed) << text;
    EXPECT_TRUE(editor->presentedViewController()) << "the flow stays for " << text;
  }
  ASSERT_TRUE(driver->tap(details->cancelButton));
  EXPECT_FALSE(editor->presentedViewController());
  EXPECT_TRUE(editor->expense->payers().empty());
}

TEST_F(PayersTest, AnExistingPayerChangesInPlaceAndBackIsRefusedWhileInvalid) {
  Expense* lunch = savedExpense("Lunch", "30");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kPayersSection, 0)));
  auto details = std::dynamic_pointer_cast<PayerDetailsViewController>(driver->topViewController());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->amountField->text(), "30");
  EXPECT_TRUE(details->navigationItem()->rightViews.empty()) << "no OK for an existing payer";
  ASSERT_EQ(details->currencyButtons.size(), 2u);
  EXPECT_TRUE(details->currencyButtons[0]->isTitleUnderlined);
  ASSERT_TRUE(driver->tap(details->currencyButtons[1]));
  EXPECT_FALSE(details->currencyButtons[0]->isTitleUnderlined);
  EXPECT_TRUE(details->currencyButtons[1]->isTitleUnderlined);
  Payer* payer = editor->payersInOrder()[0];
  EXPECT_EQ(payer->currency(), usd) << "changed at once";

  ASSERT_TRUE(retype(details->amountField, "0"));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), details) << "back is refused";
  EXPECT_EQ(payer->amount(), foundation::Decimal(30)) << "keeps its amount";
  ASSERT_TRUE(retype(details->amountField, "44"));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), editor);
  EXPECT_EQ(payer->amount(), foundation::Decimal(44));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  EXPECT_EQ(payer->amount(), foundation::Decimal(30)) << "Cancel undoes it";
}

TEST_F(PayersTest, TheShareEditorStoresWeightAndModeAndRefusesAnEmptyWeight) {
  Expense* lunch = savedExpense("Lunch", "30");
  open(lunch);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(Editor::kParticipantsSection, 0)));
  auto share = std::dynamic_pointer_cast<SetWeightViewController>(driver->topViewController());
  ASSERT_TRUE(share && share->participant);
  auto rows = [&] {
    auto t = share->tableView();
    return std::vector<size_t>{t->numberOfRowsInSection(0), t->numberOfRowsInSection(1), t->numberOfRowsInSection(2)};
  };
  EXPECT_EQ(rows(), (std::vector<size_t>{1, 0, 1}));
  ASSERT_TRUE(retype(share->participationWeight, "2,5"));
  ASSERT_TRUE(driver->endEditing());
  EXPECT_EQ(share->participant->weight(), foundation::Decimal::parse("2.5"));

  ASSERT_TRUE(driver->toggleSwitch(share->participationModeSwitch));
  EXPECT_TRUE(share->participant->direct());
  EXPECT_EQ(rows(), (std::vector<size_t>{1, 2, 0}));
  EXPECT_EQ(share->directAmountTextField->text(), "");
  ASSERT_TRUE(driver->toggleSwitch(share->participationModeSwitch));
  EXPECT_FALSE(share->participant->direct());

  ASSERT_TRUE(retype(share->participationWeight, ""));
  ASSERT_TRUE(driver->endEditing());
  EXPECT_EQ(share->participant->weight(), foundation::Decimal::one()) << "an empty weight stores 1";
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(driver->topViewController(), share) << "but the screen cannot be left";
  EXPECT_TRUE(share->participationWeight->leftView()) << "the error icon";
  ASSERT_TRUE(retype(share->participationWeight, "3"));
  ASSERT_TRUE(driver->back());
  EXPECT_NE(driver->topViewController(), share);
  EXPECT_EQ(share->participant->weight(), foundation::Decimal(3));
}

}  // namespace
}  // namespace tallify::testing
