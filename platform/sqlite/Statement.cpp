/*
 * Wraps one sqlite3_stmt behind binds, stepping and column reads. Binds and step() take the
 * connection's lock through ConnectionLock around their SQLite call. A failed bind is kept in
 * bindError_ by bound() and becomes step()'s failure. run() and forEachRow() loop over step(), so
 * they get the same empty-statement and kept-bind checks. reset() clears that error and rewinds
 * the statement. Column reads go through hasColumn(), which bounds indexes by sqlite3_data_count,
 * so a read without a current row answers as NULL.
 */
#include "platform/sqlite/Statement.h"

#include <sqlite3.h>

#include <utility>

#include "platform/sqlite/ConnectionLock.h"
#include "platform/sqlite/SQLiteError.h"

namespace sqlite {

namespace {

// The error for any call on an empty Statement: SQLITE_MISUSE serves as both the primary and the
// extended code, and no statement text is attached.
foundation::Error notPrepared() { return makeError(SQLITE_MISUSE, "The statement is not prepared."); }

}  // namespace

// sqlite3_finalize on a null pointer is a no-op, so default-made and moved-from objects are
// destroyed without a check.
Statement::~Statement() { sqlite3_finalize(stmt_); }

// std::exchange leaves `other` null, so only one object ever finalizes the statement. A moved-from
// optional still holds a value, so `other`'s kept error is reset explicitly.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), bindError_(std::move(other.bindError_)) {
  other.bindError_.reset();
}

// Finalizes its own statement before taking the other's. The self-check stops it finalizing the
// statement it is about to keep.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bindError_ = std::move(other.bindError_);
    other.bindError_.reset();
  }
  return *this;
}

// sqlite3_sql may answer null; that case and an empty Statement both give "".
std::string Statement::sql() const {
  const char* text = stmt_ ? sqlite3_sql(stmt_) : nullptr;
  return text ? text : "";
}

// Keeps only the first failure; later failed binds still return false but never overwrite it.
// Example: on a two-parameter statement, bindInt64(5, x) fails with SQLITE_RANGE and is kept;
// bindText(1, "a") then succeeds; step() fails with SQLITE_RANGE. The bind methods call this with
// the lock held, so the message is that bind's.
bool Statement::bound(int rc) {
  if (rc == SQLITE_OK) return true;
  if (!bindError_) bindError_ = errorFrom(sqlite3_db_handle(stmt_), rc, sql());
  return false;
}

// On an empty Statement each bind returns false without keeping an error; step() reports the
// misuse itself.
bool Statement::bindNull(int index) {
  if (!stmt_) return false;
  ConnectionLock lock(sqlite3_db_handle(stmt_));
  return bound(sqlite3_bind_null(stmt_, index));
}

bool Statement::bindInt64(int index, int64_t value) {
  if (!stmt_) return false;
  ConnectionLock lock(sqlite3_db_handle(stmt_));
  return bound(sqlite3_bind_int64(stmt_, index, value));
}

bool Statement::bindDouble(int index, double value) {
  if (!stmt_) return false;
  ConnectionLock lock(sqlite3_db_handle(stmt_));
  return bound(sqlite3_bind_double(stmt_, index, value));
}

bool Statement::bindText(int index, std::string_view value) {
  if (!stmt_) return false;
  ConnectionLock lock(sqlite3_db_handle(stmt_));
  // data() of an empty view may be null, which SQLite would bind as NULL.
  const char* data = value.data() ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so `value` may go away
  // afterwards. The explicit length keeps embedded NUL bytes.
  return bound(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool Statement::bindBlob(int index, std::span<const uint8_t> value) {
  if (!stmt_) return false;
  ConnectionLock lock(sqlite3_db_handle(stmt_));
  // An empty span's data() may be null, and a null blob pointer binds NULL; a zero-length zeroblob
  // binds an empty blob instead.
  if (value.empty()) return bound(sqlite3_bind_zeroblob(stmt_, index, 0));
  return bound(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

// Does not forget a kept bind failure; only reset() does.
void Statement::clearBindings() {
  if (stmt_) sqlite3_clear_bindings(stmt_);
}

// The order of checks matters: an empty statement, then a kept bind failure (the statement is not
// run at all), then sqlite3_step. errorFrom runs while the lock is still held, so the message is
// this step's. `*error` is left untouched on Row and Done.
StepResult Statement::step(foundation::Error* error) {
  if (!stmt_) {
    if (error) *error = notPrepared();
    return StepResult::Failed;
  }
  if (bindError_) {
    if (error) *error = *bindError_;
    return StepResult::Failed;
  }
  ConnectionLock lock(sqlite3_db_handle(stmt_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  if (error) *error = errorFrom(sqlite3_db_handle(stmt_), rc, sql());
  return StepResult::Failed;
}

// Rows are discarded; the first Failed step ends the loop with `*error` already filled by step().
bool Statement::run(foundation::Error* error) {
  for (;;) {
    switch (step(error)) {
      case StepResult::Row: continue;
      case StepResult::Done: return true;
      case StepResult::Failed: return false;
    }
  }
}

// `row` is called synchronously between steps and gets a const Statement, so it can read columns
// but cannot step, bind or reset.
bool Statement::forEachRow(const std::function<void(const Statement&)>& row, foundation::Error* error) {
  for (;;) {
    switch (step(error)) {
      case StepResult::Row: row(*this); continue;
      case StepResult::Done: return true;
      case StepResult::Failed: return false;
    }
  }
}

// sqlite3_reset keeps the bound values.
void Statement::reset() {
  bindError_.reset();
  // The code sqlite3_reset returns repeats the last step's failure, already reported.
  if (stmt_) sqlite3_reset(stmt_);
}

// sqlite3_data_count is 0 before the first step and after Done, so no index passes hasColumn then.
int Statement::columnCount() const { return stmt_ ? sqlite3_data_count(stmt_) : 0; }

bool Statement::hasColumn(int index) const { return index >= 0 && index < columnCount(); }

// The default branch covers SQLITE_NULL.
ColumnType Statement::columnType(int index) const {
  if (!hasColumn(index)) return ColumnType::Null;
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

int64_t Statement::columnInt64(int index) const {
  return hasColumn(index) ? sqlite3_column_int64(stmt_, index) : 0;
}

double Statement::columnDouble(int index) const { return hasColumn(index) ? sqlite3_column_double(stmt_, index) : 0.0; }

std::string Statement::columnText(int index) const {
  if (!hasColumn(index)) return {};
  // The pointer first, then its length, as SQLite asks: the length is of the converted value.
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // sqlite3_column_text answers null for a NULL value, which reads as "".
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::vector<uint8_t> Statement::columnBlob(int index) const {
  if (!hasColumn(index)) return {};
  // SQLite answers a null pointer for a zero-length blob, so it reads as an empty vector, the same
  // as NULL.
  auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
  if (!bytes) return {};
  return std::vector<uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt_, index));
}

}  // namespace sqlite
