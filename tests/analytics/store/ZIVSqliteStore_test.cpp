/*
 * Tests the SQLite store's opening, statement caching, query checks, value round trips,
 * transactions and error reports on a temporary file. SqliteStoreTest opens stores through
 * initWithDatabasePath, optionally with an injected FileSystem whose removeFile and freeBytes
 * replace the real file operations, and storeWithNumbers builds a table t holding 1 to 5. Several
 * tests also use RawConnection as a second connection to the same file, the prepare observer to
 * count statement preparations, and logged to check which monitor codes were raised.
 */
#include "analytics/store/ZIVSqliteStore.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/store/StoreFileSupport.h"

namespace analytics::testing {
namespace {

// SQL and names come only from the library's constants: no runtime text converts.
static_assert(!std::is_constructible_v<ZIVIdentifier, std::string>);
static_assert(!std::is_constructible_v<ZIVIdentifier, const char*>);
static_assert(!std::is_constructible_v<ZIVSqlText, std::string>);
static_assert(!std::is_constructible_v<ZIVSqlText, const char*>);
// Nor is there any implicit conversion, so a std::string cannot be passed where SQL text is
// expected.
static_assert(!std::is_convertible_v<std::string, ZIVSqlText>);

class SqliteStoreTest : public SqliteFileTest {
 protected:
  std::unique_ptr<ZIVSqliteStore> openStore(ZIVSqliteStore::FileSystem fileSystem = {}) {
    foundation::Error error;
    // A failed open prints its error and hands back an empty pointer to the caller.
    auto store = ZIVSqliteStore::initWithDatabasePath(path_.string(), &error, std::move(fileSystem));
    EXPECT_TRUE(store) << error.localizedDescription;
    return store;
  }
  // A store with table t(x INTEGER) holding 1..5.
  std::unique_ptr<ZIVSqliteStore> storeWithNumbers() {
    auto store = openStore();
    EXPECT_TRUE(store->executeSQL("CREATE TABLE t (x INTEGER)"_sql, nullptr));
    // upsertRecord writes one row per value, giving x = 1 to 5.
    for (int64_t x = 1; x <= 5; ++x) EXPECT_TRUE(store->upsertRecord({{"x"_id, x}}, "t"_id, nullptr));
    return store;
  }
};

TEST_F(SqliteStoreTest, AnEmptyPathIsRefused) {
  foundation::Error error;
  // An empty path is refused with code 1 before any file is touched.
  EXPECT_FALSE(ZIVSqliteStore::initWithDatabasePath("", &error));
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.localizedDescription, "Received empty database path on init");
}

TEST_F(SqliteStoreTest, AGarbageFileIsDeletedAndRecreated) {
  // 4096 bytes of 'g' carry no SQLite header, so the open sees a damaged file.
  writeFile(path_, std::string(4096, 'g'));
  // The leftover journal must be removed together with the damaged file.
  writeFile(path_.string() + "-journal", "stale journal");
  auto store = openStore();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->isOpen());
  EXPECT_FALSE(std::filesystem::exists(path_.string() + "-journal"));
  EXPECT_TRUE(store->executeSQL("CREATE TABLE t (x INTEGER)"_sql, nullptr));
  EXPECT_EQ(store->rowCountForTableWithName("t"_id, nullptr), 0);
}

TEST_F(SqliteStoreTest, ADamagedFileThatCannotBeRemovedFailsTheOpenAndStays) {
  const std::string garbage(4096, 'g');
  writeFile(path_, garbage);
  ZIVSqliteStore::FileSystem fileSystem;
  // The remover always fails with code 513, so the damaged file cannot be deleted.
  fileSystem.removeFile = [](const std::filesystem::path&, foundation::Error* error) {
    if (error) *error = {"NSCocoaErrorDomain", 513, "not permitted", {}};
    return false;
  };
  foundation::Error error;
  // The open fails, kZIVFailedDeleteDatabase is logged and the file keeps its bytes.
  EXPECT_FALSE(ZIVSqliteStore::initWithDatabasePath(path_.string(), &error, fileSystem));
  EXPECT_TRUE(logged(kZIVFailedDeleteDatabase));
  EXPECT_EQ(readFile(path_), garbage);
}

