/*
 * Tests Statement on a fresh connection per test, with table t holding one untyped column and
 * table u holding a unique, non-null integer. Values are bound and inserted, then read back by a
 * second statement keyed on lastInsertRowID. Failures are checked for SQLite's code, extended
 * code, message and SQL text in foundation::Error. Misuse must get a defined answer: reads outside
 * the row, text that is not exactly one statement, a moved-from statement and a closed connection.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/sqlite/SQLiteError.h"
#include "platform/sqlite/Statement.h"
#include "tests/platform/sqlite/SQLiteTestSupport.h"

namespace sqlite::test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

class StatementTest : public DatabaseTest {
 protected:
  // An ASSERT failing in SetUp ends the test before any test body uses a missing table.
  void SetUp() override {
    db = connect();
    // Column v has no declared type, so SQLite keeps each value in the storage class it was bound
    // with; the columnType check in the round-trip test relies on that.
    ASSERT_TRUE(db->exec("CREATE TABLE t (v); CREATE TABLE u (x INTEGER UNIQUE NOT NULL)"));
  }
  std::unique_ptr<Database> db;
};

// Every type goes in through its bind and comes back as the same storage class and value,
// through a table and a second statement.
TEST_F(StatementTest, EachTypeRoundTripsThroughATable) {
  // The explicit length keeps both embedded NULs, whereas construction from the literal alone
  // would stop at the first one.
  const std::string textWithNul("a\0b\0", 4);
  const Bytes blobWithNul{0, 1, 0, 255, 0};
  struct Case {
    const char* what;
    std::function<bool(Statement&)> bind;
    ColumnType type;
    std::function<void(const Statement&)> check;
  };
  std::vector<Case> cases = {
      {"null", [](Statement& s) { return s.bindNull(1); }, ColumnType::Null,
       [](const Statement& s) {
         // A NULL column reads back as empty text and an empty blob, not as a failure.
         EXPECT_TRUE(s.isNull(0));
         EXPECT_EQ(s.columnText(0), "");
         EXPECT_TRUE(s.columnBlob(0).empty());
       }},
      {"int64 min", [](Statement& s) { return s.bindInt64(1, std::numeric_limits<int64_t>::min()); },
       ColumnType::Integer, [](const Statement& s) { EXPECT_EQ(s.columnInt64(0), std::numeric_limits<int64_t>::min()); }},
      {"int64 max", [](Statement& s) { return s.bindInt64(1, std::numeric_limits<int64_t>::max()); },
       ColumnType::Integer, [](const Statement& s) { EXPECT_EQ(s.columnInt64(0), std::numeric_limits<int64_t>::max()); }},
      {"double", [](Statement& s) { return s.bindDouble(1, -0.1); }, ColumnType::Float,
       [](const Statement& s) { EXPECT_EQ(s.columnDouble(0), -0.1); }},
      {"text", [](Statement& s) { return s.bindText(1, "Ünïcode ✓"); }, ColumnType::Text,
       [](const Statement& s) { EXPECT_EQ(s.columnText(0), "Ünïcode ✓"); }},
      {"text with NUL bytes", [&](Statement& s) { return s.bindText(1, textWithNul); }, ColumnType::Text,
       [&](const Statement& s) { EXPECT_EQ(s.columnText(0), textWithNul); }},
      {"empty text", [](Statement& s) { return s.bindText(1, std::string_view()); }, ColumnType::Text,
       [](const Statement& s) { EXPECT_EQ(s.columnText(0), ""); }},
      {"blob with NUL bytes", [&](Statement& s) { return s.bindBlob(1, blobWithNul); }, ColumnType::Blob,
       [&](const Statement& s) { EXPECT_EQ(s.columnBlob(0), blobWithNul); }},
      {"empty blob", [](Statement& s) { return s.bindBlob(1, Bytes{}); }, ColumnType::Blob,
       [](const Statement& s) { EXPECT_TRUE(s.columnBlob(0).empty()); }},
  };
  Statement insert = db->prepare("INSERT INTO t (v) VALUES (?)");
  Statement select = db->prepare("SELECT v FROM t WHERE rowid = ?");
  ASSERT_TRUE(insert && select);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reuses the same insert, so it is reset before new values are bound.
    insert.reset();
    ASSERT_TRUE(c.bind(insert));
    foundation::Error error;
    ASSERT_TRUE(insert.run(&error)) << error.description();
    select.reset();
    // Looking up the row just inserted means each case reads only its own value.
    ASSERT_TRUE(select.bindInt64(1, db->lastInsertRowID()));
    ASSERT_EQ(select.step(), StepResult::Row);
    EXPECT_EQ(select.columnCount(), 1);
    EXPECT_EQ(select.columnType(0), c.type);
    c.check(select);
    // A second step answering Done shows that exactly one row matched.
    EXPECT_EQ(select.step(), StepResult::Done);
  }
}

// A failure keeps SQLite's code, extended code, message and the statement's text, wherever
// it happens: compiling, binding (reported by the step, which then does not run) or running.
TEST_F(StatementTest, FailuresMapToErrorsWithSQLitesCodeAndMessage) {
  ASSERT_TRUE(db->exec("INSERT INTO u VALUES (1)"));
  struct Case {
    const char* sql;
    std::function<bool(Statement&)> bind;  // null: the prepare itself fails
    int code, extended;
    const char* message;
  };
  std::vector<Case> cases = {
      {"SELEC 1", nullptr, SQLITE_ERROR, SQLITE_ERROR, "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", nullptr, SQLITE_ERROR, SQLITE_ERROR, "no such table: missing"},
      {"INSERT INTO u VALUES (?)", [](Statement& s) { return s.bindInt64(1, 1); }, SQLITE_CONSTRAINT,
       SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: u.x"},
      {"INSERT INTO u VALUES (?)", [](Statement& s) { return s.bindNull(1); }, SQLITE_CONSTRAINT,
       SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: u.x"},
      {"INSERT INTO u VALUES (?)", [](Statement& s) { return !s.bindInt64(2, 7) && s.bindInt64(1, 7); }, SQLITE_RANGE,
       SQLITE_RANGE, "column index out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    foundation::Error error;
    // When compiling fails, the error is filled here and s tests false.
    Statement s = db->prepare(c.sql, &error);
    if (c.bind) {
      ASSERT_TRUE(s) << error.description();
      ASSERT_TRUE(c.bind(s));
      EXPECT_FALSE(s.run(&error));
    } else {
      EXPECT_FALSE(s);
    }
    EXPECT_EQ(error.domain, kSQLiteErrorDomain);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(extendedCode(error), c.extended);
    EXPECT_EQ(error.localizedDescription, c.message);
    // The message is also kept in userInfo under kMessageKey.
    EXPECT_EQ(error.userInfo[kMessageKey], c.message);
    EXPECT_EQ(error.userInfo[kSQLKey], c.sql);
  }
  // The failed bind did not let the insert of 7 run.
  Statement count = db->prepare("SELECT count(*) FROM u");
  ASSERT_EQ(count.step(), StepResult::Row);
  // The count is 1, only the row inserted at the start, so none of the failing cases added a row.
  EXPECT_EQ(count.columnInt64(0), 1);
  // A statement reset after a failure runs again.
  Statement insert = db->prepare("INSERT INTO u VALUES (?)");
  ASSERT_TRUE(insert.bindInt64(1, 1));
  // The value 1 breaks the UNIQUE constraint. Resetting the statement is what lets it be bound
  // again and run with 2.
  EXPECT_FALSE(insert.run());
  insert.reset();
  ASSERT_TRUE(insert.bindInt64(1, 2));
  foundation::Error error;
  EXPECT_TRUE(insert.run(&error)) << error.description();
}

// Wrong use gets a defined answer, never a read outside the row or a crash.
TEST_F(StatementTest, MisuseIsAnsweredCleanly) {
  ASSERT_TRUE(db->exec("INSERT INTO t VALUES (42)"));
  Statement s = db->prepare("SELECT v FROM t");
  ASSERT_TRUE(s);
  // Before the first step there is no row, so reads answer 0.
  EXPECT_EQ(s.columnInt64(0), 0);  // no row yet
  ASSERT_EQ(s.step(), StepResult::Row);
  EXPECT_EQ(s.columnInt64(0), 42);
  // The indexes are just past the only column, negative, and far out of range.
  for (int index : {1, -1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(s.columnType(index), ColumnType::Null);
    EXPECT_EQ(s.columnInt64(index), 0);
    EXPECT_EQ(s.columnDouble(index), 0.0);
    EXPECT_EQ(s.columnText(index), "");
    EXPECT_TRUE(s.columnBlob(index).empty());
  }
  EXPECT_EQ(s.step(), StepResult::Done);
  EXPECT_EQ(s.columnType(0), ColumnType::Null);  // past the last row
  // After Done there is no current row, so the count reads 0.
  EXPECT_EQ(s.columnCount(), 0);

  struct Case {
    std::string sql;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{"", "The text holds no statement."},
                                         {" -- only a comment", "The text holds no statement."},
                                         {"SELECT 1; SELECT 2", "The text holds more than one statement."},
                                         {"SELECT 1;\0DELETE FROM t"s, "The text holds a NUL byte."}}) {
    SCOPED_TRACE(c.sql);
    foundation::Error error;
    EXPECT_FALSE(db->prepare(c.sql, &error));
    EXPECT_EQ(error.code, SQLITE_MISUSE);
    EXPECT_EQ(error.localizedDescription, c.message);
  }
  foundation::Error nul;
  // exec rejects the NUL as well, so the text after it can never run.
  EXPECT_FALSE(db->exec("SELECT 1;\0DELETE FROM t"s, &nul));
  EXPECT_EQ(nul.code, SQLITE_MISUSE);
  // A trailing semicolon and whitespace after a single statement do not count as a second
  // statement.
  EXPECT_TRUE(db->prepare("SELECT 1 ;\n"));

  Statement moved = std::move(s);
  foundation::Error error;
  EXPECT_FALSE(s.bindInt64(1, 1));  // NOLINT: a moved-from statement is empty
  EXPECT_EQ(s.step(&error), StepResult::Failed);
  EXPECT_EQ(error.code, SQLITE_MISUSE);
  EXPECT_EQ(s.columnType(0), ColumnType::Null);

  // Once the connection is closed, both exec and prepare answer SQLITE_MISUSE.
  db->close();
  EXPECT_FALSE(db->exec("SELECT 1", &error));
  EXPECT_EQ(error.code, SQLITE_MISUSE);
  EXPECT_FALSE(db->prepare("SELECT 1", &error));
  // `moved` outlives its connection and is finalized cleanly when the test ends.
}

}  // namespace
}  // namespace sqlite::test
