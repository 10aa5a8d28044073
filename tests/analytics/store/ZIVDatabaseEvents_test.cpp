/*
 * Tests the raw-event, metadata and upload-queue side of the database. Events are stored as the
 * engine stores them: one transaction inserts the shared metadata bundle if it is absent, trims to
 * the absolute limit and inserts the event under the metadata's fingerprint. Queued bundles are
 * then read back under count and byte limits, visited without a full decode, retried and swept.
 * Some tests plant damaged rows or extreme counters directly through the store or a RawConnection.
 * The fixture's clock, settings and monitor are changed or inspected along the way.
 */
#include <gtest/gtest.h>

#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVLogCodes.h"
#include "platform/vorareutilities/ZUZGzip.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// A 64-bit digest of the bundle's encoded bytes, so identical metadata gives identical
// fingerprints and shares one metadata row.
int64_t fingerprintOf(const ZIVPBMeasurementBundle& bundle) { return ziv_64LSBMD5(*bundle.protoBuffer()); }

// The engine's way of storing one event.
bool storeEvent(ZIVDatabase& database, const std::shared_ptr<ZIVEvent>& event) {
  // A fresh metadata bundle on each call, but every one encodes the same, so repeated stores reuse
  // one fingerprint.
  auto metadata = metadataBundle();
  // The first step that fails skips the rest through &&, and the transaction's result is what the
  // caller sees.
  return database.performTransaction([&] {
    return database.insertIfNotExistsRawEventMetadata(*metadata, nullptr) &&
           database.deleteRawEventsOverAbsoluteLimit(nullptr).has_value() &&
           database.insertRawEvent(event, fingerprintOf(*metadata), false, nullptr);
  });
}

// The upload schedule asks these after every stored event, so they are answered from
// indexes (the file gains them on open); the answers must not depend on row order.
TEST_F(DatabaseTest, TheScheduleQuestionsAboutWaitingEventsAreAnsweredFromIndexes) {
  auto& database = open();
  // Only indexes with SQL text are listed, which excludes SQLite's automatic indexes, whose sql is
  // NULL.
  EXPECT_EQ(RawConnection(path_).column("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                        "tbl_name = 'raw_events' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"raw_events_realtime", "raw_events_timestamp"}));
  auto metadata = metadataBundle();
  // Skips the limit trim, so each event's timestamp and realtime flag can be set directly.
  auto store = [&](double timestamp, bool realtime) {
    return database.performTransaction([&] {
      return database.insertIfNotExistsRawEventMetadata(*metadata, nullptr) &&
             database.insertRawEvent(testEvent("e", timestamp), fingerprintOf(*metadata), realtime, nullptr);
    });
  };
  EXPECT_EQ(database.containsRealtimeRawEventsWithError(nullptr), false);
  ASSERT_TRUE(store(1767225900.0, false));
  // Inserted after a later-stamped event, so the latest time must come from the timestamps, not
  // from the last row.
  ASSERT_TRUE(store(1767225600.0, false));  // stamped earlier, stored later
  EXPECT_EQ(database.containsRealtimeRawEventsWithError(nullptr), false);
  EXPECT_EQ(database.queryLatestRawEventTime(nullptr), 1767225900.0);
  ASSERT_TRUE(store(1767225700.0, true));
  EXPECT_EQ(database.containsRealtimeRawEventsWithError(nullptr), true);
  // A realtime event stamped between the two others leaves the latest time unchanged.
  EXPECT_EQ(database.queryLatestRawEventTime(nullptr), 1767225900.0);
}

