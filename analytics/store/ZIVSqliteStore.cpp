#include "analytics/store/ZIVSqliteStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVStoragePaths.h"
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
  return static_cast<int64_t>(std::get<double>(number));
}

namespace {

bool isDamageCode(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

bool containsCaseInsensitive(const std::string& text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < word.size() && std::toupper(static_cast<unsigned char>(text[i + j])) == word[j]) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

bool startsWithSelect(const std::string& text) {
  static constexpr std::string_view kSelect = "SELECT";
  if (text.size() < kSelect.size()) return false;
  for (size_t i = 0; i < kSelect.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != kSelect[i]) return false;
  }
  return true;
}

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// A statement handed out for one use: a cached one (reset on release) or one prepared
// for this use (finalized on release).
class ZIVSqliteStore::Lease {
 public:
  Lease(ZIVSqliteStore& store, std::string sql, sqlite::Statement* cached, std::unique_ptr<sqlite::Statement> owned)
      : store_(store), sql_(std::move(sql)), cached_(cached), owned_(std::move(owned)) {}
  ~Lease() { store_.cleanUpStatement(*this); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  sqlite::Statement& statement() { return cached_ ? *cached_ : *owned_; }
  const std::string& sql() const { return sql_; }
  bool isCached() const { return cached_ != nullptr; }
  std::unique_ptr<sqlite::Statement> takeOwned() { return std::move(owned_); }

 private:
  friend class ZIVSqliteStore;
  ZIVSqliteStore& store_;
  std::string sql_;
  sqlite::Statement* cached_;
  std::unique_ptr<sqlite::Statement> owned_;
};

ZIVSqliteStore::ZIVSqliteStore(std::string path, FileSystem fileSystem)
    : databasePath_(std::move(path)), fileSystem_(std::move(fileSystem)) {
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
  if (!closeAndDeleteDatabase()) return false;
  return openAndValidateDatabase(error);
}

void ZIVSqliteStore::setPrepareObserverForTesting(std::function<void(std::string_view)> observer) {
  prepareObserver_ = std::move(observer);
  if (database_) database_->setPrepareObserver(prepareObserver_);
}

bool ZIVSqliteStore::openAndValidateDatabase(foundation::Error* error) {
  lastOpenFoundDamage_ = false;
  closeDatabase();
  const std::filesystem::path path(databasePath_);
  if (foundation::FileManager::fileExistsAtPath(path)) {
    foundation::Error cause;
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
    int code = static_cast<int>(cause.code) & 0xff;
    lastOpenFoundDamage_ = isDamageCode(code);
    setErrorOutWithMonitorContext(
        error, 3,
        "Database operation \"initialize sqlite handle\" failed with sqlite code " + std::to_string(code) +
            " and error message \"" + cause.localizedDescription + "\"",
        "initialize sqlite handle," + std::to_string(code) + ",NA,");
    return false;
  }
  if (prepareObserver_) database_->setPrepareObserver(prepareObserver_);
  foundation::Error backupError;
  if (!excludeFileFromBackup(databasePath_, &backupError)) {
    zivLog(4, 34017, "Failed to exclude database file from backup", {backupError});
  }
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
  const std::string mode = upper(statement->columnText(0));
  statement.reset();
  if (mode == "WAL") return executeSQL("PRAGMA synchronous=NORMAL"_sql, error);
  zivLog(4, 23303, "Write-ahead log not available. Using the rollback journal");
  // Without the log only a full sync at every commit keeps a killed process's commits.
  return executeSQL("PRAGMA synchronous=FULL"_sql, error);
}

void ZIVSqliteStore::setBusyTimeout(int milliseconds) {
  // Never 0: a begin that waits for a lock tries again at once and would spin.
  busyTimeoutMilliseconds_ = std::max(1, milliseconds);
  if (database_) (void)database_->setBusyTimeout(busyTimeoutMilliseconds_);
}

bool ZIVSqliteStore::validateDatabaseWithError(foundation::Error* error) {
  if (!checkOrSetError(isOpen(), error, 2, "Validate database failed. Database not open.")) return false;
  auto check = prepareSQL("PRAGMA integrity_check", error);
  if (!check) {
    lastOpenFoundDamage_ = isDamageCode(lastErrorCode());
    return false;
  }
  auto result = step(*check);
  bool ok = result == sqlite::StepResult::Row && check->columnCount() == 1 &&
            check->columnType(0) == sqlite::ColumnType::Text && check->columnText(0) == "ok";
  if (!ok) {
    lastOpenFoundDamage_ = result == sqlite::StepResult::Row || isDamageCode(lastErrorCode());
    setDatabaseError(error, "validate database");
  }
  return ok;
}

void ZIVSqliteStore::closeDatabase() {
  if (!database_) return;
  cache_.clear();  // finalizes every cached statement
  // The deferring close cannot be refused: with every statement finalized above it closes
  // at once, so the failure line 34018 of a refused close has no cause left.
  database_->close();
  database_.reset();
}

bool ZIVSqliteStore::removeFile(const std::filesystem::path& path, foundation::Error* error) {
  if (!foundation::FileManager::fileExistsAtPath(path)) return true;
  return fileSystem_.removeFile(path, error);
}

bool ZIVSqliteStore::closeAndDeleteDatabase(foundation::Error* error) {
  closeDatabase();
  const std::filesystem::path path(databasePath_);
  // A flag that stays makes the removal below fail, which is reported there.
  if (foundation::FileManager::fileExistsAtPath(path)) (void)vorare::zuz_clearImmutable(path);
  bool removed = true;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    foundation::Error cause;
    if (!removeFile(databasePath_ + suffix, &cause)) {
      zivLog(1, 34019, "Failed to delete database. Error", {cause});
      if (error && removed) *error = cause;  // the first file that stayed
      removed = false;
    }
  }
  return removed;
}

// --- Errors.

int ZIVSqliteStore::lastErrorCode() const {
  if (injectedFailure_) return SQLITE_IOERR;
  return database_ ? (sqlite3_errcode(database_->handle()) & 0xff) : SQLITE_MISUSE;
}

std::optional<std::string> ZIVSqliteStore::lastErrorMessage() {
  if (!database_) {
    zivLog(1, 34022, "Failed to get last error message. Database not open");
    return std::nullopt;
  }
  if (injectedFailure_) return std::string("disk I/O error");
  return std::string(sqlite3_errmsg(database_->handle()));
}

std::string ZIVSqliteStore::errorDescriptionForDatabaseOperation(const std::string& operation) {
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
    if (*free > 0xFFFFF) {
      context += std::to_string(static_cast<int>(std::floor(std::log10(static_cast<double>(*free >> 20)))));
    } else {
      context += "-1";
    }
  }
  return context;
}

