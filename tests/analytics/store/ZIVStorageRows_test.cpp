/*
 * Tests the row types kept in the store, namely app metadata, event aggregates, raw event data,
 * daily counts and audience filters, through their factory functions, counters and accessors.
 * StoreTest supplies monitor_ and entry, which show which log codes were raised and at what level.
 * The checks cover refused arguments, counters that wrap to 0 past the int32 maximum with a
 * warning, daily counts that restart on a new day and stop at the maximum, and filters read
 * through their common base.
 */
#include <gtest/gtest.h>

#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVAppMetadata.h"
#include "analytics/store/ZIVAudienceFilter.h"
#include "analytics/store/ZIVDailyCounts.h"
#include "analytics/store/ZIVEventAggregates.h"
#include "analytics/store/ZIVRawEventData.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics {
namespace {

using testing::StoreTest;

using ZIVStorageRowsTest = StoreTest;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST_F(ZIVStorageRowsTest, InitialisersRefuseBadArguments) {
  // A negative bundle index is refused and logged at level 2; 0 is accepted.
  EXPECT_FALSE(ZIVAppMetadata::initWithLastBundleIndex(-1, 0, 0));
  EXPECT_EQ(entry(kZIVFailedCreateAppMetadata)->level, 2);
  EXPECT_TRUE(ZIVAppMetadata::initWithLastBundleIndex(0, 0, 0));

  // A negative count is refused and logged at level 5.
  EXPECT_FALSE(ZIVEventAggregates::initWithName("_e", 0, -1, 0, 0));
  EXPECT_EQ(entry(kZIVFailedCreateEventAggregates)->level, 5);
  monitor_->clear();
  // A name with a hyphen is refused, raising only kZIVMustContainOnlyLetters.
  EXPECT_FALSE(ZIVEventAggregates::initWithName("a-b", 0, 0, 0, 0));
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVMustContainOnlyLetters.code});

  auto event = ZIVEvent::initWithOrigin("app", false, "_e", 1, 0, ZIVObjectParameters{});
  // A null event and a negative second argument are each refused, with their own code at level 4.
  EXPECT_FALSE(ZIVRawEventData::initWithRawEvent(nullptr, 1, 2));
  EXPECT_EQ(entry(kZIVFailedCreateRawEvent)->level, 4);
  EXPECT_FALSE(ZIVRawEventData::initWithRawEvent(event, -1, 2));
  EXPECT_EQ(entry(kZIVFailedCreateRawEventData)->level, 4);
  auto row = ZIVRawEventData::initWithRawEvent(event, 0, 2);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->rawEvent(), event);
  EXPECT_EQ(row->metadataFingerprint(), 2);
}

TEST_F(ZIVStorageRowsTest, CountersWrapWithAWarning) {
  auto metadata = ZIVAppMetadata::initWithLastBundleIndex(kMax, 1, 2);
  // kMax + 1 wraps to 0 with a level 5 warning, and counting goes on from 0 to 1.
  metadata->incrementLastBundleIndex();
  EXPECT_EQ(metadata->lastBundleIndex(), 0);
  EXPECT_EQ(entry(kZIVBundleIndexOverflowBundle)->level, 5);
  metadata->incrementLastBundleIndex();
  EXPECT_EQ(metadata->lastBundleIndex(), 1);

  auto aggregates = ZIVEventAggregates::initWithName("_e", kMax, kMax, kMax, 5);
  // All three counters start at kMax and each wraps to 0 with its own overflow code.
  aggregates->incrementLifetimeCount();
  aggregates->incrementCurrentBundleCount();
  aggregates->incrementCurrentSessionCount();
  EXPECT_EQ(aggregates->lifetimeCount(), 0);
  EXPECT_EQ(aggregates->currentBundleCount(), 0);
  EXPECT_EQ(aggregates->currentSessionCount(), 0);
  for (int64_t code : {kZIVLifetimeCountOverflowLifetime.code, kZIVBundleCountOverflowBundle.code,
                       kZIVSessionCountOverflowSession.code}) {
    EXPECT_EQ(entry(code)->level, 5) << code;
  }
}

TEST_F(ZIVStorageRowsTest, AggregatesStartWithTheirSamplingDefaults) {
  auto aggregates = ZIVEventAggregates::initWithName("_e", 1, 2, 3, 4.5);
  EXPECT_EQ(aggregates->lastBundledTimestamp(), 0);
  EXPECT_FALSE(aggregates->lastSampledComplexEventID());
  EXPECT_EQ(aggregates->lastSamplingRate(), 1);
  EXPECT_FALSE(aggregates->lastExemptFromSampling());
  EXPECT_EQ(aggregates->lastBundledDay(), 0);
  EXPECT_EQ(aggregates->lastFireTimestamp(), 4.5);
}

