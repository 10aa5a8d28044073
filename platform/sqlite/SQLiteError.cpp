#include "platform/sqlite/SQLiteError.h"

#include <sqlite3.h>

#include <string>

#include "platform/base/ResourceLimits.h"

namespace sqlite {

namespace {

// The number `error` keeps under `key`; `absent` when it keeps none, or not a number.
int numberAt(const foundation::Error& error, const char* key, int absent) {
  auto it = error.userInfo.find(key);
  if (it == error.userInfo.end()) return absent;
  try {
    return std::stoi(it->second);
  } catch (...) {
    return absent;
  }
}

}  // namespace

foundation::Error makeError(int extendedCode, std::string_view message, std::string_view sql) {
  foundation::Error error;
  error.domain = kSQLiteErrorDomain;
  error.code = extendedCode & 0xff;
  error.localizedDescription = std::string(message);
  error.userInfo[kExtendedCodeKey] = std::to_string(extendedCode);
  error.userInfo[kMessageKey] = std::string(message);
  if (!sql.empty()) error.userInfo[kSQLKey] = std::string(sql);
  return error;
}

foundation::Error errorFrom(sqlite3* db, int resultCode, std::string_view sql) {
  if (!db) return makeError(resultCode, sqlite3_errstr(resultCode), sql);
  int extended = sqlite3_extended_errcode(db);
  // The connection's code is stale when the failure did not record one (a misuse caught
  // before the call reached the connection): the call's own code wins then.
  if ((extended & 0xff) != (resultCode & 0xff)) return makeError(resultCode, sqlite3_errstr(resultCode), sql);
  foundation::Error error = makeError(extended, sqlite3_errmsg(db), sql);
  // The connection sets its errno only on these failures: after any other it is stale.
  const int primary = extended & 0xff;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
    int code = sqlite3_system_errno(db);
    // A write that failed as a transaction committed leaves the connection none; the
    // database file keeps the errno of its last failed call.
    if (code == 0 && primary == SQLITE_IOERR) (void)sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &code);
    if (code != 0) error.userInfo[kSystemErrnoKey] = std::to_string(code);
    const char* file = sqlite3_db_filename(db, "main");
    foundation::noteDescriptorShortage(std::string(file && *file ? file : "a database") + " cannot be used", code);
  }
  return error;
}

int extendedCode(const foundation::Error& error) {
  if (error.domain != kSQLiteErrorDomain) return 0;
  return numberAt(error, kExtendedCodeKey, static_cast<int>(error.code));
}

int systemErrno(const foundation::Error& error) { return numberAt(error, kSystemErrnoKey, 0); }

bool isBusy(const foundation::Error& error) {
  return error.domain == kSQLiteErrorDomain && (error.code == SQLITE_BUSY || error.code == SQLITE_LOCKED);
}

}  // namespace sqlite
