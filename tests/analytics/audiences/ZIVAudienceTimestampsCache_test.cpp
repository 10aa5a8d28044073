/*
 * Tests ZIVAudienceTimestampsCache, which collects one audience's filter evaluation times during a
 * pass and can be seeded from a stored ZIVFilterResult. It also tests the
 * ZIVSequenceTimestampsCache and wholeSeconds pieces underneath it. The table test loads a stored
 * result (or skips loading), feeds addEvaluationTimestamp a list of time and filter steps, then
 * compares the dynamic and sequence times read back as ID and second pairs, along with the logged
 * codes. Separate tests cover loading twice, corrupt stored bytes, sequence caches given missing
 * IDs, and the truncating, saturating conversion of seconds.
 */
#include "analytics/audiences/ZIVAudienceTimestampsCache.h"

#include <gtest/gtest.h>

#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"

namespace analytics::testing {
namespace {

using audiences::ZIVAudienceTimestampsCache;

constexpr int32_t kAudience = 7;

// The filters of audience 7 a row records with, by ID.
const ZIVEventFilter kSequenceEvent = ZIVEventFilter::initWithAudienceID(kAudience, 1, "e", {}, false, false, true);
const ZIVPropertyFilter kSequenceProperty =
    ZIVPropertyFilter::initWithAudienceID(kAudience, 2, "p", {}, false, false, true);
// The cases show the last flag makes a filter record sequence times, while the middle flag, or the
// first one on a property filter, makes it record a dynamic time.
const ZIVEventFilter kDynamicEvent = ZIVEventFilter::initWithAudienceID(kAudience, 3, "e", {}, false, true, false);
const ZIVPropertyFilter kSessionProperty =
    ZIVPropertyFilter::initWithAudienceID(kAudience, 4, "p", {}, true, false, false);
// All flags false, so this filter records no time at all.
const ZIVEventFilter kPlainEvent = ZIVEventFilter::initWithAudienceID(kAudience, 5, "e", {}, false, false, false);

using Dynamic = std::vector<std::pair<int32_t, int64_t>>;
using Sequence = std::vector<std::pair<int32_t, std::vector<int64_t>>>;

// A stored result of audience 7 holding these times.
ZIVFilterResult storedResult(const Dynamic& dynamic, const Sequence& sequence) {
  // Encodes the given dynamic and sequence times into stored result bytes for audience 7.
  return ZIVFilterResult::initWithAudienceID(kAudience, bytesOf(*resultDataMessage({{}, {}, dynamic, sequence})), {});
}

Dynamic dynamicOf(const ZIVAudienceTimestampsCache& cache) {
  Dynamic out;
  // This returns a container even for an audience never loaded; for such an audience it is simply
  // empty.
  for (const auto& entry : cache.dynamicTimestampsForAudienceID(kAudience)) {
    out.emplace_back(NanoGetInt32(entry.get(), dynamic_filter_result_timestamp_slot::kFilterID),
                     NanoGetInt64(entry.get(), dynamic_filter_result_timestamp_slot::kTimestamp));
  }
  return out;
}

std::optional<Sequence> sequenceOf(const ZIVAudienceTimestampsCache& cache) {
  auto entries = cache.sequenceTimestampsForAudienceID(kAudience);
  // nullopt means the audience was never loaded, which the cases keep apart from a loaded audience
  // with no times.
  if (!entries) return std::nullopt;
  Sequence out;
  for (const auto& entry : *entries) {
    std::vector<int64_t> times;
    auto items = NanoGetArray(entry.get(), sequence_filter_result_timestamp_slot::kEvalTimestamps);
    // Stored times are whole seconds, so each array item holds an int64.
    for (const auto& item : items.value()) times.push_back(std::get<int64_t>(item));
    out.emplace_back(NanoGetInt32(entry.get(), sequence_filter_result_timestamp_slot::kFilterID), times);
  }
  return out;
}

struct Step {
  double time;
  const ZIVAudienceFilter* filter;
};

struct Case {
  const char* what;
  std::optional<ZIVFilterResult> stored;  // loaded first when given
  // When false, populateCachedTimestamps is never called, so the audience stays unloaded.
  bool load;
  std::vector<Step> steps;
  Dynamic dynamic;
  std::optional<Sequence> sequence;
  std::vector<int64_t> codes = {};
};

class AudienceTimestampsCacheTest : public AudienceTest {};

// Sequence event filters keep one time per second and write sorted; an earlier time in the last
// time's second is dropped, and an earlier one in another second is kept but logged. A sequence
// property filter keeps only its latest set time, logging when that time goes backwards. Dynamic
// times keep the highest seen, and earlier or equal ones are logged and dropped. Loading keeps
// only each sequence filter's last stored time (30 of 10, 20, 30); for dynamic times, the later
// stored entry for filter 3 is the one kept.
TEST_F(AudienceTimestampsCacheTest, RecordsAndWritesTimesAsTheRulesSay) {
  constexpr double kHuge = 1e300;
  const std::vector<Case> cases = {
      {"two YES of a sequence event filter in one second keep one", {}, true,
       {{100.2, &kSequenceEvent}, {100.9, &kSequenceEvent}}, {}, Sequence{{1, {100}}}},
      {"YES in different seconds are kept and written sorted", {}, true,
       {{105.0, &kSequenceEvent}, {101.5, &kSequenceEvent}, {103.0, &kSequenceEvent}}, {},
       Sequence{{1, {101, 103, 105}}}, {kZIVAddingSequenceTimestampLessThanLast.code}},
      {"an earlier time in the last one's second is logged and dropped", {}, true,
       {{105.7, &kSequenceEvent}, {105.1, &kSequenceEvent}}, {}, Sequence{{1, {105}}}, {kZIVAddingSequenceTimestampLessThanLast.code}},
      {"a sequence property filter keeps its latest time only", {}, true,
       {{200.0, &kSequenceProperty}, {150.0, &kSequenceProperty}}, {}, Sequence{{2, {150}}}, {kZIVSettingSequenceTimestampLessThanLast.code}},
      {"a dynamic time never decreases; equal is logged and not stored", {}, true,
       {{300.0, &kDynamicEvent}, {250.0, &kDynamicEvent}, {300.0, &kDynamicEvent}, {310.0, &kSessionProperty}},
       {{3, 300}, {4, 310}}, Sequence{}, {kZIVCandidateEvaluationTimestampEarlier.code, kZIVCandidateEvaluationTimestampEarlier.code}},
      {"a dynamic time before the audience is loaded is not recorded", {}, false, {{300.0, &kDynamicEvent}}, {},
       std::nullopt},
      {"a plain filter records nothing", {}, true, {{300.0, &kPlainEvent}}, {}, Sequence{}},
      {"an audience without stored results starts empty", {}, true, {}, {}, Sequence{}},
      {"only each sequence filter's last stored time is loaded",
       storedResult({{3, 50}, {4, 60}, {3, 70}}, {{1, {10, 20, 30}}, {2, {}}}), true, {{40.0, &kSequenceEvent}},
       {{3, 70}, {4, 60}}, Sequence{{1, {30, 40}}}},
      {"stored dynamic times hold against earlier ones of the pass", storedResult({{3, 500}}, {}), true,
       {{400.0, &kDynamicEvent}}, {{3, 500}}, Sequence{}, {kZIVCandidateEvaluationTimestampEarlier.code}},
      {"times beyond int64 are written as its limits", {}, true,
       {{kHuge, &kDynamicEvent}, {-kHuge, &kSequenceEvent}, {kHuge, &kSequenceEvent}},
       {{3, std::numeric_limits<int64_t>::max()}},
       Sequence{{1, {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    monitor_->clear();
    ZIVAudienceTimestampsCache cache;
    // A null stored result still marks the audience loaded, so its sequence list is empty rather
    // than nullopt.
    if (c.load) cache.populateCachedTimestamps(c.stored ? &*c.stored : nullptr, kAudience);
    for (const auto& step : c.steps) cache.addEvaluationTimestamp(step.time, *step.filter);
    EXPECT_EQ(dynamicOf(cache), c.dynamic);
    EXPECT_EQ(sequenceOf(cache), c.sequence);
    EXPECT_EQ(codes(), c.codes);
  }
}

// A second load does not reset the pass: the dynamic 90 beats the stored 50, and the sequence
// keeps 95 after the stored 10. Audience 8 was never loaded, so it has no dynamic times and no
// sequence list.
TEST_F(AudienceTimestampsCacheTest, LoadingTwiceNeverOverwritesThePass) {
  auto stored = storedResult({{3, 50}}, {{1, {10}}});
  ZIVAudienceTimestampsCache cache;
  cache.populateCachedTimestamps(&stored, kAudience);
  cache.addEvaluationTimestamp(90.0, kDynamicEvent);
  cache.addEvaluationTimestamp(95.0, kSequenceEvent);
  cache.populateCachedTimestamps(&stored, kAudience);
  EXPECT_EQ(dynamicOf(cache), (Dynamic{{3, 90}}));
  EXPECT_EQ(sequenceOf(cache), (Sequence{{1, {10, 95}}}));
  EXPECT_EQ(cache.dynamicTimestampsForAudienceID(8).size(), 0u);
  EXPECT_FALSE(cache.sequenceTimestampsForAudienceID(8));
}

TEST_F(AudienceTimestampsCacheTest, CorruptStoredBytesLoadNothing) {
  // These bytes do not parse as result data; loading them still marks the audience loaded, so
  // times recorded afterwards are kept.
  auto corrupt = ZIVFilterResult::initWithAudienceID(kAudience, {0xff, 0x01}, {});
  ZIVAudienceTimestampsCache cache;
  cache.populateCachedTimestamps(&corrupt, kAudience);
  cache.addEvaluationTimestamp(90.0, kDynamicEvent);
  EXPECT_EQ(dynamicOf(cache), (Dynamic{{3, 90}}));
  EXPECT_EQ(sequenceOf(cache), Sequence{});
}

TEST_F(AudienceTimestampsCacheTest, SequenceCacheWithoutIDs) {
  // No cache is made without an audience ID.
  EXPECT_FALSE(ZIVSequenceTimestampsCache::initWithAudienceID(std::nullopt));
  auto cache = *ZIVSequenceTimestampsCache::initWithAudienceID(3);
  EXPECT_EQ(cache.audienceID(), 3);
  // A missing filter ID is ignored by both the event and the property setter, so nothing is
  // stored.
  cache.addEventFilterTimestamp(5.0, std::nullopt);
  cache.setUserPropertyTimestamp(5.0, std::nullopt);
  EXPECT_TRUE(cache.sequenceFilterResultTimestamps().empty());
  cache.addEventFilterTimestamp(5.0, 1);
  // Times are kept here as the given double; truncation to seconds happens only when the times are
  // written out.
  EXPECT_EQ(cache.sequenceTimestampsForFilterID(1), std::vector<double>{5.0});
  EXPECT_FALSE(cache.sequenceTimestampsForFilterID(2));
  EXPECT_FALSE(cache.sequenceTimestampsForFilterID(std::nullopt));
}

// Converts toward zero and maps NaN to 0; values out of range saturate. 2^63 itself does not fit,
// so it becomes the int64 maximum, while -2^63 is exactly the minimum.
TEST(WholeSecondsTest, TruncatesAndSaturates) {
  EXPECT_EQ(wholeSeconds(1.9), 1);
  EXPECT_EQ(wholeSeconds(-1.9), -1);
  EXPECT_EQ(wholeSeconds(std::nan("")), 0);
  EXPECT_EQ(wholeSeconds(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(wholeSeconds(-std::numeric_limits<double>::infinity()), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(wholeSeconds(9223372036854775808.0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(wholeSeconds(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace analytics::testing
