/*
 * Tests that load a currency list from XML into a fresh in-memory context, capture what the loader
 * prints to standard output, and compare the stored currencies, keyed by code, with what each case
 * expects. Each test gets its own temporary app home, and currencies.xml is rewritten there before
 * every load. Further tests reload into an already seeded context, load from no path or a missing
 * file, and seed expense types and look them up by code.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "model/Currency.h"
#include "model/CurrencyXmlParser.h"
#include "model/ExpenseType.h"
#include "platform/console/Console.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TemporaryAppHome.h"

namespace tallify::test {
namespace {

// Builds one ISO_CURRENCY element with only a name and an alphabetic code, with no whitespace and
// no numeric code, so the cases can join entries end to end.
std::string entry(const std::string& name, const std::string& code) {
  return "<ISO_CURRENCY><CURRENCY>" + name + "</CURRENCY><ALPHABETIC_CODE>" + code + "</ALPHABETIC_CODE></ISO_CURRENCY>";
}

class SeedingTest : public ::testing::Test {
 protected:
  testsupport::ScopedTemporaryAppHome home;
  std::shared_ptr<coredata::ManagedObjectContext> context = memoryContext();

  // Writes to the same file path every time, so each call replaces the list the previous case
  // wrote.
  std::filesystem::path write(const std::string& xml) {
    auto path = home.root() / "currencies.xml";
    std::ofstream(path) << xml;
    return path;
  }
  // code -> name of every live Currency in the context.
  std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> out;
    // A currency with no code or no name appears as "?". Two currencies with the same code
    // collapse into one key, so the map's size counts distinct codes rather than rows.
    for (auto& c : context->fetch<Currency>(Currency::fetchRequest())) {
      out[c->shortName().value_or("?")] = c->name().value_or("?");
    }
    return out;
  }
};

TEST_F(SeedingTest, ReadsTheCurrencyListAsTheFixturesSay) {
  std::string many = "<ISO_CCY_CODES>";
  for (int i = 0; i < 178; ++i) {
    // Letters come from i/26 and i%26, plus a final 'X'. For example, i=27 gives "BBX" and i=177
    // gives "GVX", so all 178 codes are distinct.
    std::string code = {char('A' + i / 26 % 26), char('A' + i % 26), 'X'};
    many += entry("Currency " + std::to_string(i), code);
  }
  many += "</ISO_CCY_CODES>";
  struct Case {
    const char* what;
    std::string xml;
    std::map<std::string, std::string> expected;
    std::string console;
  };
  std::vector<Case> cases = {
      {"one code in three entries",
       "<ISO_CCY_CODES>" + entry("Euro", "EUR") + entry("Euro (Austria)", "EUR") + entry("Euro (Italy)", "EUR") +
           "</ISO_CCY_CODES>",
       {{"EUR", "Euro"}},
       "No errors - currencies count : 1\n"},
      {"white space around texts and text in pieces",
       "<?xml version=\"1.0\"?>\n<ISO_CCY_CODES>\n  <ISO_CURRENCY>\n    <CURRENCY>\n      Pound &amp; Sterling\n"
       "    </CURRENCY>\n    <ALPHABETIC_CODE> GBP\t</ALPHABETIC_CODE>\n    <NUMERIC_CODE>826</NUMERIC_CODE>\n"
       "  </ISO_CURRENCY>\n</ISO_CCY_CODES>\n",
       {{"GBP", "Pound & Sterling"}},
       "No errors - currencies count : 1\n"},
      {"empty or missing code",
       "<ISO_CCY_CODES>" + entry("Nothing", "  ") + "<ISO_CURRENCY><CURRENCY>No code</CURRENCY></ISO_CURRENCY>" +
           entry("Yen", "JPY") + "</ISO_CCY_CODES>",
       {{"JPY", "Yen"}},
       "No errors - currencies count : 1\n"},
      {"an entry without a name keeps the empty name",
       "<ISO_CCY_CODES><ISO_CURRENCY><ALPHABETIC_CODE>XXX</ALPHABETIC_CODE></ISO_CURRENCY></ISO_CCY_CODES>",
       {{"XXX", ""}},
       "No errors - currencies count : 1\n"},
      {"178 distinct codes", many, {}, "No errors - currencies count : 178\n"},
      {"malformed: what came before the error stays in the context",
       "<ISO_CCY_CODES>" + entry("Euro", "EUR") + "<ISO_CURRENCY><CURRENCY>Broken</CURRENCY></ISO_CCY_CODES>",
       {{"EUR", "Euro"}, {"?", "Broken"}},
       "Error parsing document!\n"},
  };
  for (const auto& c : cases) {
    // A fresh context for each case, so no case sees currencies stored by an earlier one.
    context = memoryContext();
    console::ScopedCapture out(console::Channel::StandardOutput);
    auto result = CurrencyXmlParser::loadCurrencies(write(c.xml), context.get());
    EXPECT_EQ(out.text(), c.console) << c.what;
    // A result is expected exactly when the loader printed its success line; on the malformed case
    // it returns nothing even though entries were stored.
    EXPECT_EQ(result.has_value(), c.console.starts_with("No errors")) << c.what;
    // An empty expected map marks the 178-code case, which is checked only by the number of stored
    // codes.
    if (c.expected.empty()) {
      EXPECT_EQ(stored().size(), 178u) << c.what;
    } else {
      EXPECT_EQ(stored(), c.expected) << c.what;
      if (result) {
        EXPECT_EQ(result->size(), c.expected.size()) << c.what;
      }
    }
  }
}

TEST_F(SeedingTest, ReadingIntoASeededContextAddsNothing) {
  console::ScopedCapture out(console::Channel::StandardOutput);
  auto path = write("<ISO_CCY_CODES>" + entry("Euro", "EUR") + entry("Dollar", "USD") + "</ISO_CCY_CODES>");
  ASSERT_TRUE(CurrencyXmlParser::loadCurrencies(path, context.get()));
  // Loading the same file a second time still answers both currencies, and the stored map
  // afterwards holds each code once.
  auto again = CurrencyXmlParser::loadCurrencies(path, context.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"EUR", "Euro"}, {"USD", "Dollar"}}));
}

TEST_F(SeedingTest, NoFileNoCurrencies) {
  console::ScopedCapture out(console::Channel::StandardOutput);
  // Neither an absent path nor a file that does not exist prints anything or stores a currency.
  EXPECT_FALSE(CurrencyXmlParser::loadCurrencies(std::nullopt, context.get()));
  EXPECT_FALSE(CurrencyXmlParser::loadCurrencies(home.root() / "missing.xml", context.get()));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(stored().empty());
}

TEST_F(SeedingTest, ExpenseTypesAreFoundOnlyWhenExactlyOneMatches) {
  auto* c = context.get();
  // Without a context, a lookup by code answers null instead of fetching.
  EXPECT_EQ(ExpenseType::getByCode(0, nullptr), nullptr);
  ExpenseType::preloadTypes(c);
  ExpenseType::preloadTypes(c);  // a second seeding creates nothing
  // Exactly two types exist after two seedings: codes 0 and 1.
  ASSERT_EQ(c->countForFetchRequest(ExpenseType::fetchRequest()), 2u);
  auto ordinary = ExpenseType::getDefaultExpenseType(c);
  auto transfer = ExpenseType::getDebtTransferExpenseType(c);
  ASSERT_TRUE(ordinary && transfer);
  EXPECT_LT(ordinary->objectID(), transfer->objectID());  // code 0 first
  EXPECT_EQ(ordinary->name(), "default");
  EXPECT_EQ(ordinary->imagePath(), "icon_expense.png");
  EXPECT_EQ(transfer->name(), "debt_transfer");
  EXPECT_EQ(transfer->imagePath(), "icon_transfer");
  EXPECT_EQ(ExpenseType::getByCode(2, c), nullptr);
  // A store doubled by an older, unguarded seeding answers nothing for the doubled code.
  ExpenseType::initWithName("default", "icon_expense.png", 0, c);
  EXPECT_EQ(ExpenseType::getByCode(0, c), nullptr);
  EXPECT_EQ(ExpenseType::getByCode(1, c), transfer);
  // Creating a type with no context answers null.
  EXPECT_EQ(ExpenseType::initWithName("x", "y", 5, nullptr), nullptr);
}

}  // namespace
}  // namespace tallify::test
