#include <gtest/gtest.h>

#include "model/Expense.h"
#include "model/TripMember.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseDetailsService.h"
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

  // Opens the editor on `expense` (nullptr: a new one) as the per-trip screen does, types
  // `name` into its name field, and ends the program with the editor still open.
  void terminateWhileEditing(Expense* expense, const std::string& name) {
    ASSERT_TRUE(event([&] {
      ExpenseDetailsService::presentExpenseEditor(*tripList(), trip, expense);
      return uikit::Driver::Result::ok();
    }));
    driver->runUntilIdle();
    auto editor = top<ExpenseDetailsController>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(retype(editor->expenseNameTextField, name));
    application->terminate();
  }
  // "name N payer(s)" of each expense the store holds now.
  std::vector<std::string> storedExpenses() {
    std::vector<std::string> out;
    foundation::Error error;
    auto again = TallifyContainer::open(foundation::AppHome::current(), &error);
    EXPECT_TRUE(again) << error.description();
    if (!again) return out;
    for (auto& e : again->viewContext()->fetch<Expense>(Expense::fetchRequest())) {
      out.push_back(e->name().value_or("?") + " " + std::to_string(e->payers().size()) + " payer(s)");
    }
    return out;
  }
};

TEST_F(TerminationTest, ANewExpenseInItsEditorIsNotStored) {
  terminateWhileEditing(nullptr, "Dinner");
  EXPECT_EQ(storedExpenses(), std::vector<std::string>{"Lunch 1 payer(s)"});
  EXPECT_FALSE(delegate->viewContext()->hasChanges());
}

TEST_F(TerminationTest, AnEditNotSavedIsNotStored) {
  terminateWhileEditing(lunch, "Brunch");
  EXPECT_EQ(storedExpenses(), std::vector<std::string>{"Lunch 1 payer(s)"});
}

}  // namespace
}  // namespace tallify::testing