void ZIVSqliteStore::setDatabaseError(foundation::Error* error, const std::string& operation) {
  if (!error) return;
  *error = ziv_errorWithCode(3, errorDescriptionForDatabaseOperation(operation),
                             monitorContextForDatabaseOperation(operation));
}

// --- Statements.

sqlite::StepResult ZIVSqliteStore::step(sqlite::Statement& statement) {
  injectedFailure_ = false;
  if (stepsUntilFailure_ > 0 && --stepsUntilFailure_ == 0) {
    injectedFailure_ = true;
    return sqlite::StepResult::Failed;
  }
  return statement.step();
}

std::unique_ptr<sqlite::Statement> ZIVSqliteStore::prepareSQL(const std::string& sql, foundation::Error* error) {
  if (!checkOrSetError(!sql.empty(), error, 1, "Received empty SQL string to prepare")) return nullptr;
  if (!checkOrSetError(isOpen(), error, 2, "Prepare SQL failed. Database not open.")) return nullptr;
  injectedFailure_ = false;
  size_t used = 0;
  auto statement = database_->prepareFirst(sql, SQLITE_PREPARE_PERSISTENT, &used);
  if (!statement) {
    setDatabaseError(error, "prepare statement");
    return nullptr;
  }
  if (used != sql.size()) {
    setErrorOut(error, 1, "Query contained more than one SQL statement.");
    return nullptr;
  }
  return std::make_unique<sqlite::Statement>(std::move(statement));
}

