/*
 * Tests the experiments store against a real file in the fixture's app home, with the manual
 * clock_ setting every timestamp. The cases cover activation splitting a pending snapshot into
 * activated experiments and a launched row, dropping activated rows once they are three days old,
 * and automatic activation of unmarked rows. They also cover skipping unreadable rows, passing
 * through a failing statement's error, and what happens to the file when its tables have the wrong
 * shape or another connection holds it. Each test gets its own ZEXDatabase from SetUp, while raw
 * SQLite connections act as other writers.
 */
#include "analytics/experiments/ZEXDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/experiments/ExperimentsTestSupport.h"
#include "tests/support/StoreLock.h"

namespace analytics::testing {
namespace {

using Table = ZEXDatabase::Table;

class ExperimentsDatabase : public ExperimentsTest {
 protected:
  // SetUp asserts that the open succeeded, so a file that cannot be opened stops the test before
  // any helper touches the null database_.
  void SetUp() override {
    ExperimentsTest::SetUp();
    database_ = openDatabase();
    ASSERT_NE(database_, nullptr);
  }
  void TearDown() override {
    // The connection is closed before the base fixture's teardown runs.
    database_.reset();
    ExperimentsTest::TearDown();
  }

  std::vector<ZEXSnapshot> rows(Table table) {
    foundation::Error error;
    // On failure the error is reported, and the caller sees an empty vector rather than an empty
    // optional.
    auto snapshots = database_->fetchAllSnapshots(table, &error);
    EXPECT_TRUE(snapshots) << error.description();
    return snapshots.value_or(std::vector<ZEXSnapshot>());
  }
  // The library's row of `table`, or nothing.
  std::optional<ZEXSnapshot> row(Table table, const std::string& sdk) {
    auto all = rows(table);
    const ZEXSnapshot* found = findSnapshot(all, sdk);
    // The row is copied out because `all` is destroyed on return.
    return found ? std::optional<ZEXSnapshot>(*found) : std::nullopt;
  }
  void storePending(const ZEXSnapshot& snapshot) {
    foundation::Error error;
    ASSERT_TRUE(database_->upsertPendingExperimentSnapshots({snapshot}, &error)) << error.description();
  }
  void storeRawRow(Table table, const std::string& sdk, const std::vector<uint8_t>& blob, double timestamp,
                   std::optional<int> mark) {
    // Goes through writeRawRow's own connection, so the blob and mark are stored unencoded and may
    // be malformed.
    writeRawRow(table, sdk, blob, timestamp, mark);
  }

