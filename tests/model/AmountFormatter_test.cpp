#include <gtest/gtest.h>

#include "model/AmountFormatter.h"
#include "model/ParseDecimal.h"
#include "platform/foundation/Locale.h"
#include "tests/model/MoneyTestSupport.h"

namespace tallify::test {
namespace {

class AmountFormatterTest : public ::testing::Test {
 protected:
  void TearDown() override { foundation::Locale::resetCurrent(); }
  MoneyTrip t;
};

TEST_F(AmountFormatterTest, RoundsPlainAndPrintsInTheCurrentLocale) {
  struct Case {
    const char* locale;
    const char* amount;
    bool fourPlaces;
    const char* text;
  };
  for (const Case& c : {Case{"en_US", "12.345", false, "12.35 EUR"}, Case{"en_US", "-0.005", false, "-0.01 EUR"},
                        Case{"en_US", "10.00", false, "10 EUR"}, Case{"en_US", "-0.004", false, "0 EUR"},
                        Case{"en_US", "1234567.5", false, "1234567.5 EUR"},
                        Case{"de_DE", "12.345", false, "12,35 EUR"}, Case{"de_DE", "-1.5", false, "-1,5 EUR"},
                        Case{"en_US", "1.23456", true, "1.2346 EUR"}, Case{"de_DE", "0.81000", true, "0,81 EUR"}}) {
    foundation::Locale::setCurrent(foundation::Locale(c.locale));
    auto text = c.fourPlaces ? AmountFormatter::formatAmountFourDecimals(dec(c.amount), t.main())
                             : AmountFormatter::formatAmount(dec(c.amount), t.main());
    EXPECT_EQ(text, c.text) << c.locale << " " << c.amount;
  }
}

TEST_F(AmountFormatterTest, NoCurrencyGivesNoTextAndNoAmountGivesTheCodeAlone) {
  EXPECT_EQ(AmountFormatter::formatAmount(dec("1"), nullptr), std::nullopt);
  EXPECT_EQ(AmountFormatter::formatAmountFourDecimals(std::nullopt, nullptr), std::nullopt);
  EXPECT_EQ(AmountFormatter::formatAmount(std::nullopt, t.main()), " EUR");
}

TEST(ParseDecimalTest, ReadsDotThenCommaExactlyAndAnythingElseAsZero) {
  struct Case {
    const char* text;
    const char* value;
  };
  for (const Case& c : {Case{"3.75", "3.75"}, Case{"3,75", "3.75"}, Case{"12.5", "12.5"}, Case{"12,5", "12.5"},
                        Case{"2,5", "2.5"}, Case{"-4", "-4"}, Case{".5", "0.5"}, Case{"5.", "5"},
                        Case{"0.1", "0.1"}, Case{"1,234", "1.234"},
                        // 38 significant digits survive exactly; a binary float would not.
                        Case{"1234567890123456789.0123456789012345678", "1234567890123456789.0123456789012345678"},
                        Case{"", "0"}, Case{"abc", "0"}, Case{"1.2.3", "0"}, Case{"1.2,3", "0"}, Case{" 5", "0"},
                        Case{"5 ", "0"}, Case{"+5", "0"}, Case{"1e3", "0"}, Case{"NaN", "0"}, Case{"Inf", "0"},
                        Case{"-", "0"}, Case{".", "0"}, Case{"1,000.5", "0"}}) {
    foundation::Decimal value = parseDecimal(c.text);
    EXPECT_FALSE(value.isNaN()) << c.text;
    EXPECT_EQ(value, dec(c.value)) << '"' << c.text << '"';
  }
  // Beyond the decimal's range (10^165 and more) it is 0, never an error.
  EXPECT_EQ(parseDecimal(std::string(200, '9')), foundation::Decimal::zero());
  EXPECT_EQ(parseDecimal("0." + std::string(200, '0') + "1"), foundation::Decimal::zero());
}

}  // namespace
}  // namespace tallify::test