bool ZIVSqliteStore::bindValues(const ZIVSqlValues& values, sqlite::Statement& statement, foundation::Error* error) {
  if (!checkOrSetError(statement.isPrepared(), error, 1, "Failed to bind to NULL statement")) return false;
  statement.clearBindings();
  bool ok = true;
  for (size_t i = 0; i < values.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    bool bound = std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ZIVSqlNull>) return statement.bindNull(index);
          else if constexpr (std::is_same_v<T, int64_t>) return statement.bindInt64(index, v);
          else if constexpr (std::is_same_v<T, double>) return statement.bindDouble(index, v);
          else if constexpr (std::is_same_v<T, std::string>) return statement.bindText(index, v);
          else return statement.bindBlob(index, v);
        },
        values[i]);
    if (!bound) {
      injectedFailure_ = false;
      setDatabaseError(error, "bind values");
      ok = false;
    }
  }
  return ok;
}

std::unique_ptr<ZIVSqliteStore::Lease> ZIVSqliteStore::statementForQuery(const ZIVSqlText& query,
                                                                         const ZIVSqlValues& parameterValues,
                                                                         foundation::Error* error) {
  const std::string& sql = query.str();
  std::unique_ptr<Lease> lease;
  auto found = cache_.find(sql);
  if (found != cache_.end() && !found->second.inUse) {
    found->second.inUse = true;
    lease = std::make_unique<Lease>(*this, sql, found->second.statement.get(), nullptr);
  } else {
    if (!checkOrSetError(isOpen(), error, 2, "Statement for query failed. Database not open.")) return nullptr;
    bool hasPlaceholder = sql.find('?') != std::string::npos;
    if (hasPlaceholder && !checkOrSetError(!parameterValues.empty(), error, 1, "Received empty parameters")) {
      return nullptr;
    }
    bool cacheable = found == cache_.end() && (hasPlaceholder || !containsCaseInsensitive(sql, "WHERE"));
    auto statement = prepareSQL(sql, error);
    if (!statement) return nullptr;
    if (cacheable) {
      auto& entry = cache_[sql];
      entry.statement = std::move(statement);
      entry.inUse = true;
      lease = std::make_unique<Lease>(*this, sql, entry.statement.get(), nullptr);
    } else {
      lease = std::make_unique<Lease>(*this, sql, nullptr, std::move(statement));
    }
  }
  if (!parameterValues.empty() && !bindValues(parameterValues, lease->statement(), error)) return nullptr;
  return lease;
}

void ZIVSqliteStore::cleanUpStatement(Lease& lease) {
  if (!lease.isCached()) return;  // the owned statement is finalized with the lease
  lease.cached_->reset();
  lease.cached_->clearBindings();
  auto found = cache_.find(lease.sql());
  if (found == cache_.end()) return;
  if (found->second.statement.get() != lease.cached_) {
    zivLog(5, 34016, "Statement is not the same one in the cache");
    return;
  }
  found->second.inUse = false;
}

bool ZIVSqliteStore::executeSQLStatement(std::unique_ptr<sqlite::Statement> statement, foundation::Error* error) {
  if (!checkOrSetError(isOpen(), error, 2, "Execute SQL statement failed. Database not open.")) return false;
  if (!checkOrSetError(statement && statement->isPrepared(), error, 1,
                       "Execute SQL statement failed. Statement is NULL.")) {
    return false;
  }
  if (step(*statement) == sqlite::StepResult::Done) return true;
  setDatabaseError(error, "execute statement");
  return false;
}

