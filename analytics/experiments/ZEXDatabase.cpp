/*
 * Keeps experiment snapshots in one SQLite store with three tables that share one four-column
 * schema, keyed by library name, so each write replaces that library's row. Pending snapshots
 * arrive through upsertSnapshot. activateSnapshot splits one into a launched row (the ID-0
 * experiment) and an activated row, then drops that library's older pending rows. Reads decode
 * each row and skip rows that do not decode. Every operation first checks that store_ exists: a
 * failed open or reset leaves it null, and calls then fail with code 2 "Database is not open".
 */
#include "analytics/experiments/ZEXDatabase.h"

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "analytics/experiments/ZEXStoredSnapshot.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/base/Clock.h"
#include "platform/foundation/Utf8.h"

namespace analytics {
namespace {

// Store identifiers for the three tables; the return after the switch is reached only for a value
// outside the enumerators.
ZIVIdentifier identifier(ZEXDatabase::Table table) {
  switch (table) {
    case ZEXDatabase::Table::Pending: return "pending_snapshot_table"_id;
    case ZEXDatabase::Table::Activated: return "activated_snapshot_table"_id;
    case ZEXDatabase::Table::Launched: return "launched_snapshot_table"_id;
  }
  return "pending_snapshot_table"_id;
}

constexpr ZIVIdentifier kSDKNameColumn = "sdk_name"_id;
constexpr ZIVIdentifier kProtoColumn = "snapshotProto"_id;
constexpr ZIVIdentifier kTimestampColumn = "timestamp"_id;
constexpr ZIVIdentifier kManuallyActivatedColumn = "manually_activated"_id;

// Built once on first use and passed to ensureTableWithName for every table; the TEXT primary key
// on sdk_name is what makes upsertRecord replace a library's row.
const ZIVColumnInfoList& columns() {
  static const ZIVColumnInfoList list = {
      {kSDKNameColumn, "TEXT NOT NULL PRIMARY KEY"_sql},
      {kProtoColumn, "BLOB NOT NULL"_sql},
      {kTimestampColumn, "REAL NOT NULL"_sql},
      {kManuallyActivatedColumn, "INTEGER"_sql},
  };
  return list;
}

// The snapshot of one stored row, with the row's time and mark; nothing when its blob
// does not decode or names no library.
std::optional<ZEXSnapshot> snapshotOfRecord(const ZIVRecord& record) {
  // A row whose snapshotProto is not bytes yields nothing, so callers treat it like an undecodable
  // blob.
  const ZIVBytes* blob = zivBytesAt(record, "snapshotProto");
  if (!blob) return std::nullopt;
  return snapshotOfStoredRow(*blob, zivNumberAsDouble(record, "timestamp"),
                             zivNumberAsInt64(record, "manually_activated"));
}

// The row's name for logs and deletions; an empty string when the column is missing or not text.
std::string nameOfRecord(const ZIVRecord& record) {
  const std::string* name = zivTextAt(record, "sdk_name");
  return name ? *name : std::string();
}

}  // namespace

// The same names as identifier, as plain text for log arguments; empty for a value outside the
// enumerators.
const char* ZEXDatabase::tableName(Table table) {
  switch (table) {
    case Table::Pending: return "pending_snapshot_table";
    case Table::Activated: return "activated_snapshot_table";
    case Table::Launched: return "launched_snapshot_table";
  }
  return "";
}

// The constructor is private, so this is the only way in; an empty path logs and returns before
// any file is touched.
std::unique_ptr<ZEXDatabase> ZEXDatabase::initWithPath(const std::string& path) {
  if (path.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotInitializeDatabaseInvalid);
    return nullptr;
  }
  std::unique_ptr<ZEXDatabase> database(new ZEXDatabase());
  // A database that failed to open is dropped, so callers get nullptr rather than a closed object.
  if (!database->initializeDatabaseResourcesWithContext("Init", path)) return nullptr;
  return database;
}

ZEXDatabase::~ZEXDatabase() = default;

