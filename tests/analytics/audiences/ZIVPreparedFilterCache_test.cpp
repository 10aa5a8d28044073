/*
 * Checks that the prepared-filter cache gives the same answer and the same log lines as evaluating
 * the stored filter directly, for every case table and event check, both on first use and on
 * reuse. Outcome turns the monitor's entries into comparable text lines and drains the monitor, so
 * each comparison covers one evaluation only. Further tests check what the cache keeps: the flags
 * of kept filters, that looking keeps nothing, and that filters failing a check or bytes that do
 * not decode are not kept. The last test checks that the cache holds at most kMaxEntries and still
 * answers beyond that.
 */
#include "analytics/audiences/ZIVPreparedFilterCache.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/audiences/NumberFilterCases.h"
#include "tests/analytics/audiences/StringFilterCases.h"

namespace analytics::testing {
namespace {

// What one evaluation answered and logged, in a form that compares whole lines.
struct Outcome {
  std::optional<bool> answer;
  std::vector<std::string> lines;
  // The defaulted comparison compares the answer and every line, in order.
  bool operator==(const Outcome&) const = default;
};

// One stored event filter on "purchase" and the event it is evaluated against.
struct Row {
  std::string what;
  std::vector<uint8_t> bytes;
  ZIVParameters parameters;
  // The name given to the stored record, compared with the name encoded inside the bytes.
  std::string eventName = "purchase";
  std::optional<bool> expected = std::nullopt;
  std::vector<int64_t> codes = {};
  // The name the aggregates are recorded under, so that a mismatch can be tested apart from the
  // record's name.
  std::string aggregatesName = "purchase";
};

class PreparedFilterCacheTest : public AudienceTest {
 protected:
  // Each line is "level/code message" followed by the description of every context. Two outcomes
  // match only if levels, codes, messages and contexts all match. Clearing afterwards leaves the
  // next evaluation a fresh log.
  Outcome outcome(std::optional<bool> answer) {
    Outcome out{answer, {}};
    for (const auto& e : monitor_->entries()) {
      std::string line = std::to_string(e.level) + "/" + std::to_string(e.code) + " " + e.message.value_or("");
      for (const auto& context : e.contexts) line += " | " + context.description();
      out.lines.push_back(std::move(line));
    }
    monitor_->clear();
    return out;
  }
  static ZIVEventFilter stored(const Row& row) {
    // The row's stored record, with all three boolean arguments false.
    return ZIVEventFilter::initWithAudienceID(1, 1, row.eventName, row.bytes, false, false, false);
  }
  static std::vector<uint8_t> withParameter(const ZIVPBFilter& parameter, const ZIVPBNumberFilter* count = nullptr) {
    // Encodes a "purchase" event filter with a single parameter filter and an optional count
    // filter.
    return bytesOf(*eventFilter(1, "purchase", {&parameter}, count));
  }

  // Each row as stored, then twice through one cache (preparing, then prepared): the
  // same answer and the same lines every time.
  void runTwice(const std::vector<Row>& rows) {
    // One cache serves all rows, so each row also runs against entries kept for earlier rows.
    ZIVPreparedFilterCache cache;
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      // Counts: 4 in the lifetime, 2 in the session.
      const ZIVEventAggregates aggregates = *ZIVEventAggregates::initWithName(row.aggregatesName, 4, 0, 2, 0);
      monitor_->clear();
      const auto filter = stored(row);
      // The direct evaluation is checked against the row's answer and codes. Its full lines then
      // become the reference for both cache passes, the first preparing and the second reusing.
      const auto answer = evaluateStoredEventFilter(filter, row.parameters, &aggregates);
      EXPECT_EQ(answer, row.expected);
      EXPECT_EQ(codes(), row.codes);
      const Outcome fresh = outcome(answer);
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(outcome(cache.evaluateEventFilter(filter, row.parameters, &aggregates)), fresh);
      }
    }
    // At least one row must have been kept by the end.
    EXPECT_GT(cache.size(), 0u);
  }
};