  std::unique_ptr<ZEXDatabase> database_;
};

// Activating a pending snapshot at T: what the activated, launched and pending tables
// hold afterwards.
TEST_F(ExperimentsDatabase, ActivationSplitsThePendingSnapshot) {
  struct Case {
    const char* what;
    ExperimentSpec pending;
    std::vector<int32_t> activated;
    // Experiment ID 0 holds launched flags; nullopt means no launched row is expected after
    // activation.
    std::optional<std::map<std::string, int64_t>> launchedFlags;
  };
  const Case cases[] = {
      {"two experiments", {{7, {{"a", 1}}}, {9, {{"b", 2}}}}, {7, 9}, std::nullopt},
      {"a launched flag and an experiment", {{0, {{"l", 5}}}, {7, {{"a", 1}}}}, {7}, {{{"l", 5}}}},
      {"only launched flags: an empty activated row", {{0, {{"l", 5}}}}, {}, {{{"l", 5}}}},
      {"nothing: an empty activated row", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old activated row must not survive an activation without experiments.
    ASSERT_TRUE(database_->upsertSnapshot(*makeSnapshot("sdk", {{3, {{"old", 1}}}}).proto(), Table::Activated, now(),
                                          std::nullopt, nullptr));
    // Clears the previous case's launched row, so the launched check below reflects this case
    // only; that case's pending row was already removed by its activation.
    ASSERT_TRUE(database_->deleteExperimentsOfSDKName("sdk", Table::Launched, nullptr));
    const ZEXSnapshot pending = makeSnapshot("sdk", c.pending);
    storePending(pending);
    // The snapshot is stamped at t and activated at t+5, so the timestamp check below proves the
    // activated row takes the activation time, not the snapshot's own.
    clock_->advance(5);
    const double activation = now();
    foundation::Error error;
    ASSERT_TRUE(database_->activateSnapshot(&pending, activation, &error)) << error.description();

    auto activated = row(Table::Activated, "sdk");
    ASSERT_TRUE(activated);
    EXPECT_EQ(idsOf(*activated), c.activated);
    EXPECT_DOUBLE_EQ(activated->timestamp(), activation);
    EXPECT_FALSE(activated->manuallyActivated());  // NULL reads NO
    auto launched = row(Table::Launched, "sdk");
    ASSERT_EQ(launched.has_value(), c.launchedFlags.has_value());
    if (launched) {
      // The launched row carries only the ID-0 entry, whatever experiments sat beside it.
      EXPECT_EQ(idsOf(*launched), std::vector<int32_t>{0});
      for (const auto& [name, value] : *c.launchedFlags) {
        EXPECT_EQ(experimentFlagValue(launched->flagByName(name).get()), foundation::PlistValue(value));
      }
    }
    EXPECT_FALSE(row(Table::Pending, "sdk"));
  }
}

TEST_F(ExperimentsDatabase, APendingRowNewerThanTheActivationSurvives) {
  const ZEXSnapshot first = makeSnapshot("sdk", {{7, {{"a", 1}}}});
  // `first` is stamped at t and the pending row at t+10; activating at t removes only pending rows
  // no newer than t, so experiment 8 stays.
  clock_->advance(10);
  storePending(makeSnapshot("sdk", {{8, {{"a", 2}}}}));  // fetched after T below
  ASSERT_TRUE(database_->activateSnapshot(&first, first.timestamp(), nullptr));
  auto pending = row(Table::Pending, "sdk");
  ASSERT_TRUE(pending);
  EXPECT_EQ(idsOf(*pending), std::vector<int32_t>{8});
}

TEST_F(ExperimentsDatabase, StaleActivatedRowsGoAtThreeDaysLaunchedRowsStay) {
  const double start = now();
  ASSERT_TRUE(database_->upsertSnapshot(*makeSnapshot("old", {{7, {}}}).proto(), Table::Activated, start, std::nullopt, nullptr));
  ASSERT_TRUE(database_->upsertSnapshot(*makeSnapshot("young", {{8, {}}}).proto(), Table::Activated, start + 1,
                                        std::nullopt, nullptr));
  ASSERT_TRUE(database_->upsertSnapshot(*makeSnapshot("old", {{0, {{"l", 1}}}}).proto(), Table::Launched, start,
                                        std::nullopt, nullptr));
  clock_->advance(259200);  // "old" exactly 3 days, "young" one second less
  // A row exactly 259200 s (3 × 86400) old is deleted, and one a second younger is kept, so the
  // cutoff is inclusive; launched rows are never touched.
  ASSERT_TRUE(database_->deleteStaleActivatedSnapshots(nullptr));
  EXPECT_FALSE(row(Table::Activated, "old"));
  EXPECT_TRUE(row(Table::Activated, "young"));
  EXPECT_TRUE(row(Table::Launched, "old"));
}

TEST_F(ExperimentsDatabase, AutomaticActivationTakesUnmarkedRowsAtTheirOwnTimeInWriteOrder) {
  ZEXSnapshot a = makeSnapshot("a", {{1, {{"f", 1}}}});
  ZEXSnapshot b = makeSnapshot("b", {{2, {{"f", 2}}}});
  ZEXSnapshot marked = makeSnapshot("m", {{3, {{"f", 3}}}});
  marked.setManuallyActivated(true);
  storePending(a);
  storePending(b);
  // The marked row "m" must never be taken by automatic activation.
  storePending(marked);
  clock_->advance(100);
  a = makeSnapshot("a", {{4, {{"f", 4}}}});  // rewritten last: its row ID moves past b's
  storePending(a);
  // Reads raw rows in table order, capped at kReadLimit, to show the write order the activation
  // follows.
  auto order = database_->allDataTypesFromTableWithName(Table::Pending, ZEXDatabase::kReadLimit, nullptr);
  ASSERT_TRUE(order);
  ASSERT_EQ(order->size(), 3u);
  EXPECT_EQ(*zivTextAt(order->back(), "sdk_name"), "a");

  clock_->advance(100);
  foundation::Error error;
  // At t+200, each row activates at its own stamp (a at t+100, b at t), not at the current time.
  ASSERT_TRUE(database_->activatePendingSnapshotsAutomatically(&error)) << error.description();
  auto activatedA = row(Table::Activated, "a");
  ASSERT_TRUE(activatedA);
  EXPECT_EQ(idsOf(*activatedA), std::vector<int32_t>{4});
  EXPECT_DOUBLE_EQ(activatedA->timestamp(), a.timestamp());
  EXPECT_DOUBLE_EQ(row(Table::Activated, "b")->timestamp(), b.timestamp());
  EXPECT_FALSE(row(Table::Activated, "m"));
  auto stillPending = rows(Table::Pending);
  ASSERT_EQ(stillPending.size(), 1u);
  EXPECT_EQ(stillPending[0].SDKName(), "m");
  EXPECT_TRUE(stillPending[0].manuallyActivated());
}

TEST_F(ExperimentsDatabase, AnUnreadableRowNeverHidesTheOthers) {
  storePending(makeSnapshot("good", {{7, {{"f", 1}}}}));
  for (Table table : {Table::Pending, Table::Activated, Table::Launched}) {
    // Each table gets a "bad" row whose blob does not decode as a snapshot; only the pending row
    // gets mark 0, the others NULL.
    storeRawRow(table, "bad", {0x0A, 0x09, 'x'}, now(), table == Table::Pending ? std::optional<int>(0) : std::nullopt);
  }
  ASSERT_TRUE(database_->upsertSnapshot(*makeSnapshot("good", {{8, {}}}).proto(), Table::Activated, now(),
                                        std::nullopt, nullptr));
  // Cleared so only the skips from the two reads below are counted.
  monitor_->clear();
  EXPECT_EQ(rows(Table::Activated).size(), 1u);
  EXPECT_EQ(rows(Table::Launched).size(), 0u);
  // One skip each for the activated and launched reads; the launched table holds no readable row
  // at all.
  EXPECT_EQ(countLogged(kZEXSkippedStoredSnapshotCannotRead), 2u);

  // The start's activation deletes the unreadable pending row and goes on.
  ASSERT_TRUE(database_->activatePendingSnapshotsAutomatically(nullptr));
  EXPECT_EQ(countLogged(kZEXDeletedPendingSnapshotCannotRead), 1u);
  EXPECT_TRUE(rows(Table::Pending).empty());
  EXPECT_EQ(idsOf(*row(Table::Activated, "good")), std::vector<int32_t>{7});
}

TEST_F(ExperimentsDatabase, AFailedQueryAnswersNothingWithTheStoresError) {
  // The first statement executed fails, and the store's error reaches the caller unchanged.
  database_->store()->failStepForTesting(1);
  foundation::Error error;
  EXPECT_FALSE(database_->fetchAllActivatedSnapshots(&error));
  EXPECT_EQ(error.code, 3);
}

// Every statement of an activation failing in turn, inside the caller's transaction,
// leaves the tables as they were.
TEST_F(ExperimentsDatabase, AFailedStatementOfAnActivationWritesNothing) {
  const ZEXSnapshot pending = makeSnapshot("sdk", {{0, {{"l", 1}}}, {7, {{"a", 1}}}});
  storePending(pending);
  // Activating a snapshot with both a launched flag and an experiment runs at least three
  // statements; each is failed in turn, and the transaction must roll back all of them.
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    database_->store()->failStepForTesting(step);
    EXPECT_FALSE(database_->performTransaction([&] { return database_->activateSnapshot(&pending, now(), nullptr); }));
    // Setting 0 turns the injected failure off before the tables are read.
    database_->store()->failStepForTesting(0);
    EXPECT_TRUE(rows(Table::Activated).empty());
    EXPECT_TRUE(rows(Table::Launched).empty());
    EXPECT_EQ(rows(Table::Pending).size(), 1u);
  }
  // With no failure the same activation succeeds, so the failed attempts left nothing behind that
  // blocks it.
  EXPECT_TRUE(database_->performTransaction([&] { return database_->activateSnapshot(&pending, now(), nullptr); }));
  EXPECT_EQ(rows(Table::Activated).size(), 1u);
}

TEST_F(ExperimentsDatabase, TablesOfAnotherShapeGiveUpTheFile) {
  database_.reset();
  std::filesystem::remove(databasePath());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(databasePath().c_str(), &db), SQLITE_OK);
  // A pending table with the wrong columns.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE pending_snapshot_table (other TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(openDatabase(), nullptr);
  EXPECT_TRUE(logged(kZEXFailedCreateValidateRequired));
  // The failed validation deletes the file rather than keeping it.
  EXPECT_FALSE(std::filesystem::exists(databasePath()));
  // The next open starts anew.
  EXPECT_NE(openDatabase(), nullptr);
}

// A table to create while another connection holds the file: the open fails and the file
// (with its data) stays for the next start.
TEST_F(ExperimentsDatabase, AFileHeldByAnotherConnectionStaysAsItWas) {
  storePending(makeSnapshot("sdk", {{7, {{"f", 1}}}}));
  database_.reset();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(databasePath().c_str(), &db), SQLITE_OK);
    // Dropping the launched table forces the next open to create it, which needs to write to the
    // file.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE launched_snapshot_table", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto bytes = [] {
    std::ifstream file(databasePath(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  const std::string before = bytes();
  {
    // While the lock is held, the open cannot create the table: it fails, logs, and leaves every
    // byte as it was.
    testsupport::StoreLock lock(databasePath());
    EXPECT_EQ(openDatabase(), nullptr);
  }
  EXPECT_TRUE(logged(kZEXFailedCreateValidateRequired));
  EXPECT_EQ(bytes(), before);
  // Once the lock is gone, the open recreates the table and the stored pending row is still there.
  database_ = openDatabase();
  ASSERT_NE(database_, nullptr);
  EXPECT_EQ(rows(Table::Pending).size(), 1u);
}

TEST_F(ExperimentsDatabase, ResetLeavesANewEmptyFile) {
  storePending(makeSnapshot("sdk", {{7, {{"f", 1}}}}));
  // Reset empties the file but keeps the store open for further use.
  database_->reset();
  EXPECT_TRUE(database_->isOpen());
  EXPECT_TRUE(rows(Table::Pending).empty());
}

}  // namespace
}  // namespace analytics::testing
