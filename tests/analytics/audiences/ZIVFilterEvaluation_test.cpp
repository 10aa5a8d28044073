/*
 * Tests the audience filter evaluators: event filters checked against an event name, its
 * parameters and optional aggregate counts; single values checked against number and string
 * sub-filters; user property filters; and stored filters that must first decode their bytes. Each
 * answer is an optional bool, where nullopt means no decision. Each test also checks through
 * codes() exactly which log codes were written, in call order. Table-driven tests clear the
 * monitor before each case so that every case sees only its own codes.
 */
#include "analytics/audiences/ZIVFilterEvaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"

namespace analytics::testing {
namespace {

class FilterEvaluationTest : public AudienceTest {
 protected:
  // Builds aggregates carrying a lifetime count and a session count; the two zeroes fill counters
  // these tests never vary. The result of initWithName is dereferenced without a check, so it must
  // succeed for these arguments.
  static ZIVEventAggregates aggregates(const std::string& name, int32_t lifetime, int32_t session) {
    return *ZIVEventAggregates::initWithName(name, lifetime, 0, session, 0);
  }
  // Every property shares the origin "app" and the same final argument; only the name and the
  // value vary.
  static std::shared_ptr<ZIVUserAttribute> property(const std::string& name, ZIVValuePtr value) {
    return ZIVUserAttribute::initWithOrigin("app", name, std::move(value), 1000);
  }
  // Event parameters shared by the table tests: an integer, a string, a double, NaN, infinity and
  // an array of items. Of these, the cases below read level, tier and items.
  const ZIVParameters params_ = {{"level", ZIVValue::initWithInt64(7)},
                                 {"tier", ZIVValue::initWithString("gold")},
                                 {"score", ZIVValue::initWithDouble(2.5)},
                                 {"nan", ZIVValue::initWithDouble(std::nan(""))},
                                 {"inf", ZIVValue::initWithDouble(std::numeric_limits<double>::infinity())},
                                 {"items", ZIVValue::initWithArray({ZIVItem{{"a", ZIVValue::initWithInt64(1)}}})}};
};

TEST_F(FilterEvaluationTest, AFilterWithoutConditionsMatchesEveryEventOfItsName) {
  auto filter = eventFilter(1, "purchase");
  auto other = aggregates("other", 0, 0);
  // Aggregates of another name do not matter here, because without a count filter they are not
  // checked and no code is logged. Null aggregates give the same answer.
  EXPECT_EQ(evaluateEventFilter(filter.get(), "purchase", {}, &other), true);
  EXPECT_EQ(evaluateEventFilter(filter.get(), "purchase", {}, nullptr), true);
  EXPECT_TRUE(codes().empty());
}

TEST_F(FilterEvaluationTest, ACountFilterReadsTheSessionCountOnlyWhenSessionScoped) {
  auto moreThanTwo = numberFilter(2, "2");
  auto lifetime = eventFilter(1, "purchase", {}, moreThanTwo.get());
  auto session = eventFilter(1, "purchase", {}, moreThanTwo.get(), {.sessionScoped = true});
  auto counts = aggregates("purchase", 5, 1);
  // A lifetime count of 5 holds against the comparison value "2" but a session count of 1 does
  // not, so scoping alone flips the answer.
  EXPECT_EQ(evaluateEventFilter(lifetime.get(), "purchase", {}, &counts), true);
  EXPECT_EQ(evaluateEventFilter(session.get(), "purchase", {}, &counts), false);
  auto otherName = aggregates("refund", 5, 5);
  // Once a count is needed, aggregates recorded under another name give no answer and log the name
  // mismatch, which is the only code in this test.
  EXPECT_EQ(evaluateEventFilter(lifetime.get(), "purchase", {}, &otherName), std::nullopt);
  EXPECT_EQ(codes(), std::vector<int64_t>{kZIVEventAggregatesNameDoesNotMatch.code});
}

TEST_F(FilterEvaluationTest, ParameterFiltersDecideInOrderAndTheFirstNonYesEndsIt) {
  auto atLeastFive = numberFilter(2, "5");
  auto isGold = stringFilter(5, "gold");
  auto level = valueFilter(nullptr, atLeastFive.get(), "level");
  auto tierNumber = valueFilter(nullptr, atLeastFive.get(), "tier");
  auto tier = valueFilter(isGold.get(), nullptr, "tier");
  auto missing = valueFilter(isGold.get(), nullptr, "absent");
  auto unnamed = valueFilter(isGold.get(), nullptr);
  auto notLevel = valueFilter(nullptr, atLeastFive.get(), "level", true);
  struct Case {
    const char* what;
    std::vector<const ZIVPBFilter*> filters;
    std::optional<bool> expected;
    std::vector<int64_t> codes;
  };
  // Filters are read in list order, and a nullopt or a false from one ends the walk. That is why
  // the later filter in the second and fifth cases logs nothing. Negation turns level's YES into
  // NO.
  const std::vector<Case> cases = {
      {"both hold", {level.get(), tier.get()}, true, {}},
      {"a missing parameter, and the next is not looked at", {missing.get(), unnamed.get()}, std::nullopt, {kZIVEventDoesNotParameter.code}},
      {"a string parameter under a NumberFilter", {tierNumber.get()}, std::nullopt, {kZIVEventParamStringFilter.code}},
      {"no parameter name", {unnamed.get()}, std::nullopt, {kZIVEventFilterDoesNotParameter.code}},
      {"negated YES is NO, and ends it", {notLevel.get(), missing.get()}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    monitor_->clear();
    // Each case wraps its parameter filters in a fresh "purchase" filter without a count filter,
    // so null aggregates are enough.
    auto filter = eventFilter(1, "purchase", c.filters);
    EXPECT_EQ(evaluateEventFilter(filter.get(), "purchase", params_, nullptr), c.expected);
    EXPECT_EQ(codes(), c.codes);
  }
}

TEST_F(FilterEvaluationTest, ValuesAgainstAFilter) {
  auto equalTwelveFifty = numberFilter(3, "12.5");
  auto bigger = numberFilter(2, "1");
  auto isGold = stringFilter(5, "gold");
  auto number = valueFilter(nullptr, equalTwelveFifty.get());
  auto negatedNumber = valueFilter(nullptr, equalTwelveFifty.get(), std::nullopt, true);
  auto greater = valueFilter(nullptr, bigger.get());
  auto negatedGreater = valueFilter(nullptr, bigger.get(), std::nullopt, true);
  auto text = valueFilter(isGold.get(), nullptr);
  auto both = valueFilter(isGold.get(), equalTwelveFifty.get());
  auto neither = valueFilter(nullptr, nullptr);
  struct Case {
    const char* what;
    const ZIVPBFilter* filter;
    ZIVValuePtr value;
    std::optional<bool> expected;
    std::vector<int64_t> codes;
  };
  // "12.50" is read as a decimal and equals 12.5. NaN and negative infinity both fall outside the
  // double route. Negation flips YES and NO but leaves nullopt as it is. An array gives nullopt
  // and logs no code. With both sub-filters present, the NumberFilter decides.
  const std::vector<Case> cases = {
      {"numeric text on the decimal route", number.get(), ZIVValue::initWithString("12.50"), true, {}},
      {"text that is no number", number.get(), ZIVValue::initWithString("12abc"), std::nullopt, {kZIVStringValueNotNumeric.code}},
      {"NaN", greater.get(), ZIVValue::initWithDouble(std::nan("")), std::nullopt, {kZIVValueNotWithinDouble.code}},
      {"infinity", greater.get(), ZIVValue::initWithDouble(-std::numeric_limits<double>::infinity()), std::nullopt,
       {kZIVValueNotWithinDouble.code}},
      {"an integer", greater.get(), ZIVValue::initWithInt64(2), true, {}},
      {"negated YES", negatedNumber.get(), ZIVValue::initWithDouble(12.5), false, {}},
      {"negated NO", negatedGreater.get(), ZIVValue::initWithInt64(0), true, {}},
      {"negated nothing stays nothing", negatedGreater.get(), ZIVValue::initWithDouble(std::nan("")), std::nullopt,
       {kZIVValueNotWithinDouble.code}},
      {"an array: nothing, silently", greater.get(), params_.at("items"), std::nullopt, {}},
      {"a number under a StringFilter", text.get(), ZIVValue::initWithInt64(1), std::nullopt, {kZIVValueNotStringAudience.code}},
      {"the NumberFilter wins over the StringFilter", both.get(), ZIVValue::initWithString("12.5"), true, {}},
      {"neither sub-filter", neither.get(), ZIVValue::initWithInt64(1), std::nullopt, {kZIVFilterNeitherNumberNor.code}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    monitor_->clear();
    // The value is passed on its own, so no parameter name takes part in these cases.
    EXPECT_EQ(evaluateValueAgainstFilter(*c.filter, c.value), c.expected);
    EXPECT_EQ(codes(), c.codes);
  }
}

TEST_F(FilterEvaluationTest, EventFilterRefusals) {
  auto filter = eventFilter(1, "purchase");
  // Three refusals in order: a null filter, an empty event name and a name the filter is not for.
  // Each one logs its own code.
  EXPECT_EQ(evaluateEventFilter(nullptr, "purchase", {}, nullptr), std::nullopt);
  EXPECT_EQ(evaluateEventFilter(filter.get(), "", {}, nullptr), std::nullopt);
  EXPECT_EQ(evaluateEventFilter(filter.get(), "refund", {}, nullptr), std::nullopt);
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVEventFilterNilAudience.code, kZIVEventNameNilAudience.code, kZIVEventFilterNameDoesNotMatch.code}));
}

TEST_F(FilterEvaluationTest, PropertyFilters) {
  auto startsWithG = stringFilter(2, "g");
  auto text = valueFilter(startsWithG.get(), nullptr);
  auto filter = propertyFilter(1, "tier", text.get());
  auto noFilter = propertyFilter(1, "tier", nullptr);
  auto gold = property("tier", ZIVValue::initWithString("gold"));
  auto other = property("level", ZIVValue::initWithString("gold"));
  // The "tier" property "gold" passes the string filter and logs nothing. Then a null filter, a
  // null property, a property of another name and a filter without a value filter each give
  // nullopt with one code, in that order.
  EXPECT_EQ(evaluatePropertyFilter(filter.get(), gold.get()), true);
  EXPECT_TRUE(codes().empty());
  EXPECT_EQ(evaluatePropertyFilter(nullptr, gold.get()), std::nullopt);
  EXPECT_EQ(evaluatePropertyFilter(filter.get(), nullptr), std::nullopt);
  EXPECT_EQ(evaluatePropertyFilter(filter.get(), other.get()), std::nullopt);
  EXPECT_EQ(evaluatePropertyFilter(noFilter.get(), gold.get()), std::nullopt);
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVPropertyFilterNilAudience.code, kZIVUserPropertyNilAudience.code, kZIVUserPropertyNameDoesNotMatch.code, kZIVPropertyFilterDoesNotFilter.code}));
}