TEST_F(DatabaseTest, RawEventsRoundTripWithItemsAndShareOneMetadataRow) {
  auto& database = open();
  ZIVValue::Items items = {{{"item_id", VS("a")}, {"price", VD(1.5)}}, {{"item_id", VS("b")}, {"quantity", VI(2)}}};
  auto event = ZIVEvent::initWithOrigin("app", false, "purchase", now(), now() - 10,
                                        ZIVParametersPtr(std::make_shared<ZIVParameters>(
                                            ZIVParameters{{"items", ZIVValue::initWithArray(items)}, {"n", VI(3)}})));
  ASSERT_TRUE(event);
  ASSERT_TRUE(storeEvent(database, event));
  ASSERT_TRUE(storeEvent(database, testEvent("second", now())));
  // Two events with identical metadata leave exactly one metadata row.
  EXPECT_EQ(database.store().rowCountForTableWithName("raw_events_metadata"_id, nullptr), 1);

  int64_t fingerprint = *database.nextMetadataFingerprintToProcess(nullptr);
  EXPECT_EQ(fingerprint, fingerprintOf(*metadataBundle()));
  auto rows = database.rawEventsWithMetadataFingerprint(fingerprint, nullptr);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  const auto& back = *rows->front().rawEvent();
  EXPECT_EQ(back.name(), "purchase");
  EXPECT_EQ(back.origin(), "app");
  EXPECT_DOUBLE_EQ(back.previousTimestamp(), now() - 10);
  const auto* array = back.parameters()->at("items")->arrayValue();
  ASSERT_TRUE(array);
  ASSERT_EQ(array->size(), 2u);
  EXPECT_EQ(*(*array)[0].at("item_id")->stringValue(), "a");
  EXPECT_EQ((*array)[1].at("quantity")->int64Value(), 2);
  EXPECT_EQ(back.parameters()->at("n")->int64Value(), 3);

  // The filter receives each row's index; keeping index < 1 leaves only the first row.
  auto filtered = database.rawEventsWithMetadataFingerprint(fingerprint, nullptr,
                                                            [](size_t index, const ZIVRecord&) { return index < 1; });
  EXPECT_EQ(filtered->size(), 1u);
  // Deleting up to the last returned rowid empties the table, after which no fingerprint is
  // offered for processing.
  ASSERT_TRUE(database.deleteRawEventsWithMaxRowID(rows->back().rowID(), nullptr));
  EXPECT_EQ(database.isRawEventsTableEmpty(nullptr), true);
  EXPECT_FALSE(database.nextMetadataFingerprintToProcess(nullptr));
}

TEST_F(DatabaseTest, TheAbsoluteLimitKeepsTheNewestAndStaleRowsGoBothWays) {
  auto& database = open();
  settings_->maxEventsStored_ = 10;
  // storeEvent trims before each insert, so ten stores end at exactly ten rows.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(storeEvent(database, testEvent("e", now(), i)));
  EXPECT_EQ(database.store().rowCountForTableWithName("raw_events"_id, nullptr), 10);
  // At the cap of 10, one call deletes the oldest row (rowid 1) and leaves 9, making room for the
  // next insert; a second call then has nothing to delete.
  EXPECT_EQ(database.deleteRawEventsOverAbsoluteLimit(nullptr), 1);
  EXPECT_EQ(database.deleteRawEventsOverAbsoluteLimit(nullptr), 0);
  RawConnection raw(path_);
  EXPECT_EQ(raw.column("SELECT min(rowid) FROM raw_events"), (std::vector<std::string>{"2"}));

  // Rows 100 s in the past and 100 s in the future, stored outside a transaction under fingerprint
  // 5; a maximum age of 50 removes both.
  ASSERT_TRUE(database.insertRawEvent(testEvent("past", now() - 100), 5, false, nullptr));
  ASSERT_TRUE(database.insertRawEvent(testEvent("future", now() + 100), 5, false, nullptr));
  ASSERT_TRUE(database.deleteStaleRawEventsDataOlderThanMaxAge(50, nullptr));
  EXPECT_EQ(raw.column("SELECT count(*) FROM raw_events WHERE name IN ('past', 'future')"),
            (std::vector<std::string>{"0"}));
  foundation::Error error;
  // A negative maximum age is refused with code 1.
  EXPECT_FALSE(database.deleteStaleRawEventsDataOlderThanMaxAge(-1, &error));
  EXPECT_EQ(error.code, 1);
}

std::unique_ptr<ZIVPBMeasurementBundle> bundleOfSize(size_t size, int64_t endMilliseconds) {
  auto bundle = metadataBundle();
  NanoSetInt64(bundle.get(), bundle_slot::kEndTime, endMilliseconds);
  size_t base = bundle->protoBuffer()->size();
  // Pads the device model so the encoded bundle reaches `size` bytes, leaving 3 bytes for the
  // field's tag and length. `size` must exceed base + 3 because the subtraction is unsigned, and
  // callers assert that the result is exact.
  NanoSetString(bundle.get(), bundle_slot::kDeviceModel, std::string(size - base - 3, 'm'));
  return bundle;
}