TEST_F(ZIVStorageRowsTest, DailyCounts) {
  // (conversions, all, public, errors, realtime) after each step.
  struct Row {
    std::string label;
    std::function<void(ZIVDailyCounts&)> step;
    std::array<int32_t, 5> expected;
  };
  // Day 1 with conversions 2, all 10, public 5, errors 1 and realtime 3. On the same day a public
  // conversion with count 3 gives conversions 3, all 13, public 8; on a new day every count
  // restarts, so the same step gives 1, 3, 3, 0, 0.
  auto start = [] { return ZIVDailyCounts::initWithDay(1, 2, 10, 5, 1, 3); };
  const std::vector<Row> rows = {
      {"public conversion, count 3, new day",
       [](auto& c) { c.incrementCountsForCurrentDay(2, true, true, 3); }, {1, 3, 3, 0, 0}},
      {"public conversion, count 3, same day",
       [](auto& c) { c.incrementCountsForCurrentDay(1, true, true, 3); }, {3, 13, 8, 1, 3}},
      {"internal event, same day", [](auto& c) { c.incrementCountsForCurrentDay(1, false, false); }, {2, 11, 5, 1, 3}},
      {"error event, new day", [](auto& c) { c.incrementErrorEventsCountForCurrentDay(2); }, {0, 1, 0, 1, 0}},
      {"error event, same day", [](auto& c) { c.incrementErrorEventsCountForCurrentDay(1); }, {2, 11, 5, 2, 3}},
      {"realtime, new day", [](auto& c) { c.incrementRealtimeCountsForCurrentDay(2); }, {0, 0, 0, 0, 1}},
      {"reset", [](auto& c) { c.resetWithNewDay(1); }, {0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ZIVDailyCounts counts = start();
    row.step(counts);
    EXPECT_EQ((std::array<int32_t, 5>{counts.conversionsCount(), counts.allEventsCount(), counts.publicEventsCount(),
                                      counts.errorEventsCount(), counts.realtimeCount()}),
              row.expected);
  }
  auto empty = ZIVDailyCounts::initWithDay(1, 0, 0, 0, 0, 0);
  // Decrementing at 0 stays at 0.
  empty.decrementAllEventsCount();
  EXPECT_EQ(empty.allEventsCount(), 0);
  auto moved = start();
  // An increment on another day moves day to that day.
  moved.incrementErrorEventsCountForCurrentDay(9);
  EXPECT_EQ(moved.day(), 9);

  auto full = ZIVDailyCounts::initWithDay(1, kMax, kMax, kMax, kMax, kMax);
  // Unlike the counters above, daily counts stop at kMax instead of wrapping.
  full.incrementCountsForCurrentDay(1, true, true, 5);
  full.incrementErrorEventsCountForCurrentDay(1);
  full.incrementRealtimeCountsForCurrentDay(1);
  EXPECT_EQ(full, ZIVDailyCounts::initWithDay(1, kMax, kMax, kMax, kMax, kMax));  // stays at the top
}

TEST_F(ZIVStorageRowsTest, FiltersThroughTheirCommonBase) {
  auto event = ZIVEventFilter::initWithAudienceID(1, 2, "_e", {1, 2}, true, false, true);
  auto property = ZIVPropertyFilter::initWithAudienceID(3, 4, "color", {3}, false, true, false);
  // Both filter kinds are read through ZIVAudienceFilter references, so the shared getters come
  // from the base.
  const ZIVAudienceFilter& asEvent = event;
  const ZIVAudienceFilter& asProperty = property;
  EXPECT_EQ(asEvent.audienceID(), 1);
  EXPECT_EQ(asEvent.filterID(), 2);
  EXPECT_TRUE(asEvent.isSessionScoped());
  EXPECT_TRUE(asEvent.isSequence());
  EXPECT_EQ(asEvent.filteredName(), "_e");
  EXPECT_TRUE(asProperty.isDynamic());
  EXPECT_EQ(property.propertyName(), "color");
  EXPECT_EQ(asProperty.data(), std::vector<uint8_t>{3});
  // A filter result exposes its audience ID and previous results.
  auto result = ZIVFilterResult::initWithAudienceID(5, {1}, {2});
  EXPECT_EQ(result.audienceID(), 5);
  EXPECT_EQ(result.previousResults(), std::vector<uint8_t>{2});
}

}  // namespace
}  // namespace analytics
