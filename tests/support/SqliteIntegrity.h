#pragma once

#include <sqlite3.h>

#include <string>

namespace testsupport {

// SQLite's own check of the whole file at `path`, on a plain connection: "ok" for a sound
// file, else the first problem it reports ("cannot open" / "no row" when it cannot run).
inline std::string sqliteIntegrity(const std::string& path) {
  sqlite3* raw = nullptr;
  std::string answer = "cannot open";
  if (sqlite3_open(path.c_str(), &raw) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr);
    answer = sqlite3_step(check) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0)) : "no row";
    sqlite3_finalize(check);
  }
  sqlite3_close(raw);
  return answer;
}

}  // namespace testsupport
