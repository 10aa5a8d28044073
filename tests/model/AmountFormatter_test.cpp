/*
 * Checks both amount formatters against a table of locale, amount and expected text, then the null
 * cases. Each case sets the process-wide current locale, and the fixture's tear-down puts it back.
 */
#include <gtest/gtest.h>

#include "model/AmountFormatter.h"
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
  // Rounding is half away from zero at two places, so 12.345 gives 12.35 and -0.005 gives -0.01.
  // Trailing zeros are dropped, no grouping separator is added, and a result that rounds to zero
  // loses its minus sign.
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
  // An absent amount with a currency still prints the space before the code.
  EXPECT_EQ(AmountFormatter::formatAmount(std::nullopt, t.main()), " EUR");
}

}  // namespace
}  // namespace tallify::test