// A removal that fails answers why, for the caller's own line.
TEST_F(SqliteStoreTest, ADeletionThatFailsAnswersTheFirstCause) {
  writeFile(path_, "data");
  ZIVSqliteStore::FileSystem fileSystem;
  fileSystem.removeFile = [](const std::filesystem::path& path, foundation::Error* error) {
    if (error) *error = {"NSCocoaErrorDomain", 513, "not permitted: " + path.filename().string(), {}};
    return false;
  };
  // Built with the constructor directly, not through initWithDatabasePath.
  ZIVSqliteStore store(path_.string(), fileSystem);
  foundation::Error error;
  // The remover's own error comes back unchanged: code 513 and its message with the file name.
  EXPECT_FALSE(store.closeAndDeleteDatabase(&error));
  EXPECT_EQ(error.code, 513);
  EXPECT_EQ(error.localizedDescription, "not permitted: " + path_.filename().string());
}

TEST_F(SqliteStoreTest, AFileLockedByAnotherConnectionFailsTheOpenAndStaysUntouched) {
  RawConnection other(path_);
  ASSERT_TRUE(other.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);"));
  // The other connection holds an open exclusive transaction, so the store's open gets SQLite's
  // busy result, code 5.
  ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES (8);"));
  const std::string before = readFile(path_);
  foundation::Error error;
  // A busy file must fail the open, not be treated as damaged and deleted, so the file bytes stay
  // unchanged.
  EXPECT_FALSE(ZIVSqliteStore::initWithDatabasePath(path_.string(), &error));
  EXPECT_EQ(error.code, 3);
  EXPECT_NE(error.localizedDescription.find("sqlite code 5 "), std::string::npos) << error.localizedDescription;
  EXPECT_EQ(readFile(path_), before);
  // After COMMIT the other connection's pending row is still there, giving 2 rows.
  ASSERT_TRUE(other.exec("COMMIT"));
  EXPECT_EQ(other.column("SELECT count(*) FROM t"), (std::vector<std::string>{"2"}));
}

TEST_F(SqliteStoreTest, StatementsAreCachedByTheirRules) {
  auto store = storeWithNumbers();
  std::map<std::string, int> prepares;
  store->setPrepareObserverForTesting([&](std::string_view sql) { ++prepares[std::string(sql)]; });
  struct Case {
    ZIVSqlText sql;
    ZIVSqlValues values;
    int expectedPrepares;
  } cases[] = {
      {"SELECT x FROM t WHERE x = ?"_sql, {int64_t{2}}, 1},
      {"SELECT x FROM t WHERE x = 2"_sql, {}, 3},
      {"select x from t where x = 2 or x = 3"_sql, {}, 3},
      {"SELECT x FROM t"_sql, {}, 1},
  };
  for (const auto& c : cases) {
    // Each query runs three times, and expectedPrepares counts the preparations over those runs.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->recordsForQuery(c.sql, c.values, nullptr)) << c.sql.str();
    EXPECT_EQ(prepares[c.sql.str()], c.expectedPrepares) << c.sql.str();
  }
  // The per-event insert path is cached too.
  ASSERT_TRUE(store->executeSQL("CREATE TABLE u (y INTEGER)"_sql, nullptr));
  prepares.clear();
  // Three upserts into u share one insert text, which is prepared only once.
  for (int64_t y = 6; y <= 8; ++y) ASSERT_TRUE(store->upsertRecord({{"y"_id, y}}, "u"_id, nullptr));
  ASSERT_EQ(prepares.size(), 1u);
  EXPECT_EQ(prepares.begin()->second, 1);
}

TEST_F(SqliteStoreTest, AFilterRunningTheSameQueryGetsAFreshStatement) {
  auto store = storeWithNumbers();
  const ZIVSqlText query = "SELECT x FROM t WHERE x >= ?"_sql;
  std::vector<size_t> inner;
  // The filter runs the same text while the outer statement is still stepping, so the inner call
  // needs a statement of its own. The outer x >= 4 gives 2 rows and each inner x >= 2 gives 4.
  auto rows = store->recordsForQuery(query, {int64_t{4}}, nullptr, [&](size_t, const ZIVRecord&) {
    auto again = store->recordsForQuery(query, {int64_t{2}}, nullptr);
    inner.push_back(again ? again->size() : 0);
    return true;
  });
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(inner, (std::vector<size_t>{4, 4}));
  EXPECT_EQ(store->recordsForQuery(query, {int64_t{2}}, nullptr)->size(), 4u);  // the cached one still works
}