bool ZIVSqliteStore::executeSQL(const ZIVSqlText& sql, foundation::Error* error) {
  if (!checkOrSetError(!sql.empty(), error, 1, "Received empty SQL string to execute")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Execute SQL failed. Database not open.")) return false;
  auto statement = prepareSQL(sql.str(), error);
  if (!statement) return false;
  return executeSQLStatement(std::move(statement), error);
}

bool ZIVSqliteStore::runWrite(const ZIVSqlText& sql, const ZIVSqlValues& values, bool fresh,
                              const std::string& operation, foundation::Error* error) {
  if (fresh) {
    auto statement = prepareSQL(sql.str(), error);
    if (!statement) return false;
    if (!values.empty() && !bindValues(values, *statement, error)) return false;
    if (step(*statement) == sqlite::StepResult::Done) return true;
    setDatabaseError(error, operation);
    return false;
  }
  auto lease = statementForQuery(sql, values, error);
  if (!lease) return false;
  if (step(lease->statement()) == sqlite::StepResult::Done) return true;
  setDatabaseError(error, operation);
  return false;
}

std::optional<ZIVSqlValue> ZIVSqliteStore::valueAtColumn(int column, const sqlite::Statement& statement) {
  if (!statement.isPrepared()) return std::nullopt;
  switch (statement.columnType(column)) {
    case sqlite::ColumnType::Null: return ZIVSqlValue(ZIVSqlNull{});
    case sqlite::ColumnType::Integer: return ZIVSqlValue(statement.columnInt64(column));
    case sqlite::ColumnType::Float: return ZIVSqlValue(statement.columnDouble(column));
    case sqlite::ColumnType::Text: return ZIVSqlValue(statement.columnText(column));
    case sqlite::ColumnType::Blob: {
      auto bytes = statement.columnBlob(column);
      if (bytes.empty()) return std::nullopt;
      return ZIVSqlValue(std::move(bytes));
    }
  }
  return std::nullopt;
}

// --- Introspection.

std::optional<bool> ZIVSqliteStore::tableExists(ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for table exists")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Table exists failed. Database not open.")) return {};
  auto rows = recordsForQuery("SELECT name FROM sqlite_master WHERE type='table' AND name=?"_sql, {table.text()},
                              error);
  if (!rows) return std::nullopt;
  return !rows->empty();
}

std::optional<std::vector<std::string>> ZIVSqliteStore::readTableInfo(ZIVIdentifier table, bool withTypes,
                                                                      std::map<std::string, std::string>* types,
                                                                      const char* operation,
                                                                      foundation::Error* error) {
  auto lease = statementForQuery("PRAGMA table_info("_sql + ZIVSqlText(table) + ")"_sql, {}, error);
  if (!lease) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    auto result = step(lease->statement());
    if (result == sqlite::StepResult::Done) break;
    if (result == sqlite::StepResult::Failed) {
      setDatabaseError(error, operation);
      return std::nullopt;
    }
    std::string name = lease->statement().columnText(1);
    if (name.empty()) continue;
    if (withTypes) {
      std::string type = lease->statement().columnText(2);
      if (type.empty()) continue;
      (*types)[name] = type;
    }
    names.push_back(name);
  }
  return names;
}

std::optional<std::vector<std::string>> ZIVSqliteStore::columnsForTableWithName(ZIVIdentifier table,
                                                                                foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for get columns")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Get table columns failed. Database not open.")) return {};
  return readTableInfo(table, false, nullptr, "get table columns", error);
}

std::optional<std::map<std::string, std::string>> ZIVSqliteStore::columnInfoForTableWithName(
    ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for column info")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Get table column info failed. Database not open.")) return {};
  std::map<std::string, std::string> types;
  if (!readTableInfo(table, true, &types, "get table column info", error)) return std::nullopt;
  return types;
}

// --- Records.

std::optional<int64_t> ZIVSqliteStore::rowCountForTableWithName(ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for row count")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Row count failed. Database not open.")) return {};
  auto number = numberForQuery("SELECT count(1) FROM "_sql + ZIVSqlText(table), {}, error);
  if (!number) return std::nullopt;
  return zivNumberToInt64(*number);
}

std::optional<int64_t> ZIVSqliteStore::rowCountForTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                                const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for row count")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Row count failed. Database not open.")) return {};
  auto number = numberForQuery("SELECT count(1) FROM "_sql + ZIVSqlText(table) + " WHERE "_sql + ZIVSqlText(column) +
                                   "=?"_sql,
                               {value}, error);
  if (!number) return std::nullopt;
  return zivNumberToInt64(*number);
}

