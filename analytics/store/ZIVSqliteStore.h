#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/store/ZIVSqlText.h"
#include "platform/base/Error.h"
#include "platform/sqlite/Database.h"

namespace analytics {

// A number read by numberForQuery: an integer or a double column.
using ZIVSqlNumber = std::variant<int64_t, double>;
double zivNumberToDouble(const ZIVSqlNumber& number);
int64_t zivNumberToInt64(const ZIVSqlNumber& number);

// A column list for the schema upkeep: [name, declaration]. The name "PRIMARY KEY" makes
// the pair a table constraint.
struct ZIVColumnInfo {
  ZIVIdentifier name;
  ZIVSqlLiteral declaration;
};
using ZIVColumnInfoList = std::vector<ZIVColumnInfo>;

// The measurement library's one wrapper over an SQLite file.
//
// Errors go through the optional `error` out-parameter as errors of the library's domain:
// code 1 a bad argument, 2 a bad state (not open; a table the upkeep cannot use), 3 an
// SQLite failure ("Database operation "<op>" failed with sqlite code <primary code> and
// error message "<SQLite's message>"", with the monitor context "<op>,<code>,A|NA,<free
// space>" under "ZIVMonitorContext") or a failed transaction. An answer of nothing
// (nullopt, nullptr) without an error is a real "nothing" (a NULL number, no such row).
//
// Reads are strict: only SQLITE_ROW goes on and only SQLITE_DONE ends a read; any other
// step result fails the whole read with code 3.
//
// Opening deletes and recreates the file only when it is damaged (SQLite answers
// SQLITE_CORRUPT or SQLITE_NOTADB, or the integrity check answers anything but "ok"). A
// file that is locked beyond the busy timeout, unreadable, on a full disk or without
// permission fails the open and is left as it is.
//
// Journal: the write-ahead log with synchronous=NORMAL. A commit then waits for no disk
// flush; a killed process loses no committed transaction, and a power cut may take back
// the last commits but never damages the file. Where the file system refuses the
// write-ahead log, the rollback journal with synchronous=FULL stays (4/kZIVWriteAheadLogNotAvailable).
//
// Locks: every statement waits up to the busy timeout (kDefaultBusyTimeoutMilliseconds)
// for a lock another connection holds. A transaction's BEGIN EXCLUSIVE waits for as long
// as the lock lasts: one line 4/kZIVMeasurementDatabaseLockedAnother per wait, none when it ends. Nothing written in a
// transaction is lost to another connection's lock; it is only delayed.
//
// Statements: a text with "?" (it must get values) or without any WHERE is prepared once
// per connection (persistent) and reused; other texts are prepared for one use. A cached
// statement still in use (a filter that runs the same query) is not handed out twice:
// the second use gets a fresh one.
//
// Threads: one store is used from one thread or serial queue at a time.
class ZIVSqliteStore {
 public:
  static constexpr int kDefaultBusyTimeoutMilliseconds = 2000;

  // The file-system calls the store makes, replaceable in tests. Empty members use the
  // real ones (vorare file facts, foundation's file manager).
  struct FileSystem {
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeBytes;
    std::function<bool(const std::filesystem::path&)> isWritable;
    std::function<bool(const std::filesystem::path&, foundation::Error*)> removeFile;
  };

  // A closed store for `path`; open() opens it.
  explicit ZIVSqliteStore(std::string path, FileSystem fileSystem = {});
  // Closes.
  ~ZIVSqliteStore();
  ZIVSqliteStore(const ZIVSqliteStore&) = delete;
  ZIVSqliteStore& operator=(const ZIVSqliteStore&) = delete;

  // A new open store; nullptr with the error when the path is empty (code 1 "Received
  // empty database path on init") or the file cannot be opened.
  [[nodiscard]] static std::unique_ptr<ZIVSqliteStore> initWithDatabasePath(const std::string& path,
                                                                            foundation::Error* error,
                                                                            FileSystem fileSystem = {});

  // Opens and validates; a damaged file is closed, deleted with its side files and
  // opened once more. False with the error otherwise (the store stays closed).
  [[nodiscard]] bool open(foundation::Error* error);
  // Finalizes every cached statement and closes the connection (34018 when SQLite
  // refuses).
  void closeDatabase();
  // Closes, then removes the file and its "-journal", "-wal" and "-shm" files. A missing
  // file counts as removed; a failed removal logs 1/kZIVFailedDeleteDatabase and answers false, with `error`
  // (when given) the first removal's cause.
  [[nodiscard]] bool closeAndDeleteDatabase(foundation::Error* error = nullptr);
  [[nodiscard]] bool openAndValidateDatabase(foundation::Error* error);
  [[nodiscard]] bool validateDatabaseWithError(foundation::Error* error);
  bool isOpen() const { return database_ != nullptr; }
  sqlite3* sqliteHandle() const { return database_ ? database_->handle() : nullptr; }
  const std::string& databasePath() const { return databasePath_; }

