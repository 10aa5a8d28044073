/*
 * Wraps one sqlite3 connection. Every method checks db_ first and reports SQLITE_MISUSE once the
 * connection is closed. The text-taking calls refuse a NUL byte, then hold the connection mutex
 * across the SQLite call and the errorFrom read, so the reported error is that call's own. open
 * turns on extended result codes before it sets the busy timeout. prepare and prepareFirst both
 * compile with sqlite3_prepare_v3 and tell the observer, and checkIntegrity is built on prepare
 * and Statement::forEachRow.
 */
#include "platform/sqlite/Database.h"

#include <string>

#include "platform/sqlite/ConnectionLock.h"
#include "platform/sqlite/SQLiteError.h"

namespace sqlite {

namespace {

foundation::Error closedError(std::string_view sql = {}) {
  return makeError(SQLITE_MISUSE, "The database is closed.", sql);
}

// SQLite reads SQL up to a NUL byte: what follows one would be dropped without a word.
bool refuseNul(std::string_view sql, foundation::Error* error) {
  if (sql.find('\0') == std::string_view::npos) return false;
  if (error) *error = makeError(SQLITE_MISUSE, "The text holds a NUL byte.", sql);
  return true;
}

bool onlySeparators(std::string_view text) {
  return text.find_first_not_of("; \t\r\n") == std::string_view::npos;
}

}  // namespace

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, const Options& options,
                                         foundation::Error* error) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<Database> database(new Database());
  database->path_ = path;
  int rc = sqlite3_open_v2(path.c_str(), &database->db_, options.flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite hands back a connection holding the error unless it ran out of memory.
    if (error) *error = errorFrom(database->db_, rc);
    return nullptr;
  }
  // Turned on first, so that every later errorFrom sees the extended code.
  sqlite3_extended_result_codes(database->db_, 1);
  // If setting the timeout fails, the Database is destroyed here and its connection is closed.
  if (!database->setBusyTimeout(options.busyTimeoutMilliseconds, error)) return nullptr;
  return database;
}

Database::~Database() { close(); }

void Database::close() {
  // The v2 close defers to the last finalize, so statements may outlive the connection.
  if (db_) sqlite3_close_v2(db_);
  // Clearing db_ makes a second close do nothing and makes every later call report the closed
  // error.
  db_ = nullptr;
}

bool Database::exec(std::string_view sql, foundation::Error* error) {
  if (!db_) {
    if (error) *error = closedError(sql);
    return false;
  }
  if (refuseNul(sql, error)) return false;
  // A string_view need not end in a NUL, so a copy supplies one.
  std::string text(sql);  // sqlite3_exec wants a NUL-terminated text
  ConnectionLock lock(db_);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  if (error) *error = errorFrom(db_, rc, sql);
  return false;
}

Statement Database::prepare(std::string_view sql, foundation::Error* error) {
  if (!db_) {
    if (error) *error = closedError(sql);
    return {};
  }
  if (refuseNul(sql, error)) return {};
  ConnectionLock lock(db_);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Passing the length lets SQLite read a string_view that does not end in a NUL.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, &tail);
  if (rc != SQLITE_OK) {
    if (error) *error = errorFrom(db_, rc, sql);
    sqlite3_finalize(stmt);
    return {};
  }
  Statement statement(stmt);
  // The observer hears of the text even when the checks below then refuse it.
  if (stmt && prepareObserver_) prepareObserver_(sql);
  const char* end = sql.data() + sql.size();
  // stmt is null when the text is only white space or comments. Whatever follows the first
  // statement may hold only ";" and white space; in "SELECT 1; SELECT 2" the rest is refused, and
  // a trailing comment is refused too.
  if (!stmt || !onlySeparators(std::string_view(tail ? tail : end, end))) {
    if (error) {
      *error = makeError(SQLITE_MISUSE, stmt ? "The text holds more than one statement." : "The text holds no statement.",
                         sql);
    }
    return {};
  }
  return statement;
}

Statement Database::prepareFirst(std::string_view sql, unsigned prepareFlags, size_t* tailOffset,
                                 foundation::Error* error) {
  if (!db_) {
    if (error) *error = closedError(sql);
    return {};
  }
  if (refuseNul(sql, error)) return {};
  ConnectionLock lock(db_);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), prepareFlags, &stmt, &tail);
  if (rc != SQLITE_OK) {
    if (error) *error = errorFrom(db_, rc, sql);
    sqlite3_finalize(stmt);
    return {};
  }
  // Unlike prepare, the text after the first statement is not checked here; the caller judges it
  // through tailOffset.
  if (!stmt) {
    if (error) *error = makeError(SQLITE_MISUSE, "The text holds no statement.", sql);
    return {};
  }
  // The offset counts bytes and includes the first statement's ";": "SELECT 1; SELECT 2" gives 9.
  if (tailOffset) *tailOffset = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
  if (prepareObserver_) prepareObserver_(sql);
  return Statement(stmt);
}

bool Database::setBusyTimeout(int milliseconds, foundation::Error* error) {
  if (!db_) {
    if (error) *error = closedError();
    return false;
  }
  ConnectionLock lock(db_);
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc == SQLITE_OK) return true;
  if (error) *error = errorFrom(db_, rc);
  return false;
}

bool Database::checkIntegrity(foundation::Error* error, int maxProblems) {
  // A maxProblems of zero or less is asked for as 1.
  std::string sql = "PRAGMA integrity_check(" + std::to_string(maxProblems > 0 ? maxProblems : 1) + ")";
  Statement check = prepare(sql, error);
  if (!check) return false;
  std::string problems;
  bool ran = check.forEachRow(
      [&](const Statement& row) {
        std::string line = row.columnText(0);
        // A sound database returns the single row "ok"; every other row is one problem, and the
        // problems are joined by newlines.
        if (line != "ok") problems += (problems.empty() ? "" : "\n") + line;
      },
      error);
  if (!ran) return false;
  if (problems.empty()) return true;
  if (error) *error = makeError(SQLITE_CORRUPT, problems, sql);
  return false;
}

int64_t Database::lastInsertRowID() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int64_t Database::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

// Autocommit is off exactly while a BEGIN is open.
bool Database::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

}  // namespace sqlite
