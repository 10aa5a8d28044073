#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/base/Error.h"
#include "platform/sqlite/Statement.h"

namespace sqlite {

// One connection to an SQLite database file.
//
// Every failure is returned as a value: false (or an empty result) with `*error` filled,
// when `error` is not null, with an error of kSQLiteErrorDomain that keeps SQLite's result
// code, extended code and message (SQLiteError.h). Nothing here throws.
//
// Threads: a connection opened with SQLITE_OPEN_FULLMUTEX (the default) may be called from
// several threads; each call holds the connection's mutex, so the error it reports is its
// own. Statements are for one thread at a time. A connection must not cross a fork().
class Database {
 public:
  struct Options {
    // sqlite3_open_v2 flags: the access mode (SQLITE_OPEN_READONLY, or READWRITE with or
    // without CREATE) and the threading mode.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // How long a statement waits for a lock another connection holds before it fails with
    // SQLITE_BUSY; 0 fails at once.
    int busyTimeoutMilliseconds = 0;
  };

  // Opens (or, with SQLITE_OPEN_CREATE, creates) the database at `path`; the folder must
  // exist. Results are reported with extended result codes. Opening reads nothing: a file
  // that is not a database fails at its first read. nullptr with `*error` filled on failure.
  [[nodiscard]] static std::unique_ptr<Database> open(const std::filesystem::path& path, const Options& options,
                                                      foundation::Error* error = nullptr);
  // Closes the connection (close()).
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes the connection. Statements still alive keep SQLite's connection open until they
  // are finalized; calls on this object fail with SQLITE_MISUSE from here on. Closing
  // twice does nothing.
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const std::filesystem::path& path() const { return path_; }

  // Runs every statement of `sql` in order, stopping at the first that fails (whose
  // failure is reported). Statements before it stay done: wrap in a Transaction to undo them.
  // Text holding a NUL byte is refused with SQLITE_MISUSE (by prepare() too).
  [[nodiscard]] bool exec(std::string_view sql, foundation::Error* error = nullptr);

  // Compiles the one statement `sql` holds (a trailing ";" and white space are allowed).
  // An empty Statement with `*error` filled when it does not compile, or, with
  // SQLITE_MISUSE, when `sql` holds no statement or more than one.
  [[nodiscard]] Statement prepare(std::string_view sql, foundation::Error* error = nullptr);

  // Compiles the first statement of `sql` with sqlite3_prepare_v3's `prepareFlags` (e.g.
  // SQLITE_PREPARE_PERSISTENT) and stores in `*tailOffset` how many bytes of `sql` it used,
  // so the caller decides what may follow it. An empty Statement with `*error` filled when
  // it does not compile, or, with SQLITE_MISUSE, when `sql` holds no statement.
  [[nodiscard]] Statement prepareFirst(std::string_view sql, unsigned prepareFlags, size_t* tailOffset,
                                       foundation::Error* error = nullptr);

  // Called with the text of every statement this connection compiles (prepare and
  // prepareFirst), after it compiled; for tests that count compilations. Empty: none.
  void setPrepareObserver(std::function<void(std::string_view sql)> observer) { prepareObserver_ = std::move(observer); }

  // Sets how long a statement waits for another connection's lock (0: not at all).
  [[nodiscard]] bool setBusyTimeout(int milliseconds, foundation::Error* error = nullptr);

  // Runs PRAGMA integrity_check. True when the database is sound. False with `*error`
  // filled otherwise: code SQLITE_CORRUPT and the problems found (up to `maxProblems`, one
  // a line) as the message, or the failure that kept the check from running.
  [[nodiscard]] bool checkIntegrity(foundation::Error* error = nullptr, int maxProblems = 100);

  // The rowid of the last successful INSERT on this connection (0 when none).
  int64_t lastInsertRowID() const;
  // Rows changed by the last INSERT, UPDATE or DELETE that completed.
  int64_t changes() const;
  // True while a transaction is open (outside autocommit mode).
  bool inTransaction() const;

  // The connection for SQLite's own calls; owned by this object, null once closed.
  sqlite3* handle() const { return db_; }

 private:
  Database() = default;

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::function<void(std::string_view)> prepareObserver_;
};

}  // namespace sqlite