bool ZEXDatabase::initializeDatabaseResourcesWithContext(const std::string& context, const std::string& path) {
  // Replaces any earlier store; reset relies on this to reopen at the same path.
  store_ = std::make_unique<ZIVSqliteStore>(path);
  foundation::Error openError;
  if (!store_->open(&openError)) {
    experimentsMonitor().logWithLevel(kZEXFailedOpenDatabase.withText("Failed to open database (" + context + ")"),
                                      {openError});
    store_.reset();
    return false;
  }
  foundation::Error tablesError;
  if (!ensureAllTables(&tablesError)) {
    experimentsMonitor().logWithLevel(kZEXFailedCreateValidateRequired.withText("Failed to create or validate required database tables (" + context + ")"));
    // Only damage or a schema the store cannot use gives up the file; a lock, an I/O
    // failure or a full disk keeps it (and its data) for the next start.
    if (tablesError.domain == kZIVErrorDomain && tablesError.code == 2) {
      foundation::Error deleteError;
      if (!store_->closeAndDeleteDatabase(&deleteError)) {
        experimentsMonitor().logWithLevel(kZEXFailedDeleteOldDatabase.withText("Failed to delete old database file after failed validation. Error (" + context + ")"),
                                          {deleteError});
      }
    }
    store_.reset();
    return false;
  }
  return true;
}

bool ZEXDatabase::ensureAllTables(foundation::Error* error) {
  // Checked in this order, stopping at the first failure, so later tables are left unchecked and
  // only that failure's error is copied out.
  for (Table table : {Table::Pending, Table::Activated, Table::Launched}) {
    foundation::Error tableError;
    if (!store_->ensureTableWithName(identifier(table), columns(), {}, {}, &tableError)) {
      experimentsMonitor().logWithLevel(kZEXFailedEnsureTable, {tableName(table), tableError});
      if (error) *error = tableError;
      return false;
    }
  }
  return true;
}

void ZEXDatabase::reset() {
  // The path comes from the live store, so after a failed open (store_ null) reset does nothing
  // and cannot reopen.
  const std::string path = store_ ? store_->databasePath() : std::string();
  if (path.empty()) return;
  // A failed deletion is only logged; the reopen still runs and may find the old file and its
  // rows.
  if (!store_->closeAndDeleteDatabase()) experimentsMonitor().logWithLevel(kZEXFailedDeleteDatabaseData);
  if (!initializeDatabaseResourcesWithContext("Reset", path)) {
    experimentsMonitor().logWithLevel(kZEXCannotReInitializeDatabase);
  }
}

bool ZEXDatabase::performTransaction(const std::function<bool()>& block) {
  foundation::Error error;
  // A null store also takes this branch, with the default error's description in the log.
  if (!store_ || !store_->performTransactionWithError(&error, block)) {
    experimentsMonitor().logWithLevel(kZEXTransactionFailed.withText("Transaction failed. " + error.localizedDescription));
    return false;
  }
  return true;
}

std::optional<std::vector<ZIVRecord>> ZEXDatabase::allDataTypesFromTableWithName(Table table, int64_t limit,
                                                                                 foundation::Error* error) {
  if (!checkOrSetError(store_ != nullptr, error, 2, "Database is not open")) return std::nullopt;
  // Selects rowid ahead of the columns, ordered by rowid, with the limit bound as the one
  // parameter.
  const ZIVSqlText query = ZIVSqlText("SELECT rowid, * FROM "_sql) + identifier(table) + " ORDER BY rowid LIMIT ?"_sql;
  return store_->recordsForQuery(query, {limit}, error);
}

std::optional<std::vector<ZEXSnapshot>> ZEXDatabase::fetchAllSnapshots(Table table, foundation::Error* error) {
  // At most kReadLimit (100000) rows are read; any beyond that are never returned.
  auto records = allDataTypesFromTableWithName(table, kReadLimit, error);
  if (!records) return std::nullopt;
  std::vector<ZEXSnapshot> snapshots;
  snapshots.reserve(records->size());
  for (const ZIVRecord& record : *records) {
    // Undecodable rows are only skipped here and stay in the table.
    if (auto snapshot = snapshotOfRecord(record)) {
      snapshots.push_back(std::move(*snapshot));
    } else {
      experimentsMonitor().logWithLevel(kZEXSkippedStoredSnapshotCannotRead, {tableName(table), nameOfRecord(record)});
    }
  }
  return snapshots;
}

