#include <gtest/gtest.h>

#include <functional>

#include "model/Expense.h"
#include "model/Payer.h"
#include "model/TripMember.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseDetailsService.h"
#include "screens/expenses/PayerDetailsViewController.h"
#include "tests/app/LaunchedAppTest.h"
#include "tests/support/TripBuilder.h"

namespace tallify::testing {
namespace {

// The program's end (SIGTERM and Ctrl-C end in UIApplication::terminate) while the expense
// editor is open: the final save stores what was saved or left to it, never what no
// editor's checks have accepted.
class TerminationTest : public LaunchedAppTest {
 protected:
  Trip* trip = nullptr;
  Expense* lunch = nullptr;

  void SetUp() override {
    LaunchedAppTest::SetUp();
    testsupport::TripBuilder rome(*delegate->viewContext(), "Rome", "EUR");
    trip = rome.trip;
    TripMember* anna = rome.member("Anna");
    lunch = rome.expense({{anna, "30"}}, {{anna}});
    lunch->setName("Lunch");
    ASSERT_TRUE(delegate->trySaveContext());
  }

  // Opens the editor on `expense` (nullptr: a new one) as the per-trip screen does, makes
  // `edit` in it, and ends the program with the editor still open.
  void terminateWhileEditing(Expense* expense, const std::function<void(ExpenseDetailsController&)>& edit) {
    ASSERT_TRUE(event([&] {
      ExpenseDetailsService::presentExpenseEditor(*tripList(), trip, expense);
      return uikit::Driver::Result::ok();
    }));
    auto editor = top<ExpenseDetailsController>();
    ASSERT_TRUE(editor);
    edit(*editor);
    application->terminate();
  }
  // "name: amounts paid" of each expense the store holds now.
  std::vector<std::string> storedExpenses() {
    std::vector<std::string> out;
    foundation::Error error;
    auto again = TallifyContainer::open(foundation::AppHome::current(), &error);
    EXPECT_TRUE(again) << error.description();
    if (!again) return out;
    for (auto& e : again->viewContext()->fetch<Expense>(Expense::fetchRequest())) {
      std::string line = e->name().value_or("?") + ":";
      for (Payer* payer : e->payers()) line += " " + (payer->amount() ? payer->amount()->description() : "?");
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(TerminationTest, ANewExpenseInItsEditorIsNotStored) {
  terminateWhileEditing(nullptr, [&](ExpenseDetailsController& editor) {
    ASSERT_TRUE(retype(editor.expenseNameTextField, "Dinner"));
  });
  EXPECT_EQ(storedExpenses(), std::vector<std::string>{"Lunch: 30"});
  EXPECT_FALSE(delegate->viewContext()->hasChanges());
}

// The payer editor writes an amount into the expense at once; only the expense editor's
// Save keeps it.
TEST_F(TerminationTest, AnEditNotSavedIsNotStored) {
  terminateWhileEditing(lunch, [&](ExpenseDetailsController& editor) {
    ASSERT_TRUE(event([&] {
      return driver->selectRow(editor.tableView(), IndexPath(ExpenseDetailsController::kPayersSection, 0));
    }));
    auto payer = top<PayerDetailsViewController>();
    ASSERT_TRUE(payer);
    ASSERT_TRUE(retype(payer->amountField, "45"));
    ASSERT_TRUE(event([&] { return driver->back(); }));
    ASSERT_EQ(top<ExpenseDetailsController>().get(), &editor);
    ASSERT_EQ((*lunch->payers().begin())->amount(), foundation::Decimal(45)) << "written into the expense at once";
  });
  EXPECT_EQ(storedExpenses(), std::vector<std::string>{"Lunch: 30"});
}

}  // namespace
}  // namespace tallify::testing
