#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sqlite/Database.h"
#include "platform/sqlite/Identifier.h"
#include "platform/sqlite/SQLiteError.h"
#include "tests/platform/sqlite/SQLiteTestSupport.h"

namespace sqlite::test {
namespace {

// The open flags are SQLite's own: each access mode answers as SQLite does.
TEST_F(DatabaseTest, OpenFlagsDecideWhatTheConnectionMay) {
  foundation::Error error;
  EXPECT_EQ(Database::open(file, {.flags = SQLITE_OPEN_READWRITE}, &error), nullptr);  // no CREATE
  EXPECT_EQ(error.code, SQLITE_CANTOPEN);
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(connect()->exec("CREATE TABLE t (v)"));
  auto reader = connect({.flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX});
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->prepare("SELECT v FROM t"));
  EXPECT_FALSE(reader->exec("INSERT INTO t VALUES (1)", &error));
  EXPECT_EQ(error.code, SQLITE_READONLY);
  EXPECT_EQ(error.userInfo[kSQLKey], "INSERT INTO t VALUES (1)");
}

TEST_F(DatabaseTest, ANonDatabaseFileFailsAtItsFirstRead) {
  std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
  auto db = connect();
  foundation::Error error;
  EXPECT_FALSE(db->exec("SELECT count(*) FROM sqlite_master", &error));
  EXPECT_EQ(error.code, SQLITE_NOTADB);
  EXPECT_EQ(error.localizedDescription, "file is not a database");
}

TEST_F(DatabaseTest, IntegrityCheckFindsADamagedTable) {
  {
    auto db = connect();
    ASSERT_TRUE(db->exec("PRAGMA page_size=1024; CREATE TABLE t (v TEXT); CREATE INDEX tv ON t (v);"));
    ASSERT_TRUE(db->exec("BEGIN"));
    Statement insert = db->prepare("INSERT INTO t VALUES (?)");
    for (int i = 0; i < 200; ++i) {
      insert.reset();
      ASSERT_TRUE(insert.bindText(1, std::string(100, static_cast<char>('a' + i % 26)) + std::to_string(i)));
      ASSERT_TRUE(insert.run());
    }
    ASSERT_TRUE(db->exec("COMMIT"));
    foundation::Error error;
    EXPECT_TRUE(db->checkIntegrity(&error)) << error.description();
  }
  {
    // Garbage over the middle of a page inside the table, past the file header.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(5 * 1024 + 300);
    out << std::string(200, '\xff');
  }
  auto db = connect();
  foundation::Error error;
  EXPECT_FALSE(db->checkIntegrity(&error));
  EXPECT_EQ(error.domain, kSQLiteErrorDomain);
  EXPECT_EQ(error.code, SQLITE_CORRUPT) << error.localizedDescription;
  EXPECT_NE(error.localizedDescription.find("page"), std::string::npos) << error.localizedDescription;
}

TEST(IdentifierTest, QuotesAnyName) {
  EXPECT_EQ(quoteIdentifier("Trip"), "\"Trip\"");
  EXPECT_EQ(quoteIdentifier("a \"b\""), "\"a \"\"b\"\"\"");
  EXPECT_EQ(quoteIdentifier(""), "\"\"");
}

}  // namespace
}  // namespace sqlite::test