TEST_F(PreparedFilterCacheTest, NumberCasesAnswerAndLogAsStored) {
  std::vector<Row> rows;
  // This cache serves only the property rows; the event rows go through runTwice's own cache.
  ZIVPreparedFilterCache cache;
  for (const auto& c : number_cases::kCases) {
    auto number = numberFilter(c.filter.type, c.filter.value, c.filter.min, c.filter.max);
    auto parameter = valueFilter(nullptr, number.get(), "v");
    if (const auto* text = std::get_if<std::string>(&c.value)) {
      // Numeric text reaches a NumberFilter only as a user property (an event's string
      // parameter needs a StringFilter).
      SCOPED_TRACE(c.what);
      auto message = propertyFilter(1, "v", parameter.get());
      auto filter = ZIVPropertyFilter::initWithAudienceID(1, 1, "v", bytesOf(*message), false, false, false);
      auto attribute = ZIVUserAttribute::initWithOrigin("app", "v", ZIVValue::initWithString(*text), 1000);
      monitor_->clear();
      const auto answer = evaluateStoredPropertyFilter(filter, attribute.get());
      EXPECT_EQ(answer, c.expected);
      EXPECT_EQ(codes(), c.codes);
      const Outcome fresh = outcome(answer);
      EXPECT_EQ(outcome(cache.evaluatePropertyFilter(filter, attribute.get())), fresh);
      EXPECT_EQ(outcome(cache.evaluatePropertyFilter(filter, attribute.get())), fresh);
      continue;
    }
    ZIVValuePtr value;
    if (const auto* d = std::get_if<double>(&c.value)) value = ZIVValue::initWithDouble(*d);
    if (const auto* i = std::get_if<int64_t>(&c.value)) value = ZIVValue::initWithInt64(*i);
    // Non-text values become the event parameter "v" under a "purchase" filter.
    rows.push_back({c.what, withParameter(*parameter), {{"v", value}}, "purchase", c.expected, c.codes});
    // The same filter as the event's count (4 in its lifetime) on the integer route.
    if (std::holds_alternative<int64_t>(c.value)) {
      // The count row's expectation is not in the table. It comes from evaluating the same filter
      // directly against the lifetime count 4, together with whatever codes that logs.
      rows.push_back({std::string("count: ") + c.what, bytesOf(*eventFilter(1, "purchase", {}, number.get())), {}});
      monitor_->clear();
      rows.back().expected = evaluateInt64AgainstNumberFilter(*number, 4);
      rows.back().codes = codes();
    }
  }
  runTwice(rows);
}

TEST_F(PreparedFilterCacheTest, StringCasesAnswerAndLogAsStored) {
  std::vector<Row> rows;
  for (const auto& c : string_cases::kCases) {
    if (!c.value) continue;  // an event parameter always has a value
    auto string = stringFilter(c.type, c.expression, c.caseSensitive, c.list);
    // Each case also runs negated: a YES or a NO flips, while nullopt and its codes stay the same.
    for (bool negate : {false, true}) {
      auto parameter = valueFilter(string.get(), nullptr, "v", negate);
      std::optional<bool> expected = c.expected;
      if (negate && expected) expected = !*expected;
      rows.push_back({std::string(negate ? "not " : "") + c.what, withParameter(*parameter),
                      {{"v", ZIVValue::initWithString(*c.value)}}, "purchase", expected, c.codes});
    }
  }
  runTwice(rows);
}

