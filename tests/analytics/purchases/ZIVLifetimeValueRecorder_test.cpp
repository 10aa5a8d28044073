/*
 * Drives the lifetime-value recorder against a test database opened in SetUp, then reads the
 * stored user properties back to check the running totals. The fixture builds events carrying a
 * currency and a value, records them, and gathers every int64 property into a name-to-value map,
 * so each expectation compares the whole set of totals at once. The tests cover per-currency sums
 * and refunds, refusal at the int64 limit, eviction when a new currency arrives, a failing
 * database, and the conversion of doubles and integers to micros.
 */
#include "analytics/purchases/ZIVLifetimeValueRecorder.h"

#include <gtest/gtest.h>

#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

class LifetimeValueTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    open();
  }

  std::shared_ptr<ZIVEvent> event(const std::string& name, ZIVObject currency, ZIVObject value) {
    // Names starting with an underscore get the "auto" origin and all others "app", so "_iap"
    // steps go through the automatically logged path.
    auto made = ZIVEvent::initWithOrigin(name.starts_with("_") ? "auto" : "app", false, name, now(), 0,
                                         ZIVObjectParameters{{"currency", std::move(currency)}, {"value", std::move(value)}});
    EXPECT_TRUE(made) << name;
    return made;
  }
  bool record(const std::shared_ptr<ZIVEvent>& made) {
    return ZIVLifetimeValueRecorder::recordLifetimeValueToDatabase(*database_, *made);
  }
  // name -> value of every "_ltv_" property and "altv_EUR".
  std::map<std::string, int64_t> totals() {
    foundation::Error error;
    auto all = database_->userAttributesIncludingInternal(true, &error);
    EXPECT_TRUE(all);
    std::map<std::string, int64_t> out;
    for (const auto& property : *all) {
      // Only int64 values are kept, so a property holding any other type never shows up in the
      // expected maps.
      if (property->value() && property->value()->isInt64()) out[property->name()] = property->value()->int64Value();
    }
    return out;
  }
  void setTotal(const std::string& name, int64_t value) {
    foundation::Error error;
    // Writes the property straight to the database, bypassing the recorder, so a test can seed a
    // total or an unrelated property first.
    auto property = ZIVUserAttribute::initWithOrigin("auto", name, ZIVValue::initWithInt64(value), now());
    ASSERT_TRUE(database_->updateUserAttribute(property, &error));
  }
};

