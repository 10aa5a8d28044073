/*
 * Tests conversion between currencies through a trip's rates, the texts a rate prints, when a rate
 * counts as in use, and the stored default currency. Rates are given against the trip's main
 * currency. An amount in a currency with rate 4 is divided by 4 to reach the main currency, then
 * multiplied by the target's rate to leave it. The general conversion takes a missing rate as 1,
 * while conversion into the main currency values it at zero.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/model/MoneyTestSupport.h"
#include "tests/support/TemporaryAppHome.h"

namespace tallify::test {
namespace {

using foundation::Decimal;

class CurrencyConversionTest : public ::testing::Test {
 protected:
  MoneyTrip t{"EUR"};
};

TEST_F(CurrencyConversionTest, GeneralConversionGoesThroughTheMainCurrency) {
  Currency* four = t.currency("AAA");
  Currency* two = t.currency("BBB");
  Currency* bare = t.currency("CCC");
  Currency* other = t.currency("DDD");
  t.rate(four, dec("4"));
  t.rate(two, dec("2"));
  struct Case {
    const Trip* trip;
    Currency* from;
    Currency* to;
    std::optional<Decimal> amount;
    std::optional<Decimal> result;
  };
  // First case traced: 100 AAA is 100 / 4 = 25 in the main currency, then 25 * 2 = 50 BBB. A null
  // source currency counts as rate 1, so 1 becomes 2.
  for (const Case& c : {Case{t.trip, four, two, dec("100"), dec("50")},
                        Case{t.trip, t.main(), two, dec("100"), dec("200")},
                        Case{t.trip, two, t.main(), dec("100"), dec("50")},
                        Case{t.trip, bare, other, dec("100"), dec("100")},   // no rates: both count as 1
                        Case{t.trip, four, four, dec("100"), dec("100")},
                        Case{t.trip, nullptr, two, dec("1"), dec("2")},
                        Case{nullptr, four, two, dec("100"), dec("100")},    // no trip: every rate is 1
                        Case{t.trip, four, two, std::nullopt, std::nullopt}}) {
    EXPECT_EQ(Currency::convertToAnotherCurrencyFor(c.trip, c.from, c.to, c.amount), c.result);
  }
  // 1/3 of a unit is not rounded.
  t.rate("GGG", "3");
  // The expected value is the exact decimal quotient, not a value cut to cents.
  EXPECT_EQ(Currency::convertToAnotherCurrencyFor(t.trip, t.currency("GGG"), t.main(), dec("1")), dec("1") / dec("3"));
}

TEST_F(CurrencyConversionTest, IntoTheMainCurrencyMatchesCodesAndValuesAMissingRateAtZero) {
  t.rate("AAA", "4");
  Currency* bare = t.currency("CCC");
  // 100 AAA at rate 4 gives 25. CCC has no rate, so here it gives zero rather than passing
  // through.
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(t.trip, t.currency("AAA"), dec("100")), dec("25"));
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(t.trip, bare, dec("100")), Decimal::zero());
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(t.trip, t.currency("AAA"), std::nullopt), std::nullopt);
  // The main currency needs no rate; a second object with the same code counts as it.
  MoneyTrip noRates{"USD"};
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(noRates.trip, noRates.main(), dec("100")), dec("100"));
  // The twin is a separate object with no rate that matches the main currency only by its code.
  auto twin = Currency::initWithContext(noRates.ctx);
  twin->setShortName("USD");
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(noRates.trip, twin.get(), dec("100")), dec("100"));
  // Without a trip only an absent code on both sides passes the amount through.
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(nullptr, bare, dec("100")), Decimal::zero());
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(nullptr, nullptr, dec("100")), dec("100"));
}

TEST_F(CurrencyConversionTest, ZeroNegativeOrAbsentRatesCountAsNoRate) {
  Currency* zero = t.currency("ZZZ");
  Currency* negative = t.currency("NNN");
  Currency* absent = t.currency("XXX");
  t.rate(zero, Decimal::zero());
  t.rate(negative, dec("-2"));
  t.rate(absent, std::nullopt);
  // Each of the three rates is unusable, so rateFor answers one and the general conversion takes 7
  // at par. The conversion into the main currency still answers zero.
  for (Currency* c : {zero, negative, absent}) {
    EXPECT_EQ(Currency::rateFor(t.trip, c), Decimal::one());
    EXPECT_EQ(Currency::convertToAnotherCurrencyFor(t.trip, c, t.main(), dec("7")), dec("7"));
    EXPECT_EQ(Currency::convertToDefaultCurrencyFor(t.trip, c, dec("7")), Decimal::zero());
  }
  // A usable rate met later for the same currency is taken.
  t.rate(zero, dec("5"));
  EXPECT_EQ(Currency::convertToAnotherCurrencyFor(t.trip, zero, t.main(), dec("10")), dec("2"));
  EXPECT_EQ(Currency::convertToDefaultCurrencyFor(t.trip, zero, dec("10")), dec("2"));
}

TEST_F(CurrencyConversionTest, RateTextsInBothDirections) {
  MoneyTrip usd{"USD"};
  CurrencyRate* rate = usd.rate("EUR", "1.23456");
  // The forward text rounds to four places. The backward one is 1 / 1.23456, which rounds to
  // 0.8100 and prints with its trailing zeros dropped.
  EXPECT_EQ(rate->getForwardDescription(), "1 USD = 1.2346 EUR");
  EXPECT_EQ(rate->getBackwardDescription(), "1 EUR = 0.81 USD");
  foundation::Locale::setCurrent(foundation::Locale("de_DE"));
  EXPECT_EQ(usd.rate("GBP", "0.5")->getBackwardDescription(), "1 GBP = 2 USD");
  // 1 / 3 prints to four places with the decimal comma of the current locale.
  EXPECT_EQ(usd.rate("CHF", "3")->getBackwardDescription(), "1 CHF = 0,3333 USD");
  foundation::Locale::resetCurrent();
  for (std::optional<Decimal> unusable : {std::optional<Decimal>(), std::optional(Decimal::zero())}) {
    rate->setRate(unusable);
    EXPECT_EQ(rate->getForwardDescription(), std::nullopt);
    EXPECT_EQ(rate->getBackwardDescription(), std::nullopt);
  }
  rate->setRate(dec("2"));
  // A rate with no target currency prints no forward text, even with a usable rate.
  rate->setToCurrency(nullptr);
  EXPECT_EQ(rate->getForwardDescription(), std::nullopt);
}

TEST_F(CurrencyConversionTest, ARateIsInUseByPayersAndDirectParticipantsOfItsOwnTrip) {
  TripMember* a = t.member("A");
  Currency* usd = t.currency("USD");
  CurrencyRate* rate = t.rate(usd, dec("1.1"));
  EXPECT_FALSE(currencyRateIsInUse(rate));
  // A weighted participant's kept direct currency does not count.
  t.expense({{a, "10"}}, {{a, "1", nullptr, usd}});
  EXPECT_FALSE(currencyRateIsInUse(rate));
  // Nor do rows of another trip.
  auto foreignPayer = Payer::initWithContext(t.ctx);
  auto otherTrip = Trip::initWithContext(t.ctx);
  auto otherExpense = Expense::initWithContext(t.ctx);
  otherExpense->setTrip(otherTrip.get());
  foreignPayer->setExpense(otherExpense.get());
  foreignPayer->setCurrency(usd);
  EXPECT_FALSE(currencyRateIsInUse(rate));

  Expense* direct = t.expense({{a, "10"}}, {{a, "1", "10", usd}});
  EXPECT_TRUE(currencyRateIsInUse(rate));
  t.ctx->deleteObject(direct);
  EXPECT_FALSE(currencyRateIsInUse(rate));
  // A payer paying in the currency is enough on its own. A null rate is never in use.
  t.expense({{a, "10", usd}}, {{a}});
  EXPECT_TRUE(currencyRateIsInUse(rate));
  EXPECT_FALSE(currencyRateIsInUse(nullptr));
}

TEST(DefaultCurrencyTest, StoresTheLocaleCurrencyOnFirstUseAndFindsItByCode) {
  // Gives the test its own app home for its scope, since the defaults below are written and reread
  // from disk.
  testsupport::ScopedTemporaryAppHome home;
  MoneyTrip t{"EUR"};
  Currency* usd = t.currency("USD");
  auto& defaults = foundation::UserDefaults::standard();

  EXPECT_EQ(Currency::defaultCurrency(nullptr), nullptr);
  EXPECT_FALSE(defaults.stringForKey("defaultCurrency")) << "no context: nothing written";

  foundation::Locale::setCurrent(foundation::Locale("de_DE"));
  // With no stored value, the locale's currency code is stored and the currency with that code is
  // found.
  EXPECT_EQ(Currency::defaultCurrency(t.ctx).get(), t.main());
  EXPECT_EQ(defaults.stringForKey("defaultCurrency"), "EUR");
  foundation::Locale::setCurrent(foundation::Locale("en_US"));
  EXPECT_EQ(Currency::defaultCurrency(t.ctx).get(), t.main()) << "a stored value is kept";

  EXPECT_TRUE(Currency::setDefaultCurrency(usd));
  EXPECT_EQ(Currency::defaultCurrency(t.ctx).get(), usd);
  // Dropping the in-memory copies makes the next read come from disk.
  foundation::UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(defaults.stringForKey("defaultCurrency"), "USD") << "synchronized to disk";

  // Clearing removes the stored key. The read after that, under a locale with no currency, still
  // answers the USD currency.
  EXPECT_TRUE(Currency::setDefaultCurrency(nullptr));
  EXPECT_FALSE(defaults.stringForKey("defaultCurrency"));
  foundation::Locale::setCurrent(foundation::Locale("fr"));  // no region, no currency
  EXPECT_EQ(Currency::defaultCurrency(t.ctx).get(), usd);
  EXPECT_TRUE(Currency::setDefaultCurrency(t.currency("JPY")));
  t.ctx->deleteObject(t.currency("JPY"));
  EXPECT_EQ(Currency::defaultCurrency(t.ctx), nullptr) << "a code with no Currency gives nothing";
  foundation::Locale::resetCurrent();
}

}  // namespace
}  // namespace tallify::test
