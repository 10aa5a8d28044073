#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// Makes `name` SQLite's default file system for the life of the object.
class ScopedDefaultVFS {
 public:
  explicit ScopedDefaultVFS(const char* name) { sqlite3_vfs_register(sqlite3_vfs_find(name), 1); }
  ~ScopedDefaultVFS() { sqlite3_vfs_register(sqlite3_vfs_find("unix"), 1); }
};

bool storeOneEvent(ZIVDatabase& database, int64_t number) {
  auto metadata = metadataBundle();
  auto event = testEvent("e", 1767225600.0 + static_cast<double>(number), number);
  return database.performTransaction([&] {
    return database.insertIfNotExistsRawEventMetadata(*metadata, nullptr) &&
           database.insertRawEvent(event, ziv_64LSBMD5(*metadata->protoBuffer()), false, nullptr);
  });
}

TEST_F(DatabaseTest, TheDatabaseRunsInWriteAheadLogModeWithNormalSync) {
  auto& database = open();
  EXPECT_EQ(RawConnection(path_).column("PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
  auto sync = database.store().numberForQuery("PRAGMA synchronous"_sql, {}, nullptr);
  ASSERT_TRUE(sync);
  EXPECT_EQ(zivNumberToInt64(*sync), 1);  // NORMAL
  EXPECT_FALSE(logged(kZIVWriteAheadLogNotAvailable));
  // A second connection reads what the first committed.
  ASSERT_TRUE(storeOneEvent(database, 1));
  EXPECT_EQ(RawConnection(path_).column("SELECT count(*) FROM raw_events"), (std::vector<std::string>{"1"}));
}

// A file system without the log's shared index (SQLite's dot-file locking) keeps the
// rollback journal, and with it the full sync of every commit.
TEST_F(DatabaseTest, WithoutTheWriteAheadLogTheRollbackJournalStaysWithFullSync) {
  ScopedDefaultVFS dotFiles("unix-dotfile");
  auto& database = open();
  EXPECT_EQ(RawConnection(path_).column("PRAGMA journal_mode"), (std::vector<std::string>{"delete"}));
  EXPECT_EQ(zivNumberToInt64(*database.store().numberForQuery("PRAGMA synchronous"_sql, {}, nullptr)), 2);  // FULL
  auto line = entry(kZIVWriteAheadLogNotAvailable);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(line->message, "Write-ahead log not available. Using the rollback journal");
  EXPECT_TRUE(storeOneEvent(database, 1));
}

// Runs on real time: SQLite's lock waits sleep for real.
TEST_F(DatabaseTest, AnotherConnectionsLockDelaysATransactionAndLosesNothing) {
  auto& database = open();
  database.store().setBusyTimeout(20);
  ASSERT_TRUE(storeOneEvent(database, 1));
  RawConnection other(path_);
  ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));

  auto stored = std::async(std::launch::async, [&] { return storeOneEvent(database, 2); });
  // The writer has met the lock (and tried again several times) before it goes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!logged(kZIVMeasurementDatabaseLockedAnother) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(logged(kZIVMeasurementDatabaseLockedAnother));
  EXPECT_EQ(stored.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  ASSERT_TRUE(other.exec("COMMIT"));
  EXPECT_TRUE(stored.get());

  auto waits = monitor_->codes();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), kZIVMeasurementDatabaseLockedAnother.code), 1);
  EXPECT_FALSE(logged(kZIVTransactionFailed));
  EXPECT_EQ(entry(kZIVMeasurementDatabaseLockedAnother)->message, "Measurement database is locked by another connection. Waiting");
  EXPECT_EQ(other.column("SELECT count(*) FROM raw_events"), (std::vector<std::string>{"2"}));
}

}  // namespace
}  // namespace analytics::testing