TEST_F(DatabaseTest, QueuedBundlesAreReadBySizeAndSkipDamagedRows) {
  auto& database = open();
  const int64_t end = static_cast<int64_t>(now() * 1000);
  for (int i = 0; i < 3; ++i) {
    auto bundle = bundleOfSize(400, end + i);
    ASSERT_EQ(bundle->protoBuffer()->size(), 400u);
    ASSERT_TRUE(database.insertBundle(*bundle, false, nullptr));
  }
  struct Case {
    int64_t count, size;
    size_t expected;
  } cases[] = {{10, 1000, 2}, {10, 100, 1}, {2, 100000, 2}, {10, 1200, 3}};
  for (const auto& c : cases) {
    auto taken = database.queryBundlesWithCountLimit(c.count, c.size, nullptr);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size(), c.expected) << c.count << "/" << c.size;
  }
  // A row whose data cannot be decoded is skipped, so the unrestricted read still returns three
  // bundles.
  ASSERT_TRUE(database.store().upsertRecord(
      {{"data"_id, ZIVBytes{1, 2, 3}}, {"bundle_end_timestamp"_id, 1.0}}, "queue"_id, nullptr));
  auto taken = database.queryBundlesWithCountLimit(10, 100000, nullptr);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 3u);

  foundation::Error error;
  // An end time of 0 is refused before anything is stored.
  auto refused = bundleOfSize(400, 0);
  EXPECT_FALSE(database.insertBundle(*refused, false, &error));
  EXPECT_EQ(error.localizedDescription, "Failed to insert bundle without valid timestamp");
}

// A bundle of `events` events of `size` name bytes each, ending at `endMilliseconds`.
std::unique_ptr<ZIVPBMeasurementBundle> bundleOfEvents(int events, size_t size, int64_t endMilliseconds) {
  auto bundle = metadataBundle();
  NanoSetInt64(bundle.get(), bundle_slot::kEndTime, endMilliseconds);
  std::vector<ArrayItem> items;
  // Event timestamps count down from the end time, and names cycle through the letters, so
  // neighbouring events differ.
  for (int n = 0; n < events; ++n) {
    auto event = ZIVPBEvent::create();
    NanoSetString(event.get(), event_slot::kName, std::string(size, static_cast<char>('a' + n % 26)));
    NanoSetInt64(event.get(), event_slot::kTimestamp, endMilliseconds - n);
    items.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(event)));
  }
  NanoSetArray(bundle.get(), bundle_slot::kEvents, items);
  return bundle;
}

// The upload's visit, which keeps the events as their stored bytes, takes the rows the
// whole decode takes, in its order and under its size limit, with the same bundles and
// the same unreadable rows: a bundle whose gzip is sound but one of whose events does not
// decode is unreadable as before.
TEST_F(DatabaseTest, TheUploadsVisitReadsTheQueueAsAWholeDecodeDoes) {
  auto& database = open();
  const int64_t end = static_cast<int64_t>(now() * 1000);
  // Four bundles of 3, 4, 5 and 6 events with 100-byte names take rowids 1 to 4.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(database.insertBundle(*bundleOfEvents(3 + i, 100, end + i), false, nullptr));
  ASSERT_TRUE(database.store().updateRecord({{"retry_count"_id, int64_t{5}}}, "queue"_id, "rowid"_id, int64_t{2},
                                            nullptr));
  // Row 5 is a sound gzip stream around bundle bytes followed by trailing bytes that do not
  // decode.
  auto damaged = *bundleOfEvents(2, 10, end + 1)->protoBuffer();
  const ZIVBytes corruptEvent = {0x12, 0x04, 0x0A, 0x05, 0x0A, 0x01};  // a parameter longer than its event
  damaged.insert(damaged.end(), corruptEvent.begin(), corruptEvent.end());
  ASSERT_TRUE(database.store().upsertRecord(
      {{"data"_id, *vorare::zuz_dataByGzippingData(damaged)}, {"bundle_end_timestamp"_id, (end + 1) / 1000.0}},
      "queue"_id, nullptr));
  // Row 6 holds three bytes that are not a valid gzip stream.
  ASSERT_TRUE(database.store().upsertRecord({{"data"_id, ZIVBytes{1, 2, 3}}, {"bundle_end_timestamp"_id, 1.0}},
                                            "queue"_id, nullptr));
  // The limits run from below one bundle to above the whole queue, covering the forced single
  // take, partial takes and every row.
  const int64_t sizes[] = {1, 700, 1500, 100000};
  for (const int64_t sizeLimit : sizes) {
    SCOPED_TRACE(sizeLimit);
    std::vector<int64_t> wholeUnreadable, splitUnreadable;
    auto whole = database.queryBundlesWithCountLimit(10, sizeLimit, {3}, &wholeUnreadable, nullptr);
    ASSERT_TRUE(whole);
    std::vector<ZIVDatabase::SplitBundleAndRowID> split;
    ASSERT_TRUE(database.visitBundlesWithCountLimit(
        10, sizeLimit, {3}, &splitUnreadable,
        [&](ZIVDatabase::SplitBundleAndRowID bundle) { split.push_back(std::move(bundle)); }, nullptr));
    EXPECT_EQ(splitUnreadable, wholeUnreadable);
    // Past the limit no row is read: the damaged rows are met only under the larger ones.
    if (sizeLimit == 100000) {
      // The unreadable rows are reported as 6 then 5, so reading runs from the highest rowid
      // downward.
      EXPECT_EQ(wholeUnreadable, (std::vector<int64_t>{6, 5}));
    }
    ASSERT_EQ(split.size(), whole->size());
    EXPECT_FALSE(split.empty());
    for (size_t i = 0; i < split.size(); ++i) {
      // Row IDs match pair by pair, and re-encoding the kept event bytes reproduces the decoded
      // bundle's encoding byte for byte.
      EXPECT_EQ(split[i].second, (*whole)[i].second);
      EXPECT_TRUE(split[i].first.keepsEventBytes());
      ZIVBytes encoded;
      ASSERT_TRUE(split[i].first.appendEncoding(encoded));
      EXPECT_EQ(encoded, (*whole)[i].first->protoBuffer());
    }
  }
}