TEST_F(LifetimeValueTest, PurchasesAndRefundsMoveTheTotalPerCurrency) {
  struct Step {
    const char* name;
    ZIVObject currency;
    ZIVObject value;
    bool result;
    std::map<std::string, int64_t> totals;
  };
  // Steps share one database, so each map is the running state. 9.99 USD adds 9990000, and the 2.5
  // refund subtracts 2500000, leaving 7490000. The "_iap" integer 990000 is added as micros,
  // giving 8480000, while an app event's integer counts as whole units (EUR 3 adds 3000000).
  // Lowercase "usd" lands in "_ltv_USD". Two- and four-letter codes, a string value and
  // "page_view" leave the totals alone yet return true. Only out-of-range amounts return false.
  const Step steps[] = {
      {"purchase", S("usd"), D(9.99), true, {{"_ltv_USD", 9990000}}},
      {"refund", S("USD"), D(2.5), true, {{"_ltv_USD", 7490000}}},
      {"_iap", S("USD"), I(990000), true, {{"_ltv_USD", 8480000}}},
      {"ecommerce_purchase", S("EUR"), D(0.5000005), true, {{"_ltv_EUR", 500001}, {"_ltv_USD", 8480000}}},
      {"purchase", S("EUR"), D(1.0000025), true, {{"_ltv_EUR", 1500004}, {"_ltv_USD", 8480000}}},
      {"purchase", S("EUR"), I(3), true, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
      {"purchase", S("US"), D(1), true, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
      {"purchase", S("USDX"), D(1), true, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
      {"purchase", S("USD"), S("9.99"), true, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
      {"purchase", S("USD"), D(1e13), false, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
      {"refund", S("USD"), D(-9.3e12), false, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
      {"_iap", S("USD"), D(1e19), false, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
      {"page_view", S("USD"), D(1), true, {{"_ltv_EUR", 4500004}, {"_ltv_USD", 8480000}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " " + zivDescription(step.value));
    // Clearing the monitor first means the log check below sees only this step's entries.
    monitor_->clear();
    EXPECT_EQ(record(event(step.name, step.currency, step.value)), step.result);
    EXPECT_EQ(totals(), step.totals);
    if (!step.result) {
      EXPECT_TRUE(entry(kZIVCannotRecordTransactionValue));
    }
  }
}

TEST_F(LifetimeValueTest, ATotalThatWouldLeaveTheRangeIsRefusedAndKept) {
  // Seeded at max - 1, so adding 2 micros would overflow and adding 1 lands exactly on max. This
  // checks both sides of the bound, and shows that the refused event leaves the stored value as it
  // was.
  setTotal("_ltv_EUR", std::numeric_limits<int64_t>::max() - 1);
  EXPECT_FALSE(record(event("_iap", S("EUR"), I(2))));
  EXPECT_TRUE(entry(kZIVCannotRecordTransactionValue));
  EXPECT_EQ(totals()["_ltv_EUR"], std::numeric_limits<int64_t>::max() - 1);
  EXPECT_TRUE(record(event("_iap", S("EUR"), I(1))));
  EXPECT_EQ(totals()["_ltv_EUR"], std::numeric_limits<int64_t>::max());
}

TEST_F(LifetimeValueTest, ANewCurrencyAtTheLimitEvictsTheOldestLifetimeValueOnly) {
  setTotal("altv_EUR", 5);  // public, not a lifetime value
  for (const char* code : {"AAA", "BBB", "CCC", "DDD"}) {
    // Each record is one tick later, so every total has its own update time to order the eviction.
    clock_->advance(1);
    ASSERT_TRUE(record(event("purchase", S(code), I(1))));
  }
  clock_->advance(1);
  ASSERT_TRUE(record(event("purchase", S("AAA"), I(1))));  // AAA is now the newest
  clock_->advance(1);
  // AAA was refreshed, so BBB now has the oldest update among the four totals, and the new
  // currency EEE removes only BBB. "altv_EUR" is older than all of them yet survives.
  ASSERT_TRUE(record(event("purchase", S("EEE"), I(1))));
  auto after = totals();
  EXPECT_EQ(after.count("_ltv_BBB"), 0u);
  EXPECT_EQ(after["_ltv_AAA"], 2000000);
  EXPECT_EQ(after["_ltv_EEE"], 1000000);
  EXPECT_EQ(after["altv_EUR"], 5);
  EXPECT_EQ(after.size(), 5u);
}

TEST_F(LifetimeValueTest, ADatabaseFailureRefusesTheEvent) {
  // With the injected failure, the recorder logs kZIVFailedQueryAllLifetime, refuses the event and
  // stores nothing.
  database_->failStepForTesting(1);
  EXPECT_FALSE(record(event("purchase", S("EUR"), D(1.5))));
  EXPECT_TRUE(entry(kZIVFailedQueryAllLifetime));
  EXPECT_TRUE(totals().empty());
}

TEST(LifetimeValueMicrosTest, DoublesAreReadAsTheirShortestDecimalText) {
  // Half-micro inputs round away from zero. 0.5000005 is 500000.5 micros and becomes 500001,
  // 1.0000025 becomes 1000003, and -0.5000005 becomes -500001. 9223372036854.775 still fits. 1e13,
  // -1e13, infinity and NaN give no value.
  const std::pair<double, std::optional<int64_t>> cases[] = {
      {9.99, 9990000},          {0.5000005, 500001},   {1.0000025, 1000003}, {-0.5000005, -500001},
      {9223372036854.775, 9223372036854775000}, {1e13, std::nullopt},        {-1e13, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ZIVLifetimeValueRecorder::microsOfCurrencyUnits(value), expected) << value;
  }
  // Integers are whole units: 9223372036854 × 1000000 still fits in int64, while one unit more
  // overflows and gives no value.
  EXPECT_EQ(ZIVLifetimeValueRecorder::microsOfCurrencyUnits(int64_t{9223372036854}), 9223372036854000000);
  EXPECT_FALSE(ZIVLifetimeValueRecorder::microsOfCurrencyUnits(int64_t{9223372036855}));
}

}  // namespace
}  // namespace analytics::testing
