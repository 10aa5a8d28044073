#pragma once

#include <string>
#include <string_view>

#include "platform/base/Error.h"

struct sqlite3;

namespace sqlite {

// The domain of every error this layer reports.
inline constexpr const char* kSQLiteErrorDomain = "SQLiteErrorDomain";

// userInfo keys of an error of this domain.
inline constexpr const char* kExtendedCodeKey = "sqliteErrorCode";    // the extended result code, decimal
inline constexpr const char* kMessageKey = "sqliteErrorMessage";      // SQLite's own message
inline constexpr const char* kSQLKey = "sql";                         // the statement text, when one failed
inline constexpr const char* kSystemErrnoKey = "systemErrno";         // the system's errno beneath it, decimal

// An error of this domain: `code` is SQLite's primary result code (SQLITE_BUSY,
// SQLITE_CONSTRAINT, ...), the description and kMessageKey are `message`, kExtendedCodeKey is
// `extendedCode` (SQLITE_CONSTRAINT_UNIQUE, ...). `sql` is left out when empty.
foundation::Error makeError(int extendedCode, std::string_view message, std::string_view sql = {});

// The error `db` holds after a call returned `resultCode`: its extended code and message
// (sqlite3_extended_errcode, sqlite3_errmsg), or the generic text of `resultCode` when `db`
// is null. The caller holds the connection's mutex when other threads may use it, so the
// message is the one of its own failure. An I/O error or a file that could not be opened
// also keeps, as kSystemErrnoKey, the errno SQLite met (sqlite3_system_errno, else for an
// I/O error the database file's last one) when it names one: EFBIG for a write past the process's file-size limit, EMFILE when the process has as
// many files open as it may. SQLite keeps no errno for other failures, so they carry none.
// EMFILE and ENFILE are noted as a descriptor shortage too (platform/base/ResourceLimits.h).
foundation::Error errorFrom(sqlite3* db, int resultCode, std::string_view sql = {});

// The extended result code kept in `error`; its `code` when the key is absent (or 0 for an
// error of another domain).
int extendedCode(const foundation::Error& error);

// The system's errno kept in `error` (kSystemErrnoKey); 0 when there is none.
int systemErrno(const foundation::Error& error);

// True when `error` is SQLite's "another connection holds the lock" (SQLITE_BUSY or
// SQLITE_LOCKED): waiting and retrying may succeed.
bool isBusy(const foundation::Error& error);

}  // namespace sqlite
