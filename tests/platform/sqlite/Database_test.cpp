#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sqlite/Database.h"
#include "platform/sqlite/Identifier.h"
#include "platform/sqlite/SQLiteError.h"
#include "tests/platform/sqlite/SQLiteTestSupport.h"
#include "tests/support/FileSizeLimit.h"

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

// A failure of the system beneath SQLite keeps its errno, which tells the user's remedy: a
// file that cannot be opened (a folder that is not there), and a write past the process's
// file-size limit as a transaction commits (an I/O error, not a full disk). A later
// failure of another kind keeps none: the connection's errno is then an old one.
TEST_F(DatabaseTest, AFailureOfTheSystemBeneathKeepsItsErrno) {
  foundation::Error error;
  EXPECT_EQ(Database::open(folder_ / "missing" / "test.sqlite", {}, &error), nullptr);
  EXPECT_EQ(error.code, SQLITE_CANTOPEN);
  EXPECT_EQ(systemErrno(error), ENOENT) << error.userInfoDescription();

  auto db = connect();
  ASSERT_TRUE(db->exec("CREATE TABLE t (v); INSERT INTO t VALUES (zeroblob(32768));"));
  {
    // Larger than the journal of the rows changed; the new row's pages go past it.
    testsupport::ScopedFileSizeLimit limit(std::filesystem::file_size(file));
    ASSERT_TRUE(limit.set());
    EXPECT_FALSE(db->exec("INSERT INTO t VALUES (zeroblob(65536))", &error));
  }
  EXPECT_EQ(extendedCode(error), SQLITE_IOERR_WRITE) << error.description();
  EXPECT_EQ(systemErrno(error), EFBIG) << error.userInfoDescription();

  EXPECT_FALSE(db->exec("SELEC 1", &error));
  EXPECT_EQ(error.userInfo.count(kSystemErrnoKey), 0u) << error.userInfoDescription();
  ASSERT_TRUE(db->exec("INSERT INTO t VALUES (zeroblob(65536))", &error)) << "the limit is gone";
}

TEST(IdentifierTest, QuotesAnyName) {
  EXPECT_EQ(quoteIdentifier("Trip"), "\"Trip\"");
  EXPECT_EQ(quoteIdentifier("a \"b\""), "\"a \"\"b\"\"\"");
  EXPECT_EQ(quoteIdentifier(""), "\"\"");
}

}  // namespace
}  // namespace sqlite::test
