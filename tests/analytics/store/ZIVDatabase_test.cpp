/*
 * The open, upgrade, reset and storage paths of ZIVDatabase are checked against the file itself.
 * Each test opens a database at path_ through the fixture. Where the shape of the file matters, a
 * RawConnection then reads it with plain SQL, independent of the store. Failure cases use
 * failStepForTesting to make a chosen step fail, or put a directory where the file should be.
 * Logged codes and error texts are checked through the fixture's log helpers.
 */
#include "analytics/store/ZIVDatabase.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDatabaseSchema.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

TEST_F(DatabaseTest, AFreshOpenCreatesTheThirteenTablesAndRowOne) {
  auto& database = open();
  // The expected columns are the elementary ones minus primary key constraint entries, followed by
  // the add-ons, in that order.
  ASSERT_EQ(measurementDatabaseSchema().size(), 13u);
  for (const auto& table : measurementDatabaseSchema()) {
    std::vector<std::string> expected;
    for (const auto& column : table.elementary) {
      if (!column.name.isPrimaryKeyConstraint()) expected.push_back(column.name.text());
    }
    for (const auto& column : table.addOns) expected.push_back(column.name.text());
    EXPECT_EQ(database.store().columnsForTableWithName(table.name, nullptr), expected) << table.name.text();
  }
  EXPECT_EQ(database.store().columnInfoForTableWithName("raw_events"_id, nullptr)->at("timestamp"), "REAL");
  RawConnection raw(path_);
  // A fresh app_metadata holds only row 1, with a zero bundle index and timestamps that print as
  // 0.0.
  EXPECT_EQ(raw.column("SELECT rowid || ',' || last_bundle_index || ',' || last_bundle_start_timestamp || ',' || "
                       "last_bundle_end_timestamp FROM app_metadata"),
            (std::vector<std::string>{"1,0,0.0,0.0"}));
  auto counts = database.dailyCounts(nullptr);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->day(), database.currentDay());
  EXPECT_EQ(counts->allEventsCount(), 0);
}

TEST_F(DatabaseTest, AnOldFileUpgradesKeepingItsRows) {
  {
    RawConnection raw(path_);
    // This writes an older layout before opening: timestamp is INTEGER, raw_events has no
    // is_realtime column and events has no current_session_count column.
    ASSERT_TRUE(raw.exec(
        "CREATE TABLE raw_events (name TEXT NOT NULL, timestamp INTEGER NOT NULL, metadata_fingerprint INTEGER NOT "
        "NULL, data BLOB NOT NULL);"
        "INSERT INTO raw_events VALUES ('a', 1767225600, 7, x'01'), ('b', 1767225601, 7, x'02');"
        "CREATE TABLE events (name TEXT NOT NULL PRIMARY KEY, lifetime_count INTEGER NOT NULL, current_bundle_count "
        "INTEGER NOT NULL, last_fire_timestamp REAL NOT NULL);"
        "INSERT INTO events VALUES ('_s', 3, 1, 5.0);"));
  }
  open();
  RawConnection raw(path_);
  // After the upgrade, the old integer timestamps read back as real. The added column is NULL on
  // the old rows.
  EXPECT_EQ(raw.column("SELECT name || ':' || typeof(timestamp) || ':' || (is_realtime IS NULL) FROM raw_events"),
            (std::vector<std::string>{"a:real:1", "b:real:1"}));
  // The old lifetime count survives, and the added column is NULL.
  EXPECT_EQ(raw.column("SELECT lifetime_count || ',' || (current_session_count IS NULL) FROM events"),
            (std::vector<std::string>{"3,1"}));
}

TEST_F(DatabaseTest, ASchemaMismatchDeletesTheFileAndItsSideFiles) {
  {
    RawConnection raw(path_);
    // A queue table whose columns don't match the schema makes validation fail.
    ASSERT_TRUE(raw.exec("CREATE TABLE queue (data BLOB NOT NULL, owner TEXT NOT NULL);"));
  }
  // An empty side file checks that the open removes the journal as well as the database file.
  writeFile(path_ + "-journal", "");
  foundation::Error error;
  EXPECT_FALSE(ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error));
  EXPECT_EQ(error.code, 2);
  EXPECT_TRUE(logged(kZIVFailedCreateValidateRequired));
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
  // With both files gone, the next open creates the database again.
  open();  // the next open starts afresh
}

// Whichever step of an open fails, the file and row 1's counters stay.
TEST_F(DatabaseTest, AFailedStepDuringOpenKeepsTheFileAndRowOne) {
  auto& database = open();
  ASSERT_TRUE(database.updateDailyCounts(ZIVDailyCounts::initWithDay(database.currentDay(), 1, 9, 8, 0, 0), nullptr));
  // Each n makes a different step fail. Both outcomes are accepted: if the open fails, a reopen
  // with injection off must succeed. In either case the file must remain, and the counters written
  // before the loop (conversions 1, all events 9) must be intact.
  for (int n = 1; n <= 150; ++n) {
    database.failStepForTesting(n);
    foundation::Error error;
    bool opened = database.initializeDatabaseResourcesWithContext("Reset", path_, &error);
    ASSERT_TRUE(std::filesystem::exists(path_)) << n;
    // Injection is turned off before the reopen, so the reopen can succeed.
    database.failStepForTesting(0);
    if (!opened) {
      ASSERT_TRUE(database.initializeDatabaseResourcesWithContext("Reset", path_, &error)) << n;
    }
    auto counts = database.dailyCounts(&error);
    ASSERT_TRUE(counts) << n;
    ASSERT_EQ(counts->allEventsCount(), 9) << n;
    ASSERT_EQ(counts->conversionsCount(), 1) << n;
  }
}

