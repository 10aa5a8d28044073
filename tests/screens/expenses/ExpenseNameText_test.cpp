// The name of an expense as the lists show it: a repayment still named by the transfer format
// says which of its parts are the parties' names; every other name is a name alone.

#include "screens/expenses/ExpenseNameText.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "tests/support/ReportTestSupport.h"

namespace tallify {
namespace {

// The parts of `text` as one string: words as they are, names in brackets.
std::string marked(const foundation::NamedText& text) {
  std::string out;
  const auto parts = text.parts();
  for (size_t i = 0; i < parts.size(); ++i) out += i % 2 ? "[" + std::string(parts[i]) + "]" : std::string(parts[i]);
  return out;
}

TEST(ExpenseNameTextTest, ARepaymentNamedByTheFormatSaysWhereItsPartiesNamesAre) {
  testsupport::ReportEnvironment report;
  report.env.setStringTable(std::make_shared<foundation::StringTable>(
      std::map<std::string, std::string, std::less<>>{{"EXPENSE_TRANSFER_TITLE", "%@ paid %@"}}));
  const std::string muhammad = "\u0645\u062d\u0645\u062f \u0627\u0644\u0643\u0628\u064a\u0631";
  testsupport::TripBuilder t(*report.context, "Doha", "EUR");
  Group* family = t.group("Family");
  TripMember* payer = t.member(muhammad);
  TripMember* ann = t.member("Ann", "1", family);
  auto repayment = [&](TripMember* from, TripMember* to, const std::string& name) {
    Expense* e = t.expense({{from, "10"}}, {{to}}, ExpenseType::kDebtTransferCode);
    e->setName(name);
    return e;
  };
  struct Case {
    const char* what;
    Expense* expense;
    std::string expected;  // names in brackets
  };
  Expense* dinner = t.expense({{payer, "30"}}, {{payer}, {ann}});
  dinner->setName(muhammad + " paid Ann");
  Expense* twoPayers = t.expense({{payer, "10"}, {ann, "10"}}, {{ann}}, ExpenseType::kDebtTransferCode);
  twoPayers->setName(muhammad + " paid Ann");
  for (const Case& c : std::vector<Case>{
           {"booked from a suggestion", repayment(payer, ann, muhammad + " paid Ann"), "[" + muhammad + "] paid [Ann]"},
           {"a group's, paid by one of its members", repayment(ann, payer, "Family paid " + muhammad),
            "[Family] paid [" + muhammad + "]"},
           {"renamed since", repayment(payer, ann, "Paid back"), "[Paid back]"},
           {"named for other parties", repayment(payer, ann, "Bob paid Ann"), "[Bob paid Ann]"},
           {"an ordinary expense", dinner, "[" + muhammad + " paid Ann]"},
           {"a repayment of two payers", twoPayers, "[" + muhammad + " paid Ann]"},
       }) {
    const auto text = expenseNameText(c.expense);
    EXPECT_EQ(marked(text), c.expected) << c.what;
    EXPECT_EQ(text.text(), c.expense->name().value_or("")) << c.what;
  }
  EXPECT_EQ(expenseNameText(nullptr).text(), "");
}

}  // namespace
}  // namespace tallify