TEST_F(SqliteStoreTest, QueryTextsAreChecked) {
  auto store = storeWithNumbers();
  struct Case {
    ZIVSqlText sql;
    ZIVSqlValues values;
    int64_t code;
    const char* message;
  } cases[] = {
      {"SELECT x FROM t; "_sql, {}, 1, "Query contained more than one SQL statement."},
      {"SELECT x FROM t;SELECT 1"_sql, {}, 1, "Query contained more than one SQL statement."},
      {"SELECT x FROM t WHERE x = ?"_sql, {}, 1, "Received empty parameters"},
      {" SELECT x FROM t"_sql, {}, 1, "Received invalid select query"},
  };
  for (const auto& c : cases) {
    foundation::Error error;
    EXPECT_FALSE(store->recordsForQuery(c.sql, c.values, &error)) << c.sql.str();
    EXPECT_EQ(error.code, c.code) << c.sql.str();
    EXPECT_EQ(error.localizedDescription, c.message) << c.sql.str();
  }
  EXPECT_TRUE(store->recordsForQuery("SELECT x FROM t"_sql, {}, nullptr));
  // A filter that refuses every row gives an empty but present result, not a failure.
  auto filtered = store->recordsForQuery("SELECT x FROM t"_sql, {}, nullptr, [](size_t, const ZIVRecord&) { return false; });
  ASSERT_TRUE(filtered);
  EXPECT_TRUE(filtered->empty());
  EXPECT_TRUE(logged(kZIVDatabaseContainsRecordsAll));
}

TEST_F(SqliteStoreTest, ValuesRoundTripWithTheirTypes) {
  auto store = openStore();
  ASSERT_TRUE(store->executeSQL("CREATE TABLE v (i INTEGER, d REAL, s TEXT, b BLOB, n BLOB, e BLOB)"_sql, nullptr));
  const ZIVBytes bytes{0, 1, 255};
  // The smallest int64 is written as -9223372036854775807 - 1 because 9223372036854775808 does not
  // fit in int64. The string is built with an explicit length so its NUL byte is kept.
  ASSERT_TRUE(store->upsertRecord({{"i"_id, int64_t{-9223372036854775807 - 1}},
                                   {"d"_id, 0.5},
                                   {"s"_id, std::string("Ünï\0x", 6)},
                                   {"b"_id, bytes},
                                   {"n"_id, ZIVSqlNull{}},
                                   {"e"_id, ZIVBytes{}}},
                                  "v"_id, nullptr));
  auto rows = store->recordsForQuery("SELECT * FROM v"_sql, {}, nullptr);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const auto& row = rows->front();
  EXPECT_EQ(row.at("i"), ZIVSqlValue(int64_t{-9223372036854775807 - 1}));
  EXPECT_EQ(row.at("d"), ZIVSqlValue(0.5));
  EXPECT_EQ(row.at("s"), ZIVSqlValue(std::string("Ünï\0x", 6)));
  EXPECT_EQ(row.at("b"), ZIVSqlValue(bytes));
  EXPECT_EQ(row.at("n"), ZIVSqlValue(ZIVSqlNull{}));  // the null marker is kept
  // An empty blob column is left out of the row, and kZIVValueNilColumn is logged.
  EXPECT_EQ(row.count("e"), 0u);                      // an empty blob reads as nothing
  EXPECT_TRUE(logged(kZIVValueNilColumn));
}

