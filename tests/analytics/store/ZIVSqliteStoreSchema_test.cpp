/*
 * Tests how the SQLite store keeps a table's columns in line with three lists: required columns,
 * optional add-on columns, and columns whose declared type must change. Each test opens a fresh
 * store on a temporary file through SqliteFileTest and records the text of every statement the
 * store prepares, so it can tell whether upkeep touched the schema. Tables are made by hand or by
 * ensureTableWithName, then ensureTableWithName runs again and the result is checked through
 * column names, column types and raw rows read over a separate RawConnection.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "analytics/store/ZIVSqliteStore.h"
#include "tests/analytics/store/StoreFileSupport.h"

namespace analytics::testing {
namespace {

// kElementary lists the required columns that every case needs. kAddOns lists optional columns
// that are appended, in list order, when absent. kToReal asks for a new declared type on
// timestamp, which makes upkeep rebuild the table.
const ZIVColumnInfoList kElementary = {{"name"_id, "TEXT NOT NULL"_sql}, {"timestamp"_id, "INTEGER NOT NULL"_sql}};
const ZIVColumnInfoList kAddOns = {{"flag"_id, "INTEGER"_sql}, {"note"_id, "TEXT"_sql}};
const ZIVColumnInfoList kToReal = {{"timestamp"_id, "REAL NOT NULL"_sql}};

class SchemaTest : public SqliteFileTest {
 protected:
  void SetUp() override {
    SqliteFileTest::SetUp();
    // The store is opened without an error out-parameter, so a failed open only shows through the
    // ASSERT, which stops SetUp.
    store_ = ZIVSqliteStore::initWithDatabasePath(path_.string(), nullptr);
    ASSERT_TRUE(store_);
    // From here on every SQL text the store prepares is appended to prepared_, which changedSchema
    // scans.
    store_->setPrepareObserverForTesting([this](std::string_view sql) { prepared_.emplace_back(sql); });
  }
  // A missing table or a failed lookup reads as an empty column list rather than failing the test.
  std::vector<std::string> columns() { return store_->columnsForTableWithName("t"_id, nullptr).value_or(std::vector<std::string>{}); }
  std::vector<std::string> rowsAsText() {
    RawConnection raw(path_);
    // Reads through its own connection so the values are the ones stored on disk, and typeof shows
    // each row's storage class, giving strings like "a:real:5.0".
    return raw.column("SELECT name || ':' || typeof(timestamp) || ':' || timestamp FROM t ORDER BY rowid");
  }
  bool changedSchema() const {
    // rfind with position 0 is a prefix test. INSERT counts as a change because a rebuild copies
    // the rows with one.
    for (const auto& sql : prepared_) {
      if (sql.rfind("ALTER", 0) == 0 || sql.rfind("CREATE", 0) == 0 || sql.rfind("INSERT", 0) == 0 ||
          sql.rfind("DROP", 0) == 0) {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<ZIVSqliteStore> store_;
  std::vector<std::string> prepared_;
};

TEST_F(SchemaTest, ExistingTablesAreValidatedAgainstTheColumnLists) {
  struct Case {
    const char* what;
    ZIVSqlText create;
    bool ok;
    int64_t code;
    const char* message;
    std::vector<std::string> columnsAfter;
  } cases[] = {
      {"unknown nullable column is kept", "CREATE TABLE t (name TEXT NOT NULL, timestamp INTEGER NOT NULL, extra TEXT)"_sql,
       true, 0, "", {"name", "timestamp", "extra", "flag", "note"}},
      {"unknown NOT NULL column, the failed upkeep adds nothing",
       "CREATE TABLE t (name TEXT NOT NULL, timestamp INTEGER NOT NULL, extra TEXT NOT NULL)"_sql, false, 2,
       "Table contains unknown non-optional columns", {"name", "timestamp", "extra"}},
      {"missing required column", "CREATE TABLE t (name TEXT NOT NULL)"_sql, false, 2,
       "Table is missing required columns", {"name"}},
      {"add-ons added in list order, a present one left", "CREATE TABLE t (name TEXT NOT NULL, timestamp INTEGER NOT NULL, note TEXT)"_sql,
       true, 0, "", {"name", "timestamp", "note", "flag"}},
  };
  // Each case drops and recreates t, so columns added by one case never reach the next.
  for (const auto& c : cases) {
    ASSERT_TRUE(store_->executeSQL("DROP TABLE IF EXISTS t"_sql, nullptr));
    ASSERT_TRUE(store_->executeSQL(c.create, nullptr));
    foundation::Error error;
    EXPECT_EQ(store_->ensureTableWithName("t"_id, kElementary, kAddOns, {}, &error), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(error.code, c.code) << c.what;
      EXPECT_EQ(error.localizedDescription, c.message) << c.what;
    }
    // On failure the list shows nothing was added, for example the unknown NOT NULL case stays
    // name, timestamp, extra with no flag or note.
    EXPECT_EQ(columns(), c.columnsAfter) << c.what;
    // A second pass adds nothing more.
    if (c.ok) {
      // Running upkeep again on a table that already passed must succeed and leave the same
      // columns.
      EXPECT_TRUE(store_->ensureTableWithName("t"_id, kElementary, kAddOns, {}, nullptr)) << c.what;
      EXPECT_EQ(columns(), c.columnsAfter) << c.what;
    }
  }
}

TEST_F(SchemaTest, AChangedTypeRebuildsTheTableKeepingItsRows) {
  ASSERT_TRUE(store_->ensureTableWithName("t"_id, kElementary, {}, {}, nullptr));
  ASSERT_TRUE(store_->upsertRecord({{"name"_id, std::string("a")}, {"timestamp"_id, int64_t{5}}}, "t"_id, nullptr));
  // 7.5 in an INTEGER column cannot become an integer without loss, so SQLite stores it as a real.
  ASSERT_TRUE(store_->upsertRecord({{"name"_id, std::string("b")}, {"timestamp"_id, 7.5}}, "t"_id, nullptr));

  // The type change rebuilds t with timestamp as REAL and the add-ons appended; the copied integer
  // 5 is stored as the real 5.0.
  ASSERT_TRUE(store_->ensureTableWithName("t"_id, kElementary, kAddOns, kToReal, nullptr));
  auto info = store_->columnInfoForTableWithName("t"_id, nullptr);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->at("timestamp"), "REAL");
  EXPECT_EQ(columns(), (std::vector<std::string>{"name", "timestamp", "flag", "note"}));
  EXPECT_EQ(rowsAsText(), (std::vector<std::string>{"a:real:5.0", "b:real:7.5"}));
  // The old table used during the rebuild must be gone afterwards.
  EXPECT_EQ(store_->tableExists("t_old"_id, nullptr), false);

  // Cleared so only the next call's statements are checked.
  prepared_.clear();
  ASSERT_TRUE(store_->ensureTableWithName("t"_id, kElementary, kAddOns, kToReal, nullptr));
  EXPECT_FALSE(changedSchema()) << "matching types execute nothing";
}

TEST_F(SchemaTest, ARebuildThatCannotCopyRollsBackAndKeepsTheTable) {
  // The extra column is not in kElementary, and the rebuild with kToReal fails with code 3; the
  // columns, the row and its integer storage class stay as they were and no t_old is left behind.
  ASSERT_TRUE(store_->executeSQL("CREATE TABLE t (name TEXT NOT NULL, timestamp INTEGER NOT NULL, extra TEXT)"_sql, nullptr));
  ASSERT_TRUE(store_->upsertRecord({{"name"_id, std::string("a")}, {"timestamp"_id, int64_t{5}}}, "t"_id, nullptr));
  foundation::Error error;
  EXPECT_FALSE(store_->ensureTableWithName("t"_id, kElementary, {}, kToReal, &error));
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.localizedDescription, "Transaction failed");
  EXPECT_EQ(columns(), (std::vector<std::string>{"name", "timestamp", "extra"}));
  EXPECT_EQ(rowsAsText(), (std::vector<std::string>{"a:integer:5"}));
  EXPECT_EQ(store_->tableExists("t_old"_id, nullptr), false);
}

// Two processes opening one new file at once both do the upkeep. Here the other one tries
// to add the same missing column just before this connection does: it must wait for this
// connection's upkeep rather than make this one's ALTER fail on a duplicate column (which
// left the engine of one process without a database).
TEST_F(SchemaTest, AnotherConnectionsUpkeepCannotCutIntoThisOne) {
  ASSERT_TRUE(store_->executeSQL("CREATE TABLE t (name TEXT NOT NULL, timestamp INTEGER NOT NULL)"_sql, nullptr));
  // A second connection to the same file, standing in for another process.
  RawConnection other(path_);
  std::optional<bool> otherAdded;
  // Replaces the SetUp observer. Just as the store prepares its own ALTER for flag, the other
  // connection tries the same ALTER once.
  store_->setPrepareObserverForTesting([&](std::string_view sql) {
    if (!otherAdded && sql.rfind("ALTER TABLE t ADD COLUMN flag", 0) == 0) {
      // The other connection's ALTER is expected to fail, because this connection's upkeep already
      // holds the table.
      otherAdded = other.exec("ALTER TABLE t ADD COLUMN flag INTEGER");
    }
  });
  foundation::Error error;
  EXPECT_TRUE(store_->ensureTableWithName("t"_id, kElementary, kAddOns, {}, &error)) << error.localizedDescription;
  ASSERT_TRUE(otherAdded);
  EXPECT_FALSE(*otherAdded) << "the other connection changed the table during this one's upkeep";
  EXPECT_EQ(columns(), (std::vector<std::string>{"name", "timestamp", "flag", "note"}));
}

TEST_F(SchemaTest, APrimaryKeyPairIsAConstraintNotAColumn) {
  // An entry named PRIMARY KEY becomes a table constraint over both columns, not a column of its
  // own.
  const ZIVColumnInfoList elementary = {{"audience_id"_id, "INTEGER NOT NULL"_sql},
                                        {"filter_id"_id, "INTEGER NOT NULL"_sql},
                                        {"PRIMARY KEY"_id, "(audience_id, filter_id)"_sql}};
  ASSERT_TRUE(store_->ensureTableWithName("t"_id, elementary, {}, {}, nullptr));
  // The second call checks that validation does not treat PRIMARY KEY as a missing column.
  ASSERT_TRUE(store_->ensureTableWithName("t"_id, elementary, {}, {}, nullptr));
  EXPECT_EQ(columns(), (std::vector<std::string>{"audience_id", "filter_id"}));
  ASSERT_TRUE(store_->upsertRecord({{"audience_id"_id, int64_t{1}}, {"filter_id"_id, int64_t{2}}}, "t"_id, nullptr));
  // The same key pair again replaces the row, so the count stays at 1.
  ASSERT_TRUE(store_->upsertRecord({{"audience_id"_id, int64_t{1}}, {"filter_id"_id, int64_t{2}}}, "t"_id, nullptr));
  EXPECT_EQ(store_->rowCountForTableWithName("t"_id, nullptr), 1);
}

TEST_F(SchemaTest, RenameAndCopyRefuseEqualNames) {
  foundation::Error error;
  // Equal source and target names are refused, even though no table t exists here.
  EXPECT_FALSE(store_->renameTable("t"_id, "t"_id, &error));
  EXPECT_EQ(error.localizedDescription, "Received duplicate name for rename table");
  EXPECT_FALSE(store_->copyContentsFromTable("t"_id, "t"_id, &error));
  EXPECT_EQ(error.localizedDescription, "Received duplicate name for copy table");
}

}  // namespace
}  // namespace analytics::testing
