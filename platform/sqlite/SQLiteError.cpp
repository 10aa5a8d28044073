#include "platform/sqlite/SQLiteError.h"

#include <sqlite3.h>

namespace sqlite {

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
  return makeError(extended, sqlite3_errmsg(db), sql);
}

int extendedCode(const foundation::Error& error) {
  if (error.domain != kSQLiteErrorDomain) return 0;
  auto it = error.userInfo.find(kExtendedCodeKey);
  if (it == error.userInfo.end()) return static_cast<int>(error.code);
  try {
    return std::stoi(it->second);
  } catch (...) {
    return static_cast<int>(error.code);
  }
}

bool isBusy(const foundation::Error& error) {
  return error.domain == kSQLiteErrorDomain && (error.code == SQLITE_BUSY || error.code == SQLITE_LOCKED);
}

}  // namespace sqlite
