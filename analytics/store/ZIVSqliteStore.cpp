/*
 * Wraps one SQLite connection for the store. open() runs openAndValidateDatabase, which prepares
 * the path, opens the file, reattaches the observers, runs the integrity check and chooses the
 * journal. When the open or the check marks lastOpenFoundDamage_, open() deletes the file and its
 * side files and tries once more. closeDatabase finalizes every cached and control statement
 * before it closes. Failures become code-3 errors built from lastErrorCode, lastErrorMessage and a
 * monitor context made with the replaceable file-system calls.
 */
#include "analytics/store/ZIVSqliteStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/store/ZIVSqliteStoreLease.h"
#include "analytics/store/ZIVStoreLog.h"
#include "platform/foundation/FileManager.h"
#include "platform/sqlite/SQLiteError.h"
#include "platform/sqlite/Statement.h"
#include "platform/vorareutilities/ZUZFileFacts.h"

namespace analytics {

double zivNumberToDouble(const ZIVSqlNumber& number) {
  if (auto* i = std::get_if<int64_t>(&number)) return static_cast<double>(*i);
  return std::get<double>(number);
}

int64_t zivNumberToInt64(const ZIVSqlNumber& number) {
  if (auto* i = std::get_if<int64_t>(&number)) return *i;
  // A double truncates toward zero, so 3.7 gives 3.
  return static_cast<int64_t>(std::get<double>(number));
}

namespace {

// Only these two primary codes count as damage, and only damage makes open() delete the file.
bool isDamageCode(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

}  // namespace

ZIVSqliteStore::ZIVSqliteStore(std::string path, FileSystem fileSystem)
    : databasePath_(std::move(path)), fileSystem_(std::move(fileSystem)) {
  // Each empty member gets a real call here, so later uses such as the monitor context and
  // removeFile call them without a check.
  if (!fileSystem_.freeBytes) fileSystem_.freeBytes = [](const auto& p) { return vorare::zuz_freeBytes(p); };
  if (!fileSystem_.isWritable) fileSystem_.isWritable = [](const auto& p) { return vorare::zuz_isWritable(p); };
  if (!fileSystem_.removeFile) {
    fileSystem_.removeFile = [](const auto& p, foundation::Error* e) {
      return foundation::FileManager::removeItemAtPath(p, e);
    };
  }
}

ZIVSqliteStore::~ZIVSqliteStore() { closeDatabase(); }

std::unique_ptr<ZIVSqliteStore> ZIVSqliteStore::initWithDatabasePath(const std::string& path,
                                                                     foundation::Error* error, FileSystem fileSystem) {
  if (!checkOrSetError(!path.empty(), error, 1, "Received empty database path on init")) return nullptr;
  auto store = std::make_unique<ZIVSqliteStore>(path, std::move(fileSystem));
  if (!store->open(error)) return nullptr;
  return store;
}

bool ZIVSqliteStore::open(foundation::Error* error) {
  if (!checkOrSetError(!databasePath_.empty(), error, 1, "Received empty database path on init")) return false;
  if (openAndValidateDatabase(error)) return true;
  // Only a damaged file is given up; anything else (a lock, I/O, space, permission)
  // leaves the file for a later open.
  if (!lastOpenFoundDamage_) return false;
  // The delete gets no error out-parameter, so a failed removal leaves `error` holding the open or
  // validation failure.
  if (!closeAndDeleteDatabase()) return false;
  // There is a single retry; a second damaged open answers false.
  return openAndValidateDatabase(error);
}

void ZIVSqliteStore::setChangeObserver(ChangeObserver observer) {
  changeObserver_ = std::move(observer);
  // On an open store the hook takes effect at once. On a closed one, openAndValidateDatabase
  // installs it at the next open.
  hookChanges();
}

void ZIVSqliteStore::hookChanges() {
  if (!database_) return;
  if (!changeObserver_) {
    sqlite3_update_hook(database_->handle(), nullptr, nullptr);
    return;
  }
  sqlite3_update_hook(
      database_->handle(),
      [](void* store, int operation, const char*, const char* table, sqlite3_int64) {
        // The store registered itself as the hook's user data. closeDatabase, which the destructor
        // calls, ends the connection before the store goes away.
        auto& self = *static_cast<ZIVSqliteStore*>(store);
        // A null table name reaches the observer as an empty view; SQLite's operation code is
        // passed unchanged.
        if (self.changeObserver_) self.changeObserver_(operation, table ? std::string_view(table) : std::string_view());
      },
      this);
}

void ZIVSqliteStore::setPrepareObserverForTesting(std::function<void(std::string_view)> observer) {
  prepareObserver_ = std::move(observer);
  // The observer is also kept in prepareObserver_, which openAndValidateDatabase reapplies on
  // every later open.
  if (database_) database_->setPrepareObserver(prepareObserver_);
}

bool ZIVSqliteStore::openAndValidateDatabase(foundation::Error* error) {
  // The flag is reset first, so a failure before SQLite sees the file (flag read, directory
  // creation) never counts as damage.
  lastOpenFoundDamage_ = false;
  closeDatabase();
  const std::filesystem::path path(databasePath_);
  if (foundation::FileManager::fileExistsAtPath(path)) {
    foundation::Error cause;
    // Nothing here means the flag could not be read, and the open fails with that cause. A set
    // flag is cleared before SQLite opens the file.
    auto immutable = vorare::zuz_isImmutable(path, &cause);
    if (!immutable) {
      if (error) *error = cause;
      return false;
    }
    if (*immutable && !vorare::zuz_clearImmutable(path, error)) return false;
  } else if (!foundation::FileManager::createDirectoryAtPath(path.parent_path(), error, 0700)) {
    return false;
  }
  foundation::Error cause;
  sqlite::Database::Options options;
  options.busyTimeoutMilliseconds = busyTimeoutMilliseconds_;
  database_ = sqlite::Database::open(path, options, &cause);
  if (!database_) {
    // The low byte is the primary code: extended code 266 (SQLITE_IOERR_READ) gives 10.
    int code = static_cast<int>(cause.code) & 0xff;
    lastOpenFoundDamage_ = isDamageCode(code);
    // The context is built by hand from the cause, because with no connection lastErrorCode would
    // answer SQLITE_MISUSE.
    setErrorOutWithMonitorContext(
        error, 3,
        "Database operation \"initialize sqlite handle\" failed with sqlite code " + std::to_string(code) +
            " and error message \"" + cause.localizedDescription + "\"",
        "initialize sqlite handle," + std::to_string(code) + ",NA,");
    return false;
  }
  if (prepareObserver_) database_->setPrepareObserver(prepareObserver_);
  hookChanges();
  // Tells the observer that the connection opened, a change it cannot name.
  noteUnnamedChange();
  foundation::Error backupError;
  // A failed backup exclusion is only logged; the open goes on.
  if (!excludeFileFromBackup(databasePath_, &backupError)) {
    zivLog(kZIVFailedExcludeDatabaseFile, {backupError});
  }
  // validateDatabaseWithError sets lastOpenFoundDamage_, which decides whether open() deletes and
  // retries. Closing keeps the store closed on failure.
  if (!validateDatabaseWithError(error)) {
    closeDatabase();
    return false;
  }
  if (!chooseJournal(error)) {
    closeDatabase();
    return false;
  }
  return true;
}

bool ZIVSqliteStore::chooseJournal(foundation::Error* error) {
  // The mode is kept in the file; SQLite answers the mode in force, which is not "wal"
  // where the file system cannot share the log's index between connections.
  auto statement = prepareSQL("PRAGMA journal_mode=WAL", error);
  if (!statement) return false;
  if (step(*statement) != sqlite::StepResult::Row) {
    setDatabaseError(error, "set journal mode");
    return false;
  }
  // The answer is uppercased, so "wal" and "WAL" compare alike.
  const std::string mode = zivUpperASCII(statement->columnText(0));
  statement.reset();
  if (mode == "WAL") return executeSQL("PRAGMA synchronous=NORMAL"_sql, error);
  zivLog(kZIVWriteAheadLogNotAvailable);
  // Without the log only a full sync at every commit keeps a killed process's commits.
  return executeSQL("PRAGMA synchronous=FULL"_sql, error);
}

void ZIVSqliteStore::setBusyTimeout(int milliseconds) {
  // Never 0: a begin that waits for a lock tries again at once and would spin.
  busyTimeoutMilliseconds_ = std::max(1, milliseconds);
  // The result is ignored; the stored value still applies at every later open.
  if (database_) (void)database_->setBusyTimeout(busyTimeoutMilliseconds_);
}

bool ZIVSqliteStore::validateDatabaseWithError(foundation::Error* error) {
  if (!checkOrSetError(isOpen(), error, 2, "Validate database failed. Database not open.")) return false;
  auto check = prepareSQL("PRAGMA integrity_check", error);
  if (!check) {
    // A prepare that fails with a damage code also counts as damage.
    lastOpenFoundDamage_ = isDamageCode(lastErrorCode());
    return false;
  }
  auto result = step(*check);
  bool ok = result == sqlite::StepResult::Row && check->columnCount() == 1 &&
            check->columnType(0) == sqlite::ColumnType::Text && check->columnText(0) == "ok";
  if (!ok) {
    // A row other than "ok" means the check ran and found problems, so it counts as damage. A step
    // failure counts only with a damage code; SQLITE_BUSY, for example, leaves the file alone.
    lastOpenFoundDamage_ = result == sqlite::StepResult::Row || isDamageCode(lastErrorCode());
    setDatabaseError(error, "validate database");
  }
  return ok;
}

void ZIVSqliteStore::closeDatabase() {
  if (!database_) return;
  cache_.clear();  // finalizes every cached statement
  control_.clear();
  // The observer hears of the close before the connection goes.
  noteUnnamedChange();
  // The deferring close cannot be refused: with every statement finalized above it closes
  // at once, so the failure line 34018 of a refused close has no cause left.
  database_->close();
  database_.reset();
}

bool ZIVSqliteStore::removeFile(const std::filesystem::path& path, foundation::Error* error) {
  // A missing file counts as removed, so fileSystem_.removeFile only sees existing paths.
  if (!foundation::FileManager::fileExistsAtPath(path)) return true;
  return fileSystem_.removeFile(path, error);
}

bool ZIVSqliteStore::closeAndDeleteDatabase(foundation::Error* error) {
  closeDatabase();
  const std::filesystem::path path(databasePath_);
  // A flag that stays makes the removal below fail, which is reported there.
  if (foundation::FileManager::fileExistsAtPath(path)) (void)vorare::zuz_clearImmutable(path);
  bool removed = true;
  // The empty suffix is the database itself. For "a.db" the loop tries "a.db", "a.db-journal",
  // "a.db-wal" and "a.db-shm", and it tries each of them even after a failure.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    foundation::Error cause;
    if (!removeFile(databasePath_ + suffix, &cause)) {
      zivLog(kZIVFailedDeleteDatabase, {cause});
      if (error && removed) *error = cause;  // the first file that stayed
      removed = false;
    }
  }
  return removed;
}

// --- Errors.

int ZIVSqliteStore::lastErrorCode() const {
  // An injected failure reports SQLITE_IOERR whatever the connection's own code is.
  if (injectedFailure_) return SQLITE_IOERR;
  // The low byte turns an extended code into its primary code; a closed store answers
  // SQLITE_MISUSE.
  return database_ ? (sqlite3_errcode(database_->handle()) & 0xff) : SQLITE_MISUSE;
}

std::optional<std::string> ZIVSqliteStore::lastErrorMessage() {
  if (!database_) {
    zivLog(kZIVFailedGetLastError);
    return std::nullopt;
  }
  // This message matches the SQLITE_IOERR that lastErrorCode reports for an injected failure.
  if (injectedFailure_) return std::string("disk I/O error");
  return std::string(sqlite3_errmsg(database_->handle()));
}

std::string ZIVSqliteStore::errorDescriptionForDatabaseOperation(const std::string& operation) {
  // A closed store gives an empty description.
  if (!database_) return {};
  auto message = lastErrorMessage();
  return "Database operation \"" + operation + "\" failed with sqlite code " + std::to_string(lastErrorCode()) +
         " and error message \"" + message.value_or("") + "\"";
}

std::string ZIVSqliteStore::monitorContextForDatabaseOperation(const std::string& operation) {
  std::string context = operation.empty() ? "Unknown operation" : operation;
  context += ',';
  context += std::to_string(lastErrorCode());
  context += fileSystem_.isWritable(databasePath_) ? ",A," : ",NA,";
  auto free = fileSystem_.freeBytes(databasePath_);
  if (free) {
    // The free space is shifted to whole MiB, and the floor of its base-10 log is written. For 5
    // GiB, 5120 MiB gives 3, so a context reads like "validate database,11,A,3". Under 1 MiB
    // writes "-1", and unknown free space leaves the field empty after the comma.
    if (*free > 0xFFFFF) {
      context += std::to_string(static_cast<int>(std::floor(std::log10(static_cast<double>(*free >> 20)))));
    } else {
      context += "-1";
    }
  }
  return context;
}

void ZIVSqliteStore::setDatabaseError(foundation::Error* error, const std::string& operation) {
  // Without an out-parameter, neither the description nor the context is computed.
  if (!error) return;
  *error = ziv_errorWithCode(3, errorDescriptionForDatabaseOperation(operation),
                             monitorContextForDatabaseOperation(operation));
}

}  // namespace analytics
