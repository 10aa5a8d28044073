/*
 * Opens the measurement SQLite store, keeps its schema in shape, and offers generic row writes on
 * top of ZIVSqliteStore. initWithDatabaseName turns the name into a path and builds the object
 * with no persisted config. It then runs initializeDatabaseResourcesWithContext and attaches the
 * config only when that succeeds. Every (re)initialisation bumps the generation, replaces store_,
 * hands over any pending test step failure and opens the store. It then applies tables and indexes
 * and seeds row 1 of app_metadata inside one transaction. reset deletes the files and repeats that
 * sequence on path_.
 */
#include "analytics/store/ZIVDatabase.h"

#include <cmath>
#include <utility>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/store/ZIVDatabaseSchema.h"
#include "analytics/store/ZIVStoreLog.h"
#include "platform/base/Clock.h"

namespace analytics {

ZIVDatabase::ZIVDatabase(std::string path, std::shared_ptr<ZIVPersistedConfig> persistedConfig,
                         ZIVSqliteStore::FileSystem fileSystem)
    : path_(std::move(path)), persistedConfig_(std::move(persistedConfig)), fileSystem_(std::move(fileSystem)) {
  makeStore();  // closed until initialised
}

std::unique_ptr<ZIVDatabase> ZIVDatabase::initWithDatabaseName(const std::string& name,
                                                               std::shared_ptr<ZIVPersistedConfig> persistedConfig,
                                                               foundation::Error* error,
                                                               ZIVSqliteStore::FileSystem fileSystem) {
  // Both checks report code 1 with the same message, so an empty resolved path reads like an empty
  // name.
  if (!checkOrSetError(!name.empty(), error, 1, "Received empty database name in init")) return nullptr;
  std::string path = applicationSupportPath(name);
  if (!checkOrSetError(!path.empty(), error, 1, "Received empty database name in init")) return nullptr;
  std::unique_ptr<ZIVDatabase> database(new ZIVDatabase(path, nullptr, std::move(fileSystem)));
  if (!database->initializeDatabaseResourcesWithContext("Init", path, error)) return nullptr;
  // Until this point persistedConfig_ is null, so the initialisation steps above run without it; a
  // failed open discards the config along with the object.
  database->persistedConfig_ = std::move(persistedConfig);
  return database;
}

// Seconds since 1970 as a double, read from the platform clock so a substituted clock governs
// every timestamp.
double ZIVDatabase::now() const { return foundation::Clock::current()->now().timeIntervalSince1970(); }

bool ZIVDatabase::deleteDatabaseFiles(const std::string& context) {
  // Closed first: a file deleted under an open connection would take later writes.
  if (store_->closeAndDeleteDatabase()) return true;
  // The caller only learns false; the context string ("Init", "Reset") is what tells log readers
  // which path failed.
  zivLog(kZIVFailedDeleteOldDatabase.withText("Failed to delete old database file after failed validation. Error (" + context + ")"));
  return false;
}

bool ZIVDatabase::initializeDatabaseResourcesWithContext(const std::string& context, const std::string& path,
                                                         foundation::Error* error) {
  path_ = path;
  // Counted before the open can fail, so row IDs read under the old count are already marked stale
  // even if no new store ever opens.
  ++generation_;
  makeStore();
  // std::exchange passes the pending count to this store and zeroes it. For example,
  // failStepForTesting(3) before a reset arms the new store with 3, and the next reinitialisation
  // starts clean.
  store_->failStepForTesting(std::exchange(pendingStepFailure_, 0));
  if (!store_->open(error)) return false;
  // A local error is used so its domain and code can decide the fate of the file even when the
  // caller passed a null error.
  foundation::Error tablesError;
  if (!ensureAllTables(&tablesError)) {
    zivLog(kZIVFailedCreateValidateRequired.withText("Failed to create or validate required database tables (" + context + ")"));
    if (error) *error = tablesError;
    // Only a schema the store cannot use gives up the file; an I/O failure, a lock or a
    // full disk keeps it for the next open.
    if (tablesError.domain == kZIVErrorDomain && tablesError.code == 2) {
      (void)deleteDatabaseFiles(context);  // a file left behind is logged there; the open fails either way
    } else {
      // The store stays closed but the file is kept, so the next open retries on the same data.
      store_->closeDatabase();
    }
    return false;
  }
  // Runs only after tables exist; a failure here closes the store with code 2 and keeps the file.
  if (!initializeAppMetadata()) {
    zivLog(kZIVFailedInitializeAppMetadata.withText("Failed to initialize App Metadata table (" + context + ")"));
    setErrorOut(error, 2, "Failed to initialize App Metadata table");
    store_->closeDatabase();
    return false;
  }
  return true;
}

bool ZIVDatabase::ensureAllTables(foundation::Error* error) {
  // Schema tables are handled in order; after the first failure the later tables are left
  // untouched.
  for (const auto& table : measurementDatabaseSchema()) {
    foundation::Error tableError;
    if (!store_->ensureTableWithName(table.name, table.elementary, table.addOns, table.modify, &tableError)) {
      zivLog(kZIVFailedEnsureTable, {table.name.text(), tableError});
      if (error) *error = tableError;
      return false;
    }
  }
  // The upload schedule asks after every stored event whether a real-time event waits and
  // when the newest was stamped; without these each question walks the whole table. Only
  // real-time rows enter the first, so most writes do not touch it. A rebuild of the table
  // drops its indexes, hence after the tables.
  for (ZIVSqlLiteral index : {"CREATE INDEX IF NOT EXISTS raw_events_realtime ON raw_events (is_realtime) "
                              "WHERE is_realtime = 1"_sql,
                              "CREATE INDEX IF NOT EXISTS raw_events_timestamp ON raw_events (timestamp)"_sql}) {
    foundation::Error indexError;
    // Index failures are logged under raw_events with the same log code as table failures.
    if (!store_->executeSQL(index, &indexError)) {
      zivLog(kZIVFailedEnsureTable, {"raw_events"_id.text(), indexError});
      if (error) *error = indexError;
      return false;
    }
  }
  return true;
}

bool ZIVDatabase::initializeAppMetadata() {
  return performTransaction([&] {
    foundation::Error error;
    auto metadata = queryAppMetadata(&error);
    // The query answers nothing both for a missing row and for a failed read; only a non-empty
    // error domain marks the failure. For an empty table the domain stays empty, so control falls
    // through to the insert.
    if (!metadata) {
      if (!error.domain.empty()) {
        zivLog(kZIVFailedQueryAppMetadata, {error});
        return false;
      }
    } else {
      return true;
    }
    // A fresh record: bundle index 0 and both timestamps 0.0.
    auto fresh = ZIVAppMetadata::initWithLastBundleIndex(0, 0.0, 0.0);
    ZIVColumnValues row = {{"rowid"_id, std::string("1")},
                           {"last_bundle_index"_id, int64_t{fresh->lastBundleIndex()}},
                           {"last_bundle_start_timestamp"_id, fresh->lastBundleStartTimestamp()},
                           {"last_bundle_end_timestamp"_id, fresh->lastBundleEndTimestamp()}};
    // Table limit 1: on an empty table the key count is 0 and the total is 0 < 1, so the row is
    // inserted. If some other row already occupied the table, the upsert would be refused as full.
    if (!upsertDataType(row, "app_metadata"_id, "rowid"_id, std::string("1"), 1, &error)) {
      zivLog(kZIVStoreAppMetadataNotUpdated, {error});
      return false;
    }
    return true;
  });
}

bool ZIVDatabase::reset(foundation::Error* error) {
  // On failure nothing is reopened; the error is code 2.
  if (!store_->closeAndDeleteDatabase()) {
    setErrorOut(error, 2, "Failed to delete database data");
    return false;
  }
  return initializeDatabaseResourcesWithContext("Reset", path_, error);
}

bool ZIVDatabase::performTransaction(const std::function<bool()>& block) {
  foundation::Error error;
  // The store's own error is only logged here; callers see just false.
  if (store_->performTransactionWithError(&error, block)) return true;
  zivLog(kZIVTransactionFailed.withText("Transaction failed. " + error.localizedDescription));
  return false;
}

// --- Generic row operations.

bool ZIVDatabase::insertDataType(const ZIVColumnValues& row, ZIVIdentifier table, foundation::Error* error) {
  // No key count or table limit is consulted, unlike upsertDataType.
  if (!checkOrSetError(!row.empty(), error, 2, "Failed to insert empty record")) return false;
  return store_->upsertRecord(row, table, error);
}

bool ZIVDatabase::upsertDataType(const ZIVColumnValues& row, ZIVIdentifier table, ZIVIdentifier column,
                                 const ZIVSqlValue& value, int64_t tableLimit, foundation::Error* error) {
  if (!checkOrSetError(!row.empty(), error, 1, "Received empty data type to upsert")) return false;
  auto withKey = store_->rowCountForTableWithName(table, column, value, error);
  if (!withKey) return false;
  auto total = store_->rowCountForTableWithName(table, error);
  if (!total) return false;
  // Full only matters for a new key. With a limit of 1000 and 1000 rows, an existing key is
  // replaced, while a new key fails with code 2.
  if (*withKey == 0 && *total >= tableLimit) {
    setErrorOut(error, 2, "Failed to insert data type. Table is full");
    return false;
  }
  return store_->upsertRecord(row, table, error);
}

bool ZIVDatabase::updateDataType(const ZIVColumnValues& row, ZIVIdentifier table, ZIVIdentifier column,
                                 const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!row.empty(), error, 1, "Received empty data type to update")) return false;
  auto withKey = store_->rowCountForTableWithName(table, column, value, error);
  if (!withKey) return false;
  // A missing row is code 2; a failed count keeps the store's error.
  if (!checkOrSetError(*withKey > 0, error, 2, "Failed to update record. Item doesn't exist")) return false;
  return store_->updateRecord(row, table, column, value, error);
}

std::optional<ZIVSqlValue> ZIVDatabase::storageObjectForValue(const ZIVValuePtr& value) {
  // A null value or an array gives nothing; the caller decides how to report it.
  if (!value || value->isArray()) return std::nullopt;
  std::optional<ZIVSqlValue> stored;
  if (const auto* text = value->stringValue()) {
    stored.emplace(std::in_place_type<std::string>, *text);
  } else if (value->isDouble()) {
    stored.emplace(std::in_place_type<double>, value->doubleValue());
  } else {
    // Any other non-array value is stored as its int64Value().
    stored.emplace(std::in_place_type<int64_t>, value->int64Value());
  }
  return stored;
}

std::optional<bool> ZIVDatabase::booleanQuery(const ZIVSqlText& query, const ZIVSqlValues& values,
                                              foundation::Error* error) {
  auto number = store_->numberForQuery(query, values, error);
  if (!number) return std::nullopt;
  // Any nonzero number is true. For example, a COUNT of 3 gives true and 0 gives false; a failed
  // query gives nothing.
  return zivNumberToInt64(*number) != 0;
}

}  // namespace analytics