TEST_F(PreparedFilterCacheTest, EventChecksAnswerAndLogAsStored) {
  auto atLeastFive = numberFilter(2, "5");
  auto isGold = stringFilter(5, "gold");
  auto level = valueFilter(nullptr, atLeastFive.get(), "level");
  auto tierNumber = valueFilter(nullptr, atLeastFive.get(), "tier");
  auto tier = valueFilter(isGold.get(), nullptr, "tier");
  auto missing = valueFilter(isGold.get(), nullptr, "absent");
  auto unnamed = valueFilter(isGold.get(), nullptr);
  auto neither = valueFilter(nullptr, nullptr, "level");
  auto moreThanThree = numberFilter(2, "3");
  const ZIVParameters params = {{"level", ZIVValue::initWithInt64(7)},
                                {"tier", ZIVValue::initWithString("gold")},
                                {"items", ZIVValue::initWithArray({ZIVItem{{"a", ZIVValue::initWithInt64(1)}}})}};
  // name defaults to "purchase"; passing nullopt encodes a filter without an event name.
  auto bytes = [](std::vector<const ZIVPBFilter*> filters, const ZIVPBNumberFilter* count = nullptr,
                  FilterFlags flags = {}, std::optional<std::string> name = "purchase") {
    return bytesOf(*eventFilter(1, name, filters, count, flags));
  };
  // The aggregates hold 4 for the lifetime and 2 for the session, so against "3" the lifetime row
  // holds and the session row does not. "counts of another name" needs a count and fails on refund
  // aggregates, while "no counts needed" has no count filter and ignores them.
  const std::vector<Row> rows = {
      {"no conditions", bytes({}), params, "purchase", true, {}},
      {"both hold", bytes({level.get(), tier.get()}), params, "purchase", true, {}},
      {"lifetime count 4 > 3", bytes({}, moreThanThree.get()), params, "purchase", true, {}},
      {"session count 2 > 3", bytes({}, moreThanThree.get(), {.sessionScoped = true}), params, "purchase", false, {}},
      {"a record of another name", bytes({}, moreThanThree.get()), params, "refund", std::nullopt, {kZIVEventFilterNameDoesNotMatch.code}},
      {"counts of another name", bytes({}, moreThanThree.get()), params, "purchase", std::nullopt, {kZIVEventAggregatesNameDoesNotMatch.code}, "refund"},
      {"no counts needed", bytes({level.get()}), params, "purchase", true, {}, "refund"},
      {"a missing parameter", bytes({missing.get(), unnamed.get()}), params, "purchase", std::nullopt, {kZIVEventDoesNotParameter.code}},
      {"a string under a NumberFilter", bytes({tierNumber.get()}), params, "purchase", std::nullopt, {kZIVEventParamStringFilter.code}},
      {"no parameter name", bytes({unnamed.get()}), params, "purchase", std::nullopt, {kZIVEventFilterDoesNotParameter.code}},
      {"neither sub-filter", bytes({neither.get()}), params, "purchase", std::nullopt, {kZIVFilterNeitherNumberNor.code}},
      {"no event name in the record", bytes({}), params, "", std::nullopt, {kZIVEventNameNilAudience.code}},
      {"no event name in the filter", bytes({}, nullptr, {}, std::nullopt), params, "purchase", std::nullopt, {kZIVEventFilterNameDoesNotMatch.code}},
      {"bytes that do not decode", {0xff, 0xff, 0xff}, params, "purchase", std::nullopt, {kZIVEventFilterContainsNoData.code}},
      {"no bytes", {}, params, "purchase", std::nullopt, {kZIVEventFilterContainsNoData.code}},
  };
  runTwice(rows);
}

TEST_F(PreparedFilterCacheTest, PropertyFiltersAnswerAndLogAsStored) {
  auto startsWithG = stringFilter(2, "G");
  auto noType = stringFilter(std::nullopt, "g");
  auto good = propertyFilter(1, "tier", valueFilter(startsWithG.get(), nullptr).get());
  // The two filters differ in that bad's string filter has no match type.
  auto bad = propertyFilter(2, "tier", valueFilter(noType.get(), nullptr).get());
  auto gold = ZIVUserAttribute::initWithOrigin("app", "tier", ZIVValue::initWithString("gold"), 1000);
  auto other = ZIVUserAttribute::initWithOrigin("app", "level", ZIVValue::initWithString("gold"), 1000);
  auto array = ZIVUserAttribute::initWithOrigin("app", "tier", ZIVValue::initWithArray({}), 1000);
  ZIVPreparedFilterCache cache;
  // Each filter meets a matching property, one of another name, an array value and null, and the
  // direct and cached outcomes must agree every time.
  for (const auto* message : {good.get(), bad.get()}) {
    auto filter = ZIVPropertyFilter::initWithAudienceID(1, 1, "tier", bytesOf(*message), false, false, false);
    for (const ZIVUserAttribute* attribute : std::vector<const ZIVUserAttribute*>{gold.get(), other.get(), array.get(), nullptr}) {
      monitor_->clear();
      const Outcome fresh = outcome(evaluateStoredPropertyFilter(filter, attribute));
      EXPECT_EQ(outcome(cache.evaluatePropertyFilter(filter, attribute)), fresh);
      EXPECT_EQ(outcome(cache.evaluatePropertyFilter(filter, attribute)), fresh);
    }
  }
  EXPECT_EQ(cache.size(), 1u);  // the filter without a match type is not kept
}

