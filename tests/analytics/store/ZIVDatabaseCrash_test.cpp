#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "analytics/config/ZIVDigest.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// A child process stores events the way the engine does (one transaction per event:
// metadata, the absolute limit, the raw event) and reports each committed event's number
// through a pipe; it is killed at arbitrary moments. Every reopen must pass the integrity
// check and hold exactly events 1..n, with n the last reported number or one more, each
// decoding whole.
TEST_F(DatabaseTest, KilledWhileStoringEventsKeepsEveryCommittedEvent) {
  open();
  database_.reset();  // closed before forking: a connection must not cross a fork
  std::mt19937 random(20260101);
  int64_t lastEvent = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      auto database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, nullptr);
      if (!database) _exit(2);
      auto metadata = metadataBundle();
      int64_t fingerprint = ziv_64LSBMD5(*metadata->protoBuffer());
      for (int64_t number = lastEvent + 1;; ++number) {
        auto event = testEvent("e", 1767225600.0 + static_cast<double>(number), number);
        bool stored = database->performTransaction([&] {
          return database->insertIfNotExistsRawEventMetadata(*metadata, nullptr) &&
                 database->deleteRawEventsOverAbsoluteLimit(nullptr).has_value() &&
                 database->insertRawEvent(event, fingerprint, false, nullptr);
        });
        if (!stored) _exit(3);
        if (write(fds[1], &number, sizeof number) != sizeof number) _exit(4);
      }
    }
    close(fds[1]);
    // Killed once it has committed at least once (on a loaded machine opening alone may
    // take longer than the pause), at an arbitrary moment after that.
    int64_t reported = lastEvent, value;
    if (read(fds[0], &value, sizeof value) == sizeof value) reported = value;
    usleep(30000 + random() % 120000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    while (read(fds[0], &value, sizeof value) == sizeof value) reported = value;
    close(fds[0]);

    auto& database = open();  // validates the file's integrity
    auto rows = database.store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, nullptr);
    ASSERT_TRUE(rows);
    int64_t expected = 0;
    for (const auto& row : *rows) {
      auto data = database.rawEventDataFromDictionary(row, nullptr);
      ASSERT_TRUE(data) << "row " << expected + 1 << " does not decode";
      EXPECT_EQ(data->rawEvent()->parameters()->at("count")->int64Value(), ++expected);
    }
    EXPECT_TRUE(expected == reported || expected == reported + 1) << expected << " vs " << reported;
    lastEvent = expected;
    database_.reset();
  }
  EXPECT_GT(lastEvent, 0);
}

// A child opens an old file whose raw_events timestamps are INTEGER, so the open rebuilds
// that table (rename, create, copy, drop in one transaction), and is killed at moments
// spread over the open. The next look finds the old table or the rebuilt one, never a
// half-copied one or a leftover "raw_events_old", with every row.
TEST_F(DatabaseTest, KilledWhileRebuildingAnOldTableKeepsEveryRow) {
  constexpr int kRows = 20000;
  const std::string fixture = path_ + ".old";
  {
    RawConnection raw(fixture);
    ASSERT_TRUE(raw.exec(
        "CREATE TABLE raw_events (name TEXT NOT NULL, timestamp INTEGER NOT NULL, metadata_fingerprint INTEGER NOT "
        "NULL, data BLOB NOT NULL);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO raw_events SELECT 'e' || i, 1767225600 + i, 7, randomblob(200) FROM n;"));
  }
  auto installFixture = [&] {
    for (const char* side : {"", "-journal"}) std::filesystem::remove(path_ + side);
    std::filesystem::copy_file(fixture, path_);
  };
  // How long one undisturbed open takes, to spread the kills over it.
  installFixture();
  auto started = std::chrono::steady_clock::now();
  open();
  auto openMicros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  database_.reset();

  std::mt19937 random(20260102);
  int oldTables = 0, rebuiltTables = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    installFixture();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      char ready = 1;
      if (write(fds[1], &ready, 1) != 1) _exit(4);
      auto database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, nullptr);
      if (!database) _exit(2);
      for (;;) pause();
    }
    close(fds[1]);
    char ready = 0;
    ASSERT_EQ(read(fds[0], &ready, 1), 1);
    close(fds[0]);
    usleep(static_cast<useconds_t>(random() % (openMicros.count() + 1)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    {
      RawConnection raw(path_);  // a hot journal is rolled back here
      EXPECT_EQ(raw.column("SELECT count(*) FROM sqlite_master WHERE name = 'raw_events_old'"),
                (std::vector<std::string>{"0"}));
      auto types = raw.column("SELECT DISTINCT typeof(timestamp) FROM raw_events");
      ASSERT_EQ(types.size(), 1u) << attempt;
      (types.front() == "integer" ? oldTables : rebuiltTables) += 1;
      EXPECT_EQ(raw.column("SELECT count(*) || ',' || CAST(sum(timestamp) - 20000 * 1767225600 AS INTEGER) FROM raw_events"),
                (std::vector<std::string>{std::to_string(kRows) + "," + std::to_string(kRows * (kRows + 1) / 2)}))
          << attempt;
    }
    auto& database = open();
    EXPECT_EQ(database.store().rowCountForTableWithName("raw_events"_id, nullptr), kRows);
    EXPECT_EQ(database.store().columnInfoForTableWithName("raw_events"_id, nullptr)->at("timestamp"), "REAL");
    database_.reset();
  }
  std::cout << "open " << openMicros.count() << " us; old table " << oldTables << " times, rebuilt " << rebuiltTables
            << " times\n";
}

}  // namespace
}  // namespace analytics::testing
