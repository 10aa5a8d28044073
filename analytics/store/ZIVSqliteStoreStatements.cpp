/*
 * Prepares SQL, keeps a per-connection cache of prepared statements keyed by their exact text,
 * binds values and steps statements. statementForQuery hands out a Lease that wraps either a
 * cached statement marked in use or one prepared only for this use. The Lease's destructor calls
 * cleanUpStatement, which resets a cached statement and clears its mark so the next caller with
 * the same text reuses it. Every step goes through step(), where a countdown can force a failure.
 */
#include <cctype>
#include <string_view>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVSqliteStore.h"
#include "analytics/store/ZIVSqliteStoreLease.h"
#include "analytics/store/ZIVStoreLog.h"
#include "platform/sqlite/Statement.h"

// The store's statements: compiling, the per-connection cache, binding and stepping.

namespace analytics {
namespace {

// Only text is upper-cased, so word must already be in capitals. Any substring matches, so
// "nowhere" contains WHERE. "select * from t where x=1" matches at index 16.
bool containsCaseInsensitive(const std::string& text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < word.size() && std::toupper(static_cast<unsigned char>(text[i + j])) == word[j]) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

}  // namespace

// --- Statements.

sqlite::StepResult ZIVSqliteStore::step(sqlite::Statement& statement) {
  // Cleared on every call, so the flag reflects only the latest step.
  injectedFailure_ = false;
  // With stepsUntilFailure_ at 3, the first two steps run and the third returns Failed without
  // touching the statement. At zero the countdown stays off.
  if (stepsUntilFailure_ > 0 && --stepsUntilFailure_ == 0) {
    injectedFailure_ = true;
    return sqlite::StepResult::Failed;
  }
  return statement.step();
}

// SQLITE_PREPARE_PERSISTENT tells SQLite the statement may be kept and reused. prepareFirst
// compiles only the first statement and reports how much text it used, so text left after that
// first statement is refused, and the compiled statement is dropped on return.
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

// Clears earlier bindings, then binds value i to parameter i + 1, since SQLite parameters start at
// 1. The binding follows the variant's alternative, and the last alternative is bound as a blob. A
// failed bind does not stop the loop: later values are still bound, and the error holds the last
// failure.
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

// Reuses the cached statement for the exact text when it is not leased. Otherwise it prepares a
// statement and caches it only if the text has no entry yet and has a "?" or no WHERE. So "UPDATE
// t SET a=? WHERE b=?" is cached, "DELETE FROM t WHERE a=1" is not, and a text whose cached
// statement is leased gets a one-off one. The "?" test looks at any character, including one
// inside a string literal.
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
    // The placeholder check runs only on the uncached path. A cache hit is bound with whatever
    // values are given.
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
  // On a bind failure, returning destroys the lease, which clears the cache entry's in-use mark.
  if (!parameterValues.empty() && !bindValues(parameterValues, lease->statement(), error)) return nullptr;
  return lease;
}

// Resets the cached statement and clears its bindings so the next user starts from the first row
// with no values. The in-use mark is cleared only when the cache entry still holds this very
// statement; otherwise the mismatch is logged.
void ZIVSqliteStore::cleanUpStatement(Lease& lease) {
  if (!lease.isCached()) return;  // the owned statement is finalized with the lease
  lease.cached_->reset();
  lease.cached_->clearBindings();
  auto found = cache_.find(lease.sql());
  if (found == cache_.end()) return;
  if (found->second.statement.get() != lease.cached_) {
    zivLog(kZIVStatementNotSameOne);
    return;
  }
  found->second.inUse = false;
}

// Steps once. Only Done counts as success, so a statement that returns a row fails.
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

// Always prepares a new statement and never uses the cache, so the statement is finalized when the
// call ends.
bool ZIVSqliteStore::executeSQL(const ZIVSqlText& sql, foundation::Error* error) {
  if (!checkOrSetError(!sql.empty(), error, 1, "Received empty SQL string to execute")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Execute SQL failed. Database not open.")) return false;
  auto statement = prepareSQL(sql.str(), error);
  if (!statement) return false;
  // Any text may change rows the update hook does not report (a whole table emptied).
  noteUnnamedChange();
  return executeSQLStatement(std::move(statement), error);
}

// With fresh, the statement belongs to this call and is finalized on return. Otherwise it is
// leased through the cache. Either way only Done succeeds.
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

// Maps the column's storage class to the matching ZIVSqlValue alternative. An empty blob gives
// nullopt, which recordsForQuery logs and skips. A type outside the five cases falls through to
// nullopt.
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

}  // namespace analytics
