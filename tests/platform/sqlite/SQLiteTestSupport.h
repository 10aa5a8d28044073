#pragma once

#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/sqlite/Database.h"

namespace sqlite::test {

// A fresh folder per test with a database file path in it; removed with everything in it.
class DatabaseTest : public ::testing::Test {
 protected:
  ~DatabaseTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A connection to the test's file; fails the test when it cannot be opened.
  std::unique_ptr<Database> connect(Database::Options options = {}) {
    foundation::Error error;
    auto db = Database::open(file, options, &error);
    EXPECT_NE(db, nullptr) << error.description();
    return db;
  }

  static std::filesystem::path makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sqlite-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), pattern);
    return pattern;
  }

  std::filesystem::path folder_ = makeFolder();
  std::filesystem::path file = folder_ / "test.sqlite";
};

}  // namespace sqlite::test