TEST_F(DatabaseTest, RetryCountersRiseOnceAndStopAtTheLimit) {
  auto& database = open();
  const int64_t end = static_cast<int64_t>(now() * 1000);
  // This copy carries retry count 3 in its own fields, and it becomes row 2.
  auto tagged = bundleOfSize(200, end);
  NanoSetInt32(tagged.get(), bundle_slot::kRetryCount, 3);
  ASSERT_TRUE(database.insertBundle(*bundleOfSize(200, end), false, nullptr));
  ASSERT_TRUE(database.insertBundle(*tagged, false, nullptr));
  // Row 2 is pushed to the 32-bit maximum: the increment leaves it there, and row 1 rises from 0
  // to 1.
  ASSERT_TRUE(database.store().updateRecord({{"retry_count"_id, int64_t{2147483647}}}, "queue"_id, "rowid"_id,
                                            int64_t{2}, nullptr));
  ASSERT_TRUE(database.incrementRetryCounterForBundlesWithIDs({1, 2}, nullptr));
  RawConnection raw(path_);
  EXPECT_EQ(raw.column("SELECT retry_count FROM queue ORDER BY rowid"), (std::vector<std::string>{"1", "2147483647"}));
  int lines = 0;
  // Counts monitor entries with the retries-exceeded code; exactly one is expected, matching the
  // single row at the limit.
  for (auto code : monitor_->codes()) lines += code == kZIVNumberUploadRetriesExceeds.code;
  EXPECT_EQ(lines, 1);
  auto back = database.queryBundlesWithRowIDs({1}, nullptr);
  ASSERT_EQ(back->size(), 1u);
  // The bundle read back carries the column's retry count of 1 in its own retry field.
  EXPECT_EQ(NanoGetInt32(back->front().first.get(), bundle_slot::kRetryCount), 1);
  foundation::Error error;
  // An empty ID list is refused with code 1.
  EXPECT_FALSE(database.incrementRetryCounterForBundlesWithIDs({}, &error));
  EXPECT_EQ(error.code, 1);
  ASSERT_TRUE(database.deleteBundlesWithRowIDs({1, 2}, nullptr));
  EXPECT_EQ(database.isQueuedBundleTableEmpty(nullptr), true);
}

TEST_F(DatabaseTest, TheStaleSweepRunsOncePerInterval) {
  auto& database = open();
  // The first call sweeps and the immediate second call is skipped; after 86401 s, just over a
  // day, the sweep runs again.
  EXPECT_EQ(database.maybeDeleteStaleData(nullptr), true);
  EXPECT_EQ(database.maybeDeleteStaleData(nullptr), false);
  clock_->advance(86401.0);
  EXPECT_EQ(database.maybeDeleteStaleData(nullptr), true);
}

}  // namespace
}  // namespace analytics::testing