TEST_F(SqliteStoreTest, NumberForQueryAnswersNumbersNothingAndErrors) {
  auto store = storeWithNumbers();
  foundation::Error error;
  // max gives an integer, and avg of 1 to 5 gives the double 3.0.
  EXPECT_EQ(store->numberForQuery("SELECT max(x) FROM t"_sql, {}, &error), ZIVSqlNumber(int64_t{5}));
  EXPECT_EQ(store->numberForQuery("SELECT avg(x) FROM t"_sql, {}, &error), ZIVSqlNumber(3.0));

  // No row at all is an error, code 3, naming the "query numeric result" operation.
  EXPECT_FALSE(store->numberForQuery("SELECT x FROM t WHERE x > ?"_sql, {int64_t{9}}, &error));
  EXPECT_EQ(error.code, 3);
  EXPECT_NE(error.localizedDescription.find("\"query numeric result\""), std::string::npos);

  // Reset so an empty domain proves a NULL result sets no error.
  error = {};
  EXPECT_FALSE(store->numberForQuery("SELECT NULL"_sql, {}, &error));
  EXPECT_TRUE(error.domain.empty());

  // A text result is refused with code 1.
  EXPECT_FALSE(store->numberForQuery("SELECT 'seven'"_sql, {}, &error));
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.localizedDescription, "Found result that was not numeric");
}

TEST_F(SqliteStoreTest, AStepErrorFailsTheWholeRead) {
  auto store = storeWithNumbers();
  foundation::Error error;
  // abs() of the smallest integer overflows at the third row.
  auto rows = store->recordsForQuery(
      "SELECT CASE WHEN x=3 THEN abs(-9223372036854775807-1) ELSE x END FROM t"_sql, {}, &error);
  EXPECT_FALSE(rows);
  EXPECT_EQ(error.code, 3);
  EXPECT_NE(error.localizedDescription.find("integer overflow"), std::string::npos) << error.localizedDescription;

  // Injects a step failure that reports code 10, disk I/O error.
  store->failStepForTesting(2);
  error = {};
  EXPECT_FALSE(store->recordsForQuery("SELECT x FROM t"_sql, {}, &error));
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.localizedDescription,
            "Database operation \"query records\" failed with sqlite code 10 and error message \"disk I/O error\"");
  // The injected failure hits only one read; the next read returns all 5 rows.
  EXPECT_EQ(store->recordsForQuery("SELECT x FROM t"_sql, {}, nullptr)->size(), 5u);  // one failure only
}

TEST_F(SqliteStoreTest, TransactionsCommitRollBackAndNestAsSavepoints) {
  auto store = storeWithNumbers();
  auto count = [&] { return *store->rowCountForTableWithName("t"_id, nullptr); };
  std::vector<std::string> effects;
  // note builds a callback that appends its label to effects when run.
  auto note = [&](std::string what) { return [&effects, what] { effects.push_back(what); }; };
  foundation::Error inner;
  EXPECT_TRUE(store->performTransactionWithError(nullptr, [&] {
    EXPECT_TRUE(store->upsertRecord({{"x"_id, int64_t{6}}}, "t"_id, nullptr));
    // A nested block that fails takes back only its own row and its own effects.
    EXPECT_FALSE(store->performTransactionWithError(&inner, [&] {
      store->runAfterCommit(note("dropped"));
      // && false makes the block fail after its insert, so its savepoint takes back row 7 and
      // drops its "dropped" effect.
      return store->upsertRecord({{"x"_id, int64_t{7}}}, "t"_id, nullptr) && false;
    }));
    EXPECT_TRUE(store->performTransactionWithError(nullptr, [&] {
      store->runAfterCommit(note("kept"));
      return store->upsertRecord({{"x"_id, int64_t{8}}}, "t"_id, nullptr);
    }));
    // Effects queued inside nested blocks wait for the outermost commit.
    EXPECT_TRUE(effects.empty()) << "an effect ran before the outermost commit";
    return true;
  }));
  EXPECT_EQ(inner.code, 3);
  EXPECT_EQ(inner.localizedDescription, "Transaction failed");
  // 5 rows plus 6 and 8 gives 7; row 7 was rolled back.
  EXPECT_EQ(count(), 7);
  EXPECT_EQ(effects, std::vector<std::string>{"kept"});

  // Kept by its savepoint, lost with the transaction around it.
  EXPECT_FALSE(store->performTransactionWithError(nullptr, [&] {
    EXPECT_TRUE(store->performTransactionWithError(nullptr, [&] {
      store->runAfterCommit(note("rolled back"));
      return store->upsertRecord({{"x"_id, int64_t{9}}}, "t"_id, nullptr);
    }));
    return false;
  }));
  EXPECT_EQ(count(), 7);
  // Outside a transaction runAfterCommit runs its effect at once.
  store->runAfterCommit(note("at once"));
  EXPECT_EQ(effects, (std::vector<std::string>{"kept", "at once"}));

  foundation::Error error;
  // Deleting all rows and then failing rolls back, so the 7 rows remain.
  EXPECT_FALSE(store->performTransactionWithError(&error, [&] {
    return store->deleteAllRecordsFromTableWithName("t"_id, nullptr) && false;
  }));
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.localizedDescription, "Transaction failed");
  EXPECT_EQ(count(), 7);

  // An exception thrown from the block passes to the caller, and the delete is still rolled back.
  EXPECT_THROW((void)store->performTransactionWithError(nullptr,
                                                        [&]() -> bool {
                                                          EXPECT_TRUE(store->deleteAllRecordsFromTableWithName("t"_id, nullptr));
                                                          throw std::runtime_error("boom");
                                                        }),
               std::runtime_error);
  EXPECT_EQ(count(), 7);
  // A new transaction succeeding shows the thrown one left nothing open.
  EXPECT_TRUE(store->performTransactionWithError(nullptr, [] { return true; }));  // nothing left open
}