bool ZIVSqliteStore::upsertRecord(const ZIVColumnValues& record, ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!record.empty(), error, 1, "Received empty record for upsert")) return false;
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for upsert")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Upsert record failed. Database not open.")) return false;
  std::vector<ZIVSqlText> columns;
  ZIVSqlValues values;
  for (const auto& [column, value] : record) {
    columns.emplace_back(column);
    values.push_back(value);
  }
  auto sql = "INSERT OR REPLACE INTO "_sql + ZIVSqlText(table) + " ("_sql + ZIVSqlText::joined(columns, ", "_sql) +
             ") VALUES ("_sql;
  std::vector<ZIVSqlText> marks(values.size(), "?"_sql);
  sql += ZIVSqlText::joined(marks, ", "_sql) + ");"_sql;
  // Cached: this is the path every stored event takes.
  return upsertWithText(sql, values, error);
}

bool ZIVSqliteStore::upsertWithText(const ZIVSqlText& sql, const ZIVSqlValues& values, foundation::Error* error) {
  if (!checkOrSetError(isOpen(), error, 2, "Upsert record failed. Database not open.")) return false;
  return runWrite(sql, values, false, "execute statement", error);
}

bool ZIVSqliteStore::updateRecord(const ZIVColumnValues& record, ZIVIdentifier table, ZIVIdentifier column,
                                  const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!record.empty(), error, 1, "Empty record for update")) return false;
  if (!checkOrSetError(!table.text().empty(), error, 1, "Empty table name for update")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Empty column name for update")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Update record failed. Database not open.")) return false;
  std::vector<ZIVSqlText> sets;
  ZIVSqlValues values;
  for (const auto& [name, v] : record) {
    sets.push_back(ZIVSqlText(name) + "=?"_sql);
    values.push_back(v);
  }
  values.push_back(value);
  auto sql = "UPDATE "_sql + ZIVSqlText(table) + " SET "_sql + ZIVSqlText::joined(sets, ","_sql) + " WHERE "_sql +
             ZIVSqlText(column) + "=?"_sql;
  // Cached: the day's counts are updated for every event.
  return runWrite(sql, values, false, "execute statement", error);
}

bool ZIVSqliteStore::updateAllRecordsInTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                     const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Empty table name for update")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Empty column name for update")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Update record failed. Database not open.")) return false;
  return runWrite("UPDATE "_sql + ZIVSqlText(table) + " SET "_sql + ZIVSqlText(column) + "=?"_sql, {value}, false,
                  "update all records value", error);
}

bool ZIVSqliteStore::increaseColumn(ZIVIdentifier column, int64_t amount, ZIVIdentifier table,
                                    const ZIVSqlText& condition, const ZIVSqlValues& parameterValues,
                                    foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Empty table name for increase column")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Empty column name for increase column")) return false;
  if (!checkOrSetError(!condition.empty(), error, 1, "Empty condition for increase column")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Increase column failed. Database not open.")) return false;
  auto info = columnInfoForTableWithName(table, error);
  if (!info) return false;
  auto found = info->find(column.text());
  if (!checkOrSetError(found != info->end(), error, 1, "Invalid column or table name")) return false;
  if (!checkOrSetError(upper(found->second) == "INTEGER", error, 1, "Column type is not integer.")) return false;
  // The amount is bound (first), then the condition's values.
  ZIVSqlValues values{amount};
  values.insert(values.end(), parameterValues.begin(), parameterValues.end());
  return runWrite("UPDATE "_sql + ZIVSqlText(table) + " SET "_sql + ZIVSqlText(column) + " = "_sql +
                      ZIVSqlText(column) + " + ? WHERE "_sql + condition,
                  values, false, "increase records value", error);
}

bool ZIVSqliteStore::deleteRecordFromTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                   const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for delete record")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Received empty column for delete record")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Delete record failed. Database not open.")) return false;
  return runWrite("DELETE FROM "_sql + ZIVSqlText(table) + " WHERE "_sql + ZIVSqlText(column) + "=?"_sql, {value},
                  true, "delete record", error);
}