std::optional<std::vector<ZEXSnapshot>> ZEXDatabase::fetchAllActivatedSnapshots(foundation::Error* error) {
  return fetchAllSnapshots(Table::Activated, error);
}
std::optional<std::vector<ZEXSnapshot>> ZEXDatabase::fetchAllPendingSnapshots(foundation::Error* error) {
  return fetchAllSnapshots(Table::Pending, error);
}
std::optional<std::vector<ZEXSnapshot>> ZEXDatabase::fetchAllLaunchedSnapshots(foundation::Error* error) {
  return fetchAllSnapshots(Table::Launched, error);
}

bool ZEXDatabase::upsertSnapshot(const ZIVPBSnapshot& snapshot, Table table, double timestamp,
                                 std::optional<int64_t> manuallyActivated, foundation::Error* error) {
  if (!checkOrSetError(store_ != nullptr, error, 2, "Database is not open")) return false;
  // A message without a library name is stored under an empty name; an encoding that fails reaches
  // the other overload as nothing.
  return upsertSnapshot(NanoGetString(&snapshot, snapshot_slot::kSDKName).value_or(""), snapshot.protoBuffer(), table,
                        timestamp, manuallyActivated, error);
}

bool ZEXDatabase::upsertSnapshot(const std::string& SDKName, std::optional<std::vector<uint8_t>> bytes, Table table,
                                 double timestamp, std::optional<int64_t> manuallyActivated,
                                 foundation::Error* error) {
  if (!checkOrSetError(store_ != nullptr, error, 2, "Database is not open")) return false;
  // Fails with code 2 when the snapshot could not be encoded, before anything is written.
  if (!checkOrSetError(bytes.has_value(), error, 2, "Cannot encode snapshot")) return false;
  ZIVColumnValues record = {
      {kSDKNameColumn, SDKName},
      {kProtoColumn, std::move(*bytes)},
      {kTimestampColumn, timestamp},
  };
  // Left out when absent, so the column stays NULL; activated and launched rows are written this
  // way.
  if (manuallyActivated) record.emplace_back(kManuallyActivatedColumn, *manuallyActivated);
  return store_->upsertRecord(record, identifier(table), error);
}

bool ZEXDatabase::upsertPendingExperimentSnapshots(const std::vector<ZEXSnapshot>& snapshots,
                                                   foundation::Error* error) {
  for (const ZEXSnapshot& snapshot : snapshots) {
    // Each pending row records the manual mark as 1 or 0; the first failure stops the loop, and
    // rows already written remain.
    if (!upsertSnapshot(*snapshot.proto(), Table::Pending, snapshot.timestamp(),
                        snapshot.manuallyActivated() ? 1 : 0, error)) {
      return false;
    }
  }
  return true;
}

bool ZEXDatabase::activateSnapshot(const ZEXSnapshot* snapshot, double timestamp, foundation::Error* error) {
  if (!snapshot) {
    setErrorOut(error, 1, "Received nil pending snapshot");
    return false;
  }
  // The rows' messages are made straight from the pending snapshot's experiments.
  std::vector<const ZEXExperiment*> experiments;
  const ZEXExperiment* launched = nullptr;
  for (const auto& [id, experiment] : snapshot->experimentsByID()) {
    // The experiment with ID 0 becomes the launched row's content; every other experiment goes
    // into the activated row.
    if (id == 0) {
      launched = &experiment;
    } else {
      experiments.push_back(&experiment);
    }
  }
  // The name column as a message's reader would answer it: a name that is not UTF-8
  // reads back as none.
  const std::string& name = snapshot->SDKName();
  const std::string column = foundation::isValidUTF8(name) ? name : std::string();
  // Written only when an ID-0 experiment exists; otherwise the library's existing launched row is
  // left as it was.
  if (launched && !upsertSnapshot(column, ZEXSnapshot::encodedProtoOf(name, {launched}), Table::Launched, timestamp,
                                  std::nullopt, error)) {
    return false;
  }
  // Written also when empty: a snapshot the service withdrew every experiment from must
  // not leave the old experiments in force after a restart.
  if (!upsertSnapshot(column, ZEXSnapshot::encodedProtoOf(name, experiments), Table::Activated, timestamp,
                      std::nullopt, error)) {
    return false;
  }
  // Removes this library's pending rows stamped at or before T, so a newer pending row survives:
  // activating at T=100 deletes a row stamped 100 but keeps one stamped 150.
  const ZIVSqlText condition = ZIVSqlText(kSDKNameColumn) + " = ? AND "_sql + kTimestampColumn + " <= ?"_sql;
  // Success means the delete ran; deleting zero rows still answers true.
  return store_
      ->deleteRecordsFromTableWithName(identifier(Table::Pending), condition, {snapshot->SDKName(), timestamp}, error)
      .has_value();
}