TEST_F(SqliteStoreTest, ErrorsCarryTheDescriptionAndAMonitorContext) {
  struct Case {
    std::optional<uint64_t> freeBytes;
    const char* context;
  } cases[] = {
      {uint64_t{5} << 30, "prepare statement,1,A,3"},  // 5120 MiB
      {uint64_t{1} << 20, "prepare statement,1,A,0"},
      {uint64_t{0xFFFFF}, "prepare statement,1,A,-1"},
      {std::nullopt, "prepare statement,1,A,"},
  };
  for (const auto& c : cases) {
    ZIVSqliteStore::FileSystem fileSystem;
    fileSystem.freeBytes = [&](const std::filesystem::path&) { return c.freeBytes; };
    auto store = openStore(fileSystem);
    foundation::Error error;
    // A missing table fails at prepare with SQLite code 1, so each case reports that operation and
    // code.
    EXPECT_FALSE(store->recordsForQuery("SELECT * FROM missing"_sql, {}, &error));
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.localizedDescription,
              "Database operation \"prepare statement\" failed with sqlite code 1 and error message \"no such table: "
              "missing\"");
    EXPECT_EQ(error.userInfo[kZIVMonitorContextKey], c.context);
  }
}

TEST_F(SqliteStoreTest, ClosedStoresAndWrongColumnsAreRefused) {
  auto store = storeWithNumbers();
  ASSERT_TRUE(store->executeSQL("CREATE TABLE w (label TEXT, n INTEGER)"_sql, nullptr));
  foundation::Error error;
  // label is TEXT, so it is refused as not integer; an unknown column is refused as an invalid
  // name.
  EXPECT_FALSE(store->increaseColumn("label"_id, 1, "w"_id, "n = ?"_sql, {int64_t{1}}, &error));
  EXPECT_EQ(error.localizedDescription, "Column type is not integer.");
  EXPECT_FALSE(store->increaseColumn("nothing"_id, 1, "w"_id, "n = ?"_sql, {int64_t{1}}, &error));
  EXPECT_EQ(error.localizedDescription, "Invalid column or table name");

  // With the real remover the file is deleted, and every later call fails because the database is
  // closed.
  ASSERT_TRUE(store->closeAndDeleteDatabase());
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(store->recordsForQuery("SELECT x FROM t"_sql, {}, &error));
  // A query on a closed store fails with code 2; a transaction reports "Database not open".
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.localizedDescription, "Query records failed. Database not open.");
  EXPECT_FALSE(store->performTransactionWithError(&error, [] { return true; }));
  EXPECT_EQ(error.localizedDescription, "Database not open");
}

}  // namespace
}  // namespace analytics::testing