std::optional<int64_t> ZIVSqliteStore::deleteRecordsFromTableWithName(ZIVIdentifier table,
                                                                      const ZIVSqlText& condition,
                                                                      const ZIVSqlValues& parameterValues,
                                                                      foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for delete record")) return {};
  if (!checkOrSetError(!condition.empty(), error, 1, "Received empty condition for delete record")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Delete records with condition failed. Database not open.")) return {};
  if (!runWrite("DELETE FROM "_sql + ZIVSqlText(table) + " WHERE "_sql + condition, parameterValues, false,
                "delete records with condition", error)) {
    return std::nullopt;
  }
  return database_->changes();
}

bool ZIVSqliteStore::deleteAllRecordsFromTableWithName(ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for delete all records")) {
    return false;
  }
  if (!checkOrSetError(isOpen(), error, 2, "Delete all records failed. Database not open.")) return false;
  return runWrite("DELETE FROM "_sql + ZIVSqlText(table), {}, false, "delete all records", error);
}

bool ZIVSqliteStore::readRowsForQuery(const ZIVSqlText& query, const ZIVSqlValues& parameterValues,
                                      foundation::Error* error, const RowReader& row) {
  if (!checkOrSetError(!query.empty(), error, 1, "Received empty query for records for query")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Query records failed. Database not open.")) return false;
  if (!checkOrSetError(startsWithSelect(query.str()), error, 1, "Received invalid select query")) return false;
  auto lease = statementForQuery(query, parameterValues, error);
  if (!lease) return false;
  auto& statement = lease->statement();
  for (;;) {
    auto result = step(statement);
    if (result == sqlite::StepResult::Done) return true;
    if (result == sqlite::StepResult::Failed) {
      setDatabaseError(error, "query records");
      return false;
    }
    if (!row(statement)) return true;
  }
}

std::optional<std::span<const uint8_t>> ZIVSqliteStore::blobAtColumn(const sqlite::Statement& statement, int column) {
  if (statement.columnType(column) != sqlite::ColumnType::Blob) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement.handle(), column));
  const int size = sqlite3_column_bytes(statement.handle(), column);
  if (!bytes || size <= 0) {
    const char* name = sqlite3_column_name(statement.handle(), column);
    zivLog(4, 34004, "Value is nil for column", {std::string(name ? name : "")});
    return std::nullopt;
  }
  return std::span<const uint8_t>(bytes, static_cast<size_t>(size));
}

std::optional<std::vector<ZIVRecord>> ZIVSqliteStore::recordsForQuery(const ZIVSqlText& query,
                                                                      const ZIVSqlValues& parameterValues,
                                                                      foundation::Error* error,
                                                                      const RecordFilter& filter) {
  std::vector<ZIVRecord> records;
  size_t read = 0;
  const bool done = readRowsForQuery(query, parameterValues, error, [&](const sqlite::Statement& statement) {
    ++read;
    ZIVRecord record;
    for (int column = 0; column < statement.columnCount(); ++column) {
      const char* name = sqlite3_column_name(statement.handle(), column);
      if (!name) {
        zivLog(4, 34003, "Failed to get column name");
        continue;
      }
      auto value = valueAtColumn(column, statement);
      if (!value) {
        zivLog(4, 34004, "Value is nil for column", {std::string(name)});
        continue;
      }
      record[name] = std::move(*value);
    }
    if (filter && !filter(records.size(), record)) return false;
    records.push_back(std::move(record));
    return true;
  });
  if (!done) return std::nullopt;
  if (read > 0 && records.empty()) zivLog(4, 34005, "Database contains records that were all filtered out");
  return records;
}

