#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics::testing {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A plain SQLite connection beside the store, for fixtures and checks.
class RawConnection {
 public:
  explicit RawConnection(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3_open(path.c_str(), &db_);
  }
  ~RawConnection() { sqlite3_close_v2(db_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  // Runs `sql`; true when SQLite answered OK.
  bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {"(error)"};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto* text = sqlite3_column_text(stmt, 0);
      values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    return values;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Each test gets the store tests' monitor, clock and home, and a database path in it.
class SqliteFileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    path_ = home_->root() / "Library" / "Store" / "test.sql";
  }
  std::filesystem::path path_;
};

}  // namespace analytics::testing