  // --- Introspection.
  [[nodiscard]] std::optional<bool> tableExists(ZIVIdentifier table, foundation::Error* error);
  // Names in table order.
  [[nodiscard]] std::optional<std::vector<std::string>> columnsForTableWithName(ZIVIdentifier table,
                                                                                foundation::Error* error);
  // Name -> declared type (as SQLite reports it).
  [[nodiscard]] std::optional<std::map<std::string, std::string>> columnInfoForTableWithName(ZIVIdentifier table,
                                                                                             foundation::Error* error);

  // --- Records.
  [[nodiscard]] std::optional<int64_t> rowCountForTableWithName(ZIVIdentifier table, foundation::Error* error);
  [[nodiscard]] std::optional<int64_t> rowCountForTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                                const ZIVSqlValue& value, foundation::Error* error);
  // INSERT OR REPLACE with the record's columns, in order.
  [[nodiscard]] bool upsertRecord(const ZIVColumnValues& record, ZIVIdentifier table, foundation::Error* error);
  // upsertRecord for a caller that made its text once ("INSERT OR REPLACE INTO <table>
  // (<columns>) VALUES (<one ? per column>);") and passes the values in column order: the
  // same cached statement and the same errors, without making the text on every row.
  [[nodiscard]] bool upsertWithText(const ZIVSqlText& sql, const ZIVSqlValues& values, foundation::Error* error);
  // UPDATE of the record's columns where column = value.
  [[nodiscard]] bool updateRecord(const ZIVColumnValues& record, ZIVIdentifier table, ZIVIdentifier column,
                                  const ZIVSqlValue& value, foundation::Error* error);
  [[nodiscard]] bool updateAllRecordsInTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                     const ZIVSqlValue& value, foundation::Error* error);
  // Adds `amount` (bound) to an INTEGER column where `condition` holds.
  [[nodiscard]] bool increaseColumn(ZIVIdentifier column, int64_t amount, ZIVIdentifier table,
                                    const ZIVSqlText& condition, const ZIVSqlValues& parameterValues,
                                    foundation::Error* error);
  [[nodiscard]] bool deleteRecordFromTableWithName(ZIVIdentifier table, ZIVIdentifier column, const ZIVSqlValue& value,
                                                   foundation::Error* error);
  // The number of rows deleted.
  [[nodiscard]] std::optional<int64_t> deleteRecordsFromTableWithName(ZIVIdentifier table, const ZIVSqlText& condition,
                                                                      const ZIVSqlValues& parameterValues,
                                                                      foundation::Error* error);
  [[nodiscard]] bool deleteAllRecordsFromTableWithName(ZIVIdentifier table, foundation::Error* error);

  // Keeps reading while it answers true; the refused row is not kept.
  using RecordFilter = std::function<bool(size_t keptSoFar, const ZIVRecord& record)>;
  // The rows of a query that starts with "select" (any case). A NULL column reads as
  // ZIVSqlNull; an empty blob is left out (4/kZIVValueNilColumn).
  [[nodiscard]] std::optional<std::vector<ZIVRecord>> recordsForQuery(const ZIVSqlText& query,
                                                                      const ZIVSqlValues& parameterValues,
                                                                      foundation::Error* error,
                                                                      const RecordFilter& filter = {});
  // Steps through the rows of a query that starts with "select" as recordsForQuery does
  // (the same statement cache, the same strict reads), handing `row` the statement on each
  // row instead of a record; `row` answers false to stop early (the read still succeeds).
  // False with the error when the read fails.
  using RowReader = std::function<bool(const sqlite::Statement& statement)>;
  [[nodiscard]] bool readRowsForQuery(const ZIVSqlText& query, const ZIVSqlValues& parameterValues,
                                      foundation::Error* error, const RowReader& row);
  // A blob column of the current row without a copy (valid until the next step), as
  // recordsForQuery keeps it: nothing for another storage class, and for an empty blob
  // after 4/kZIVValueNilColumn.
  [[nodiscard]] static std::optional<std::span<const uint8_t>> blobAtColumn(const sqlite::Statement& statement,
                                                                            int column);
  // The first column of the first row. No row: an SQLite error ("query numeric result").
  // NULL: nothing without an error. A non-number: code 1.
  [[nodiscard]] std::optional<ZIVSqlNumber> numberForQuery(const ZIVSqlText& query, const ZIVSqlValues& parameterValues,
                                                           foundation::Error* error);

  // --- Transactions. "BEGIN EXCLUSIVE TRANSACTION" (waiting out another connection's
  // lock, see Locks), the block, then "END TRANSACTION" when it answers true, "ROLLBACK"
  // when it answers false (code 3 "Transaction failed") or throws (rethrown). Inside an
  // open transaction the block runs under a SAVEPOINT instead: true releases it into the
  // enclosing transaction, false (or a throw) rolls back only the block's own changes; what
  // the block wrote is kept or lost with the outermost transaction.
  [[nodiscard]] bool performTransactionWithError(foundation::Error* error, const std::function<bool()>& block);
  // Runs `effect` once what was written so far is committed: at once outside a
  // transaction, else after the outermost transaction commits. A rollback (of the
  // transaction, or of the savepoint that was open when `effect` was added) drops it.
  void runAfterCommit(std::function<void()> effect);
  [[nodiscard]] bool beginTransaction();
  // Whether a transaction is open on the connection.
  bool isInTransaction() const;
  // Counts the outermost transactions begun through performTransactionWithError: while one
  // is open, it names it.
  uint64_t transactionSerial() const { return transactionSerial_; }
  [[nodiscard]] bool endTransaction();
  [[nodiscard]] bool rollbackTransaction();

  // Runs one statement (anything after it, even a blank, is code 1).
  [[nodiscard]] bool executeSQL(const ZIVSqlText& sql, foundation::Error* error);

  // --- Errors.
  // SQLite's message for the connection's last failure; nothing (with 1/kZIVFailedGetLastError) when closed.
  [[nodiscard]] std::optional<std::string> lastErrorMessage();
  // The connection's last primary result code.
  int lastErrorCode() const;
  std::string errorDescriptionForDatabaseOperation(const std::string& operation);
  std::string monitorContextForDatabaseOperation(const std::string& operation);
  void setDatabaseError(foundation::Error* error, const std::string& operation);

  // --- Schema upkeep (ZIVSqliteStoreSchema.cpp).
  // Creates, validates, completes and (for changed types) rebuilds one table inside one
  // exclusive transaction (or inside the caller's), so that another connection doing the
  // same upkeep at once waits for it and then finds the table done. The lock is tried once,
  // waiting up to the busy timeout; a file held longer fails with code 3. On failure the
  // error is the upkeep's (code 2 for a table the lists cannot accept) or the
  // transaction's.
  [[nodiscard]] bool ensureTableWithName(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                         const ZIVColumnInfoList& addOnColumnInfo,
                                         const ZIVColumnInfoList& modifyColumnInfo, foundation::Error* error);
  [[nodiscard]] bool ensureTableWithName(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                         const ZIVColumnInfoList& addOnColumnInfo, foundation::Error* error);
  [[nodiscard]] bool ensureTableWithName(ZIVIdentifier table, const ZIVSqlText& createSQL,
                                         const std::vector<ZIVIdentifier>& requiredColumnNames,
                                         const std::vector<std::pair<ZIVIdentifier, ZIVSqlText>>& addOnColumns,
                                         foundation::Error* error);
  [[nodiscard]] std::optional<bool> validateTableWithName(
      ZIVIdentifier table, const std::vector<ZIVIdentifier>& requiredColumnNames,
      const std::vector<std::pair<ZIVIdentifier, ZIVSqlText>>& addOnColumns, foundation::Error* error);
  [[nodiscard]] bool ensureSchemaOfTableWithName(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                                 const ZIVColumnInfoList& addOnColumnInfo, foundation::Error* error);
  [[nodiscard]] bool dropTableWithName(ZIVIdentifier table, foundation::Error* error);
  [[nodiscard]] bool renameTable(ZIVIdentifier oldName, ZIVIdentifier newName, foundation::Error* error);
  [[nodiscard]] bool copyContentsFromTable(ZIVIdentifier source, ZIVIdentifier destination, foundation::Error* error);

  // How long a statement waits for another connection's lock before it fails (and a
  // transaction's begin tries again). Applies to the open connection at once and to every
  // later open of this store.
  void setBusyTimeout(int milliseconds);
  int busyTimeoutMilliseconds() const { return busyTimeoutMilliseconds_; }

  // --- Changes made through this connection.
  // `observer` hears of every row this connection inserts, updates or deletes (with the
  // table's name, during the statement), and of changes it cannot name (an empty name):
  // a statement run through executeSQL, a whole table emptied, a rollback, the connection
  // opened or closed. It does not hear of other connections' commits (PRAGMA data_version
  // tells those). Empty: nobody listens.
  // The operation is SQLITE_INSERT, SQLITE_UPDATE or SQLITE_DELETE, 0 with the empty name.
  using ChangeObserver = std::function<void(int operation, std::string_view table)>;
  void setChangeObserver(ChangeObserver observer);
  // `began` runs right after each outermost transaction has begun, inside it (it may read,
  // e.g. the data version, under the transaction's lock). Empty: nobody listens.
  void setTransactionObserver(std::function<void()> began) { transactionBegan_ = std::move(began); }
  // PRAGMA data_version: it changes when another connection commits. Read through a kept
  // statement that test step failures do not count; nothing when closed or refused.
  std::optional<int64_t> dataVersion();

  // --- Test hooks.
  // The `n`th step from now (1 = the next) fails as SQLITE_IOERR; 0 disarms.
  void failStepForTesting(int n) { stepsUntilFailure_ = n; }
  // Sees the text of every statement the connection compiles.
  void setPrepareObserverForTesting(std::function<void(std::string_view)> observer);

 private:
  class Lease;
  struct Cached {
    std::unique_ptr<sqlite::Statement> statement;
    bool inUse = false;
  };

  [[nodiscard]] std::unique_ptr<Lease> statementForQuery(const ZIVSqlText& query, const ZIVSqlValues& parameterValues,
                                                         foundation::Error* error);
  void cleanUpStatement(Lease& lease);
  [[nodiscard]] std::unique_ptr<sqlite::Statement> prepareSQL(const std::string& sql, foundation::Error* error);
  // The body of the four-list ensureTableWithName, run inside its transaction.
  [[nodiscard]] bool upkeepOfTable(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                   const ZIVColumnInfoList& addOnColumnInfo, const ZIVColumnInfoList& modifyColumnInfo,
                                   foundation::Error* error);
  [[nodiscard]] bool executeSQLStatement(std::unique_ptr<sqlite::Statement> statement, foundation::Error* error);
  [[nodiscard]] bool bindValues(const ZIVSqlValues& values, sqlite::Statement& statement, foundation::Error* error);
  [[nodiscard]] std::optional<ZIVSqlValue> valueAtColumn(int column, const sqlite::Statement& statement);
  [[nodiscard]] sqlite::StepResult step(sqlite::Statement& statement);
  // Runs a write statement obtained through the cache (or anew when `fresh`).
  [[nodiscard]] bool runWrite(const ZIVSqlText& sql, const ZIVSqlValues& values, bool fresh, const std::string& operation,
                foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<std::string>> readTableInfo(ZIVIdentifier table, bool withTypes,
                                                        std::map<std::string, std::string>* types,
                                                        const char* operation, foundation::Error* error);
  [[nodiscard]] bool removeFile(const std::filesystem::path& path, foundation::Error* error);
  [[nodiscard]] bool performSavepoint(foundation::Error* error, const std::function<bool()>& block);
  // Runs one statement of transaction control (BEGIN, COMMIT, ROLLBACK, savepoints),
  // compiled on its first use on the connection and kept: an event's transaction parses
  // nothing. False with SQLite's primary result code in `*primaryCode` when it fails.
  [[nodiscard]] bool runControl(const std::string& sql, int* primaryCode = nullptr);
  // The write-ahead log with synchronous=NORMAL, else the rollback journal with FULL.
  [[nodiscard]] bool chooseJournal(foundation::Error* error);

  const std::string databasePath_;
  FileSystem fileSystem_;
  std::unique_ptr<sqlite::Database> database_;
  std::map<std::string, Cached> cache_;
  std::map<std::string, std::unique_ptr<sqlite::Statement>> control_;  // see runControl
  std::function<void(std::string_view)> prepareObserver_;
  ChangeObserver changeObserver_;
  std::function<void()> transactionBegan_;
  void noteUnnamedChange() {
    if (changeObserver_) changeObserver_(0, {});
  }
  // Connects the observer to the open connection's update hook.
  void hookChanges();
  int busyTimeoutMilliseconds_ = kDefaultBusyTimeoutMilliseconds;
  int stepsUntilFailure_ = 0;
  bool injectedFailure_ = false;  // the last failure came from failStepForTesting
  bool lastOpenFoundDamage_ = false;
  int savepointDepth_ = 0;
  uint64_t transactionSerial_ = 0;
  std::vector<std::function<void()>> afterCommit_;  // effects waiting for the outermost commit
};

}  // namespace analytics
