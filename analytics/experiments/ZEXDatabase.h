#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/experiments/ZEXSnapshot.h"
#include "analytics/store/ZIVSqliteStore.h"
#include "platform/base/Error.h"

namespace analytics {

// The experiments database: one SQLite file with a table per snapshot state, each with
// the columns sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL (the
// encoded Snapshot message), timestamp REAL NOT NULL (seconds since 1970) and
// manually_activated INTEGER (pending rows 1 or 0, else NULL). Every write replaces the
// library's row, so each table holds at most one row per library.
//
// Errors through the out-parameters are the store's, or the library domain's:
// 1 "Received nil pending snapshot", 1 "Received empty SDK Name", 2 "Received an invalid
// snapshot from database".
//
// Threads: none of its own; its owner (the task manager) calls it from one serial queue.
class ZEXDatabase {
 public:
  static constexpr const char* kFileName = "vorare_experimentation_database.sql";
  static constexpr int64_t kReadLimit = 100000;
  // An activated row this old (seconds) or older is deleted at start.
  static constexpr double kStaleInterval = 259200;

  enum class Table { Pending, Activated, Launched };
  static const char* tableName(Table table);

  // The database at `path`, opened with its tables checked (context "Init"); nullptr
  // after (1, 810000) for an empty path, or when initializeDatabaseResources failed.
  static std::unique_ptr<ZEXDatabase> initWithPath(const std::string& path);
  ~ZEXDatabase();
  ZEXDatabase(const ZEXDatabase&) = delete;
  ZEXDatabase& operator=(const ZEXDatabase&) = delete;

  // Opens the store at `path` (busy timeout 2 s) and ensures the tables. An open that
  // fails logs (1, kZEXFailedOpenDatabase) "Failed to open database (<context>)" with the store's error;
  // the file stays. Tables that fail log (1, kZEXFailedCreateValidateRequired); when the store reports damage or a
  // schema it cannot use, the file is deleted ((4, kZEXFailedDeleteOldDatabase) when that fails), otherwise it
  // stays (another connection may hold it). Either failure leaves the database closed.
  [[nodiscard]] bool initializeDatabaseResourcesWithContext(const std::string& context, const std::string& path);
  // The three tables, created or checked; the first failure logs (1, kZEXFailedEnsureTable) with the
  // table and the error.
  [[nodiscard]] bool ensureAllTables(foundation::Error* error);
  // Deletes the file (4/kZEXFailedDeleteDatabaseData when that fails) and opens a new one at the same path
  // (context "Reset"; 1/kZEXCannotReInitializeDatabase when that fails).
  void reset();
  bool isOpen() const { return store_ && store_->isOpen(); }

  // Runs `block` in one transaction: committed when it answers true, rolled back when it
  // answers false. False after (1, kZEXTransactionFailed) "Transaction failed. <description>".
  [[nodiscard]] bool performTransaction(const std::function<bool()>& block);

  // Every snapshot of a table, in row order, with its row's time and mark. A row whose
  // blob does not decode is skipped with (1, kZEXSkippedStoredSnapshotCannotRead) "Skipped a stored snapshot that
  // cannot be read. Table, SDK name". Nothing, with the store's error, when the query
  // failed.
  [[nodiscard]] std::optional<std::vector<ZEXSnapshot>> fetchAllActivatedSnapshots(foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<ZEXSnapshot>> fetchAllPendingSnapshots(foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<ZEXSnapshot>> fetchAllLaunchedSnapshots(foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<ZEXSnapshot>> fetchAllSnapshots(Table table, foundation::Error* error);

  // Activates `snapshot` at time T: its last ID-0 experiment becomes the launched row,
  // its other experiments the activated row (an empty one when there are none), both at
  // T; the library's pending rows up to T are deleted. Not a transaction of its own.
  [[nodiscard]] bool activateSnapshot(const ZEXSnapshot* snapshot, double timestamp, foundation::Error* error);
  // Deletes the library's activated row; an empty name fails with code 1.
  [[nodiscard]] bool deleteActivatedExperimentsOfSDKName(const std::string& SDKName, foundation::Error* error);
  // Deletes the activated rows kStaleInterval or more seconds old.
  [[nodiscard]] bool deleteStaleActivatedSnapshots(foundation::Error* error);
  // Stores each snapshot as its library's pending row, with its time and mark; the first
  // failure answers false (earlier rows stay unless the caller's transaction rolls back).
  [[nodiscard]] bool upsertPendingExperimentSnapshots(const std::vector<ZEXSnapshot>& snapshots,
                                                      foundation::Error* error);
  // Activates every pending row not marked for manual activation, oldest write first, at
  // its own time, and deletes it. A row that does not decode is deleted with (1, kZEXDeletedPendingSnapshotCannotRead)
  // "Deleted a pending snapshot that cannot be read. SDK name".
  [[nodiscard]] bool activatePendingSnapshotsAutomatically(foundation::Error* error);
  [[nodiscard]] bool deletePendingExperimentsOfSDKName(const std::string& SDKName, foundation::Error* error);
  [[nodiscard]] bool deleteLaunchedExperimentSDKName(const std::string& SDKName, foundation::Error* error);
  // Writes the message as its library's row of `table`; manuallyActivated NULL when none.
  [[nodiscard]] bool upsertSnapshot(const ZIVPBSnapshot& snapshot, Table table, double timestamp,
                                    std::optional<int64_t> manuallyActivated, foundation::Error* error);
  // The same for a Snapshot already encoded (`bytes`, nothing when its encoding failed)
  // whose sdk_name is `SDKName`.
  [[nodiscard]] bool upsertSnapshot(const std::string& SDKName, std::optional<std::vector<uint8_t>> bytes, Table table,
                                    double timestamp, std::optional<int64_t> manuallyActivated,
                                    foundation::Error* error);
  // At most `limit` rows of `table` (rowid first), in row order.
  [[nodiscard]] std::optional<std::vector<ZIVRecord>> allDataTypesFromTableWithName(Table table, int64_t limit,
                                                                                    foundation::Error* error);
  [[nodiscard]] bool deleteExperimentsOfSDKName(const std::string& SDKName, Table table, foundation::Error* error);

  // The store (tests: fault injection).
  ZIVSqliteStore* store() { return store_.get(); }

 private:
  ZEXDatabase() = default;
  std::unique_ptr<ZIVSqliteStore> store_;
};

}  // namespace analytics