std::optional<ZIVSqlNumber> ZIVSqliteStore::numberForQuery(const ZIVSqlText& query,
                                                           const ZIVSqlValues& parameterValues,
                                                           foundation::Error* error) {
  if (!checkOrSetError(!query.empty(), error, 1, "Received empty query to get numeric result")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Query numeric result failed. Database not open.")) return {};
  auto lease = statementForQuery(query, parameterValues, error);
  if (!lease) return std::nullopt;
  auto& statement = lease->statement();
  if (step(statement) != sqlite::StepResult::Row) {
    setDatabaseError(error, "query numeric result");
    return std::nullopt;
  }
  switch (statement.columnType(0)) {
    case sqlite::ColumnType::Null: return std::nullopt;
    case sqlite::ColumnType::Integer: return ZIVSqlNumber(statement.columnInt64(0));
    case sqlite::ColumnType::Float: return ZIVSqlNumber(statement.columnDouble(0));
    default: setErrorOut(error, 1, "Found result that was not numeric"); return std::nullopt;
  }
}

// --- Transactions.

bool ZIVSqliteStore::beginTransaction() {
  if (!database_) return false;
  // Another connection's lock delays the transaction, never drops it: each try waits up
  // to the busy timeout, and the next one follows for as long as the lock lasts.
  bool waiting = false;
  for (;;) {
    foundation::Error cause;
    if (database_->exec("BEGIN EXCLUSIVE TRANSACTION", &cause)) return true;
    // SQLITE_LOCKED (a conflict inside this connection) would not end by waiting.
    if (cause.domain != sqlite::kSQLiteErrorDomain || (cause.code & 0xff) != SQLITE_BUSY) return false;
    if (!waiting) zivLog(4, 23301, "Measurement database is locked by another connection. Waiting");
    waiting = true;
  }
}
bool ZIVSqliteStore::endTransaction() { return database_ && database_->exec("END TRANSACTION"); }
bool ZIVSqliteStore::rollbackTransaction() { return database_ && database_->exec("ROLLBACK"); }

bool ZIVSqliteStore::isInTransaction() const { return database_ && database_->inTransaction(); }

bool ZIVSqliteStore::performTransactionWithError(foundation::Error* error, const std::function<bool()>& block) {
  if (!checkOrSetError(static_cast<bool>(block), error, 1, "Received nil transaction block")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Database not open")) return false;
  if (database_->inTransaction()) return performSavepoint(error, block);
  if (!beginTransaction()) {
    setErrorOut(error, 3, "Failed to begin transaction");
    return false;
  }
  afterCommit_.clear();
  bool committed;
  try {
    committed = block();
  } catch (...) {
    afterCommit_.clear();
    if (!rollbackTransaction()) zivLog(1, 34009, "Failed to rollback transaction after exception");
    throw;
  }
  if (committed) {
    if (endTransaction()) {
      auto effects = std::move(afterCommit_);
      afterCommit_.clear();
      for (auto& effect : effects) effect();
      return true;
    }
    afterCommit_.clear();
    setErrorOut(error, 3, "Failed to end transaction");
    // A refused commit may leave the transaction open: nothing of it may stay.
    if (database_->inTransaction()) (void)rollbackTransaction();
    return false;
  }
  afterCommit_.clear();
  setErrorOut(error, 3, "Transaction failed");
  if (!rollbackTransaction()) zivLog(1, 34011, "Failed to rollback transaction");
  return false;
}

bool ZIVSqliteStore::performSavepoint(foundation::Error* error, const std::function<bool()>& block) {
  const std::string name = "nested_" + std::to_string(savepointDepth_);
  if (!database_->exec("SAVEPOINT " + name)) {
    setErrorOut(error, 3, "Failed to begin transaction");
    return false;
  }
  const size_t effectsBefore = afterCommit_.size();
  ++savepointDepth_;
  auto undo = [&] {
    afterCommit_.resize(std::min(afterCommit_.size(), effectsBefore));
    return database_->exec("ROLLBACK TO " + name) && database_->exec("RELEASE " + name);
  };
  bool kept;
  try {
    kept = block();
  } catch (...) {
    --savepointDepth_;
    if (!undo()) zivLog(1, 34009, "Failed to rollback transaction after exception");
    throw;
  }
  --savepointDepth_;
  if (kept && database_->exec("RELEASE " + name)) return true;
  setErrorOut(error, 3, kept ? "Failed to end transaction" : "Transaction failed");
  if (!undo()) zivLog(1, 34011, "Failed to rollback transaction");
  return false;
}

void ZIVSqliteStore::runAfterCommit(std::function<void()> effect) {
  if (!effect) return;
  if (isInTransaction()) {
    afterCommit_.push_back(std::move(effect));
  } else {
    effect();
  }
}

}  // namespace analytics