TEST_F(DatabaseTest, AStepFailureInTheAppMetadataReadKeepsTheCounters) {
  auto& database = open();
  ASSERT_TRUE(database.updateDailyCounts(ZIVDailyCounts::initWithDay(database.currentDay(), 2, 5, 4, 0, 0), nullptr));
  // Failing the first step makes the app metadata read fail and log. The counters still read 5
  // afterwards.
  database.failStepForTesting(1);
  EXPECT_FALSE(database.initializeAppMetadata());
  EXPECT_TRUE(logged(kZIVFailedQueryAppMetadata));
  EXPECT_EQ(database.dailyCounts(nullptr)->allEventsCount(), 5);
}

TEST_F(DatabaseTest, ResetEmptiesAndAFailedResetLeavesAClosedDatabase) {
  auto& database = open();
  ASSERT_TRUE(database.insertIfNotExistsRawEventMetadata(*metadataBundle(), nullptr));
  // The reset empties the tables yet leaves app metadata queryable again.
  ASSERT_TRUE(database.reset(nullptr));
  EXPECT_EQ(database.store().rowCountForTableWithName("raw_events_metadata"_id, nullptr), 0);
  EXPECT_TRUE(database.queryAppMetadata(nullptr));

  // A file that cannot be opened: a directory where the file should be.
  ASSERT_TRUE(database.store().closeAndDeleteDatabase());
  std::filesystem::create_directories(path_);
  foundation::Error error;
  EXPECT_FALSE(database.initializeDatabaseResourcesWithContext("Reset", path_, &error));
  EXPECT_FALSE(database.isRawEventsTableEmpty(&error));
  EXPECT_EQ(error.code, 2);
  std::filesystem::remove(path_);
  // Once the directory is removed, reset opens a working database again, and the raw events table
  // reads empty.
  EXPECT_TRUE(database.reset(&error)) << error.localizedDescription;
  EXPECT_EQ(database.isRawEventsTableEmpty(nullptr), true);
}

TEST_F(DatabaseTest, UpsertWithALimitReplacesKeysAndRefusesNewOnesWhenFull) {
  auto& database = open();
  // This fills subscriptions to the limit of 3 with keys "0", "1" and "2".
  for (int64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(database.upsertDataType({{"subscription_id"_id, std::to_string(i)}}, "subscriptions"_id,
                                        "subscription_id"_id, std::to_string(i), 3, nullptr));
  }
  struct Case {
    std::string key;
    bool ok;
  } cases[] = {{"1", true}, {"new", false}};
  for (const auto& c : cases) {
    foundation::Error error;
    EXPECT_EQ(database.upsertDataType({{"subscription_id"_id, c.key}}, "subscriptions"_id, "subscription_id"_id, c.key,
                                      3, &error),
              c.ok)
        << c.key;
    if (!c.ok) {
      EXPECT_EQ(error.localizedDescription, "Failed to insert data type. Table is full");
    }
  }
  foundation::Error error;
  EXPECT_FALSE(database.updateDataType({{"subscription_id"_id, std::string("x")}}, "subscriptions"_id,
                                       "subscription_id"_id, std::string("missing"), &error));
  EXPECT_EQ(error.localizedDescription, "Failed to update record. Item doesn't exist");
}

TEST_F(DatabaseTest, StoredConfigurationRoundTrips) {
  auto& database = open();
  foundation::Error error;
  // A fresh database has no stored config and no update time. The empty error domain marks this as
  // absence, not failure.
  EXPECT_FALSE(database.queryMeasurementConfigWithError(&error));
  EXPECT_TRUE(error.domain.empty());
  EXPECT_FALSE(database.lastRemoteConfigUpdateTimestamp(&error));
  EXPECT_TRUE(error.domain.empty());

  auto config = ZIVPBMeasurementConfig::create();
  // A config without an app ID is refused. Once the app ID is set, it stores and reads back.
  EXPECT_FALSE(database.updateRemoteConfig(*config, &error));
  EXPECT_EQ(error.localizedDescription, "Invalid measurement config data");
  NanoSetString(config.get(), config_slot::kAppID, "1:app");
  ASSERT_TRUE(database.updateRemoteConfig(*config, nullptr));
  auto stored = database.queryMeasurementConfigWithError(nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(NanoGetString(stored.get(), config_slot::kAppID), "1:app");
  // Storing a config records the fixture's now() as the update time. A later successful-update
  // timestamp then replaces it.
  EXPECT_EQ(database.lastRemoteConfigUpdateTimestamp(nullptr), now());
  ASSERT_TRUE(database.updateRemoteConfigSuccessfulTimestamp(12.5, nullptr));
  EXPECT_EQ(database.lastRemoteConfigUpdateTimestamp(nullptr), 12.5);

  // These bytes replace the stored config. Reading them back fails as corrupted data with code 2.
  ASSERT_TRUE(database.store().updateAllRecordsInTableWithName("app_metadata"_id, "remote_config_data"_id,
                                                               ZIVBytes{0xff, 0xff, 0xff}, nullptr));
  EXPECT_FALSE(database.queryMeasurementConfigWithError(&error));
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.localizedDescription, "Remote config data is corrupted");
}

}  // namespace
}  // namespace analytics::testing