bool ZEXDatabase::deleteActivatedExperimentsOfSDKName(const std::string& SDKName, foundation::Error* error) {
  // Only this entry point rejects an empty name (code 1); the other deletions pass any name
  // through.
  if (SDKName.empty()) {
    setErrorOut(error, 1, "Received empty SDK Name");
    return false;
  }
  return deleteExperimentsOfSDKName(SDKName, Table::Activated, error);
}

bool ZEXDatabase::deleteStaleActivatedSnapshots(foundation::Error* error) {
  if (!checkOrSetError(store_ != nullptr, error, 2, "Database is not open")) return false;
  // With now = 1,000,000 s, the cut-off is 1,000,000 − 259,200 = 740,800, and a row stamped
  // exactly 740,800 is deleted.
  const double cutOff = foundation::Clock::current()->now().timeIntervalSince1970() - kStaleInterval;
  return store_
      ->deleteRecordsFromTableWithName(identifier(Table::Activated), ZIVSqlText(kTimestampColumn) + " <= ?"_sql,
                                       {cutOff}, error)
      .has_value();
}

bool ZEXDatabase::activatePendingSnapshotsAutomatically(foundation::Error* error) {
  if (!checkOrSetError(store_ != nullptr, error, 2, "Database is not open")) return false;
  // Selects rows whose mark is not 1. Under SQL comparison rules, NOT (NULL = 1) is NULL, so a row
  // with a NULL mark is not selected either.
  auto records = store_->recordsForQuery(
      "SELECT rowid,* FROM pending_snapshot_table WHERE NOT manually_activated = ? ORDER BY rowid"_sql,
      {int64_t{1}}, error);
  if (!records) return false;
  for (const ZIVRecord& record : *records) {
    const std::string name = nameOfRecord(record);
    auto snapshot = snapshotOfRecord(record);
    if (!snapshot) {
      // A row that cannot be read would otherwise roll back every start's activation.
      experimentsMonitor().logWithLevel(kZEXDeletedPendingSnapshotCannotRead, {name});
      // The unreadable row is removed by the name read from its column.
      if (!deleteExperimentsOfSDKName(name, Table::Pending, error)) return false;
      continue;
    }
    // Activated at the row's own time, so activateSnapshot's pending cleanup covers this row.
    // There is no transaction here, so activations done before a later failure stay in place.
    if (!activateSnapshot(&*snapshot, snapshot->timestamp(), error)) return false;
    // Deletes the library's pending row whatever its time, covering a row whose name
    // activateSnapshot's cleanup did not match.
    if (!deleteExperimentsOfSDKName(snapshot->SDKName(), Table::Pending, error)) return false;
  }
  return true;
}

bool ZEXDatabase::deletePendingExperimentsOfSDKName(const std::string& SDKName, foundation::Error* error) {
  return deleteExperimentsOfSDKName(SDKName, Table::Pending, error);
}

bool ZEXDatabase::deleteLaunchedExperimentSDKName(const std::string& SDKName, foundation::Error* error) {
  return deleteExperimentsOfSDKName(SDKName, Table::Launched, error);
}

bool ZEXDatabase::deleteExperimentsOfSDKName(const std::string& SDKName, Table table, foundation::Error* error) {
  if (!checkOrSetError(store_ != nullptr, error, 2, "Database is not open")) return false;
  // Deletes by primary key, so at most the one row of that library in the given table goes.
  return store_->deleteRecordFromTableWithName(identifier(table), kSDKNameColumn, SDKName, error);
}

}  // namespace analytics