// The manager takes a filter's flags from the filter kept for its bytes: they are those
// of the stored message decoded whole. Nothing is kept by looking, nor for bytes that do
// not decode (whose flags read as all false).
TEST_F(PreparedFilterCacheTest, KeptFiltersCarryTheFlagsOfTheirWholeDecode) {
  struct FlagRow {
    const char* what;
    FilterFlags flags;
    bool decodes = true;
  };
  const std::vector<FlagRow> rows = {
      {"none", {}},
      {"session-scoped", {.sessionScoped = true}},
      {"dynamic", {.dynamic = true}},
      {"sequence", {.sequence = true}},
      {"all three", {.sessionScoped = true, .dynamic = true, .sequence = true}},
      {"bytes that do not decode", {}, false},
  };
  auto gold = stringFilter(5, "gold");
  auto tier = valueFilter(gold.get(), nullptr, "tier");
  const ZIVParameters params = {{"tier", ZIVValue::initWithString("gold")}};
  auto attribute = ZIVUserAttribute::initWithOrigin("app", "tier", ZIVValue::initWithString("gold"), 1000);
  ZIVPreparedFilterCache cache;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The expected flags in the order sessionScoped, dynamic, sequence.
    const ZIVAudienceFilterFlags expected{row.flags.sessionScoped, row.flags.dynamic, row.flags.sequence};
    const std::vector<uint8_t> corrupt = {0xff, 0xff, 0xff};
    const auto eventBytes = row.decodes ? bytesOf(*eventFilter(1, "purchase", {tier.get()}, nullptr, row.flags)) : corrupt;
    const auto propertyBytes = row.decodes ? bytesOf(*propertyFilter(1, "tier", tier.get(), row.flags)) : corrupt;
    // Flags read straight from the bytes; the corrupt bytes read as all false.
    EXPECT_EQ(eventFilterFlagsFromData(eventBytes), expected);
    EXPECT_EQ(propertyFilterFlagsFromData(propertyBytes), expected);
    // Before any evaluation nothing is kept for these bytes, which also requires each row's bytes
    // to be new to the shared cache.
    EXPECT_FALSE(cache.keptEventFilter(eventBytes));
    EXPECT_FALSE(cache.keptPropertyFilter(propertyBytes));

    // The records carry the expected flags. When their bytes decode, both filters match their gold
    // inputs.
    auto event = ZIVEventFilter::initWithAudienceID(1, 1, "purchase", eventBytes, expected);
    auto property = ZIVPropertyFilter::initWithAudienceID(1, 1, "tier", propertyBytes, expected);
    EXPECT_EQ(cache.evaluateEventFilter(event, params, nullptr), row.decodes ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(cache.evaluatePropertyFilter(property, attribute.get()),
              row.decodes ? std::optional<bool>(true) : std::nullopt);
    auto keptEvent = cache.keptEventFilter(eventBytes);
    auto keptProperty = cache.keptPropertyFilter(propertyBytes);
    // After evaluation a filter is kept exactly when its bytes decode, and its kept flags equal
    // those read from the bytes.
    ASSERT_EQ(static_cast<bool>(keptEvent), row.decodes);
    ASSERT_EQ(static_cast<bool>(keptProperty), row.decodes);
    if (row.decodes) {
      EXPECT_EQ(keptEvent->flags, expected);
      EXPECT_EQ(keptProperty->flags, expected);
    }
  }
}

TEST_F(PreparedFilterCacheTest, AFilterFailingItsCheckIsNotKeptAndLogsOnEachEvaluation) {
  auto typeZero = numberFilter(0, "1");
  auto parameter = valueFilter(nullptr, typeZero.get(), "v");
  // A number filter of type 0 fails its check with the unknown-comparison code.
  Row row{"type 0", withParameter(*parameter), {{"v", ZIVValue::initWithInt64(1)}}};
  ZIVPreparedFilterCache cache;
  // Three runs: each logs the code again, and at the end the cache is still empty.
  for (int i = 0; i < 3; ++i) {
    monitor_->clear();
    EXPECT_EQ(cache.evaluateEventFilter(stored(row), row.parameters, nullptr), std::nullopt);
    EXPECT_EQ(codes(), std::vector<int64_t>{kZIVNumberFilterUnknownComparison.code});
  }
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(PreparedFilterCacheTest, HoldsAtMostItsBoundAndStillAnswersBeyondIt) {
  ZIVPreparedFilterCache cache;
  const ZIVParameters params = {{"v", ZIVValue::initWithInt64(5)}};
  // kMaxEntries + 1 distinct filters, one more than the cache may hold.
  for (size_t i = 0; i <= ZIVPreparedFilterCache::kMaxEntries; ++i) {
    // Distinct bytes for each: the comparison value differs.
    auto number = numberFilter(2, std::to_string(i));
    auto parameter = valueFilter(nullptr, number.get(), "v");
    Row row{"", withParameter(*parameter), params};
    // Parameter 5 against comparison value i is expected true exactly for i from 0 to 4. The last
    // filter, past the bound, is still answered.
    EXPECT_EQ(cache.evaluateEventFilter(stored(row), params, nullptr), i < 5) << i;
  }
  // The size stops at the bound, no codes are logged for going past it, and clear empties the
  // cache.
  EXPECT_EQ(cache.size(), ZIVPreparedFilterCache::kMaxEntries);
  EXPECT_TRUE(codes().empty());
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace analytics::testing