TEST_F(FilterEvaluationTest, StoredFiltersDecodeTheirBytesOrSayTheyCannot) {
  auto message = eventFilter(3, "purchase");
  // A message encoded to bytes and then stored decodes back and, having no conditions, matches.
  // Three 0xff bytes and an empty byte list both give nullopt, and both log the same no-data code.
  auto stored = ZIVEventFilter::initWithAudienceID(9, 3, "purchase", bytesOf(*message), false, true, false);
  auto corrupt = ZIVEventFilter::initWithAudienceID(9, 3, "purchase", {0xff, 0xff, 0xff}, false, true, false);
  auto empty = ZIVEventFilter::initWithAudienceID(9, 3, "purchase", {}, false, false, false);
  EXPECT_EQ(evaluateStoredEventFilter(stored, {}, nullptr), true);
  EXPECT_EQ(evaluateStoredEventFilter(corrupt, {}, nullptr), std::nullopt);
  EXPECT_EQ(evaluateStoredEventFilter(empty, {}, nullptr), std::nullopt);
  // entry() looks up the logged entry with this code, which must sit at level 1 and carry four
  // contexts.
  auto logged = entry(kZIVEventFilterContainsNoData);
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, 1);
  EXPECT_EQ(logged->contexts.size(), 4u);

  // Bytes that fail to decode as a property filter log the property code, not the event one.
  auto corruptProperty = ZIVPropertyFilter::initWithAudienceID(9, 4, "tier", {0x0a, 0x05}, false, false, false);
  auto gold = property("tier", ZIVValue::initWithString("gold"));
  EXPECT_EQ(evaluateStoredPropertyFilter(corruptProperty, gold.get()), std::nullopt);
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVEventFilterContainsNoData.code, kZIVEventFilterContainsNoData.code, kZIVUserPropertyFilterContains.code}));
}

}  // namespace
}  // namespace analytics::testing
