#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// What a column of the current row holds (SQLite's storage classes).
enum class ColumnType { Null, Integer, Float, Text, Blob };

// What one step of a statement came to.
enum class StepResult {
  Row,     // a row is ready to be read
  Done,    // the statement ran to its end
  Failed,  // the statement failed; the error says why
};

// One prepared statement (Database::prepare makes them). Owns the statement and finalizes
// it when destroyed; movable, not copyable. An empty Statement (default-made or moved
// from) answers every call as a misuse: binds fail, step fails with SQLITE_MISUSE,
// columns read as NULL.
//
// Parameter indexes start at 1 and column indexes at 0, as in SQLite.
//
// Binds copy their value. A bind that fails (an index out of range, ...) returns false,
// and the first such failure is kept and reported by the next step() or run() instead of
// running the statement, so a sequence of binds needs only one check. reset() forgets it.
//
// A statement may outlive its Database object (SQLite keeps the closed connection until the
// last statement is finalized), but may then only be destroyed. Use from one thread at a
// time.
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // True when this holds a prepared statement.
  bool isPrepared() const { return stmt_ != nullptr; }
  explicit operator bool() const { return isPrepared(); }

  // The text it was prepared from ("" when empty).
  std::string sql() const;

  // Typed binds. Text is UTF-8 and blobs are bytes, both of the given length (embedded NUL
  // bytes are kept); an empty blob binds a zero-length blob, not NULL. True on success. A
  // failed bind is kept and fails the next step with its error, so a caller that checks the
  // step may leave these answers alone.
  bool bindNull(int index);
  bool bindInt64(int index, int64_t value);
  bool bindDouble(int index, double value);
  bool bindText(int index, std::string_view value);
  bool bindBlob(int index, std::span<const uint8_t> value);
  // Sets every parameter back to NULL.
  void clearBindings();

  // Runs the statement to its next row. Failed fills `*error` (when given) with SQLite's
  // code and message and the statement's text; reset() before running it again.
  [[nodiscard]] StepResult step(foundation::Error* error = nullptr);
  // Steps until the end, skipping any rows (for INSERT, UPDATE, DELETE, DDL). True when it
  // ran to its end; false with `*error` filled otherwise.
  [[nodiscard]] bool run(foundation::Error* error = nullptr);
  // Steps through every row, calling `row` with this statement positioned on it. True when
  // it ran to its end; false with `*error` filled when a step failed (after the rows before
  // it were seen).
  [[nodiscard]] bool forEachRow(const std::function<void(const Statement&)>& row, foundation::Error* error = nullptr);
  // Makes the statement ready to run again from its start, keeping the binds, and forgets
  // a kept bind failure. The outcome of the last step is not reported again here.
  void reset();

  // The current row. A column read without a current row or with an index outside
  // [0, columnCount()) answers as a NULL column would (ColumnType::Null, 0, 0.0, "", no
  // bytes); it never reads outside the row. Texts and blobs are copied, NUL bytes included.
  int columnCount() const;
  ColumnType columnType(int index) const;
  bool isNull(int index) const { return columnType(index) == ColumnType::Null; }
  int64_t columnInt64(int index) const;
  double columnDouble(int index) const;
  std::string columnText(int index) const;
  std::vector<uint8_t> columnBlob(int index) const;

  // The statement for SQLite's own calls; owned by this object.
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool hasColumn(int index) const;
  bool bound(int rc);

  sqlite3_stmt* stmt_ = nullptr;
  std::optional<foundation::Error> bindError_;
};

}  // namespace sqlite
