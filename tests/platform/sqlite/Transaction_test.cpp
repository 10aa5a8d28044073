/*
 * Exercises the Transaction guard over a SQLite connection. Each test gets a fresh connection with
 * a one-column table, begins a transaction in some mode, and uses inTransaction and a row count to
 * see whether an insert survived. The first test crosses every mode with four ways of leaving the
 * guard's scope. The second checks the MISUSE and ERROR codes for begins and commits made out of
 * order or nested. The third holds an exclusive lock on a second connection to drive a write into
 * SQLITE_BUSY and then out of it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/sqlite/SQLiteError.h"
#include "platform/sqlite/Transaction.h"
#include "tests/platform/sqlite/SQLiteTestSupport.h"

namespace sqlite::test {
namespace {

class TransactionTest : public DatabaseTest {
 protected:
  // Every test starts from an empty table t on its own connection; the ASSERT stops the test if
  // the table cannot be created.
  void SetUp() override {
    db = connect();
    ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)"));
  }
  // Reads count(*) through a one-shot statement. It uses EXPECT rather than ASSERT because gtest's
  // ASSERT cannot be used in a function that returns a value.
  int64_t rows() {
    Statement count = db->prepare("SELECT count(*) FROM t");
    EXPECT_EQ(count.step(), StepResult::Row);
    return count.columnInt64(0);
  }
  std::unique_ptr<Database> db;
};

TEST_F(TransactionTest, OnlyACommitKeepsTheChanges) {
  struct Case {
    const char* what;
    std::function<void(Transaction&)> end;  // after the insert, before the guard goes
    int64_t rowsAfter;
  };
  std::vector<Case> cases = {
      {"commit", [](Transaction& t) { EXPECT_TRUE(t.commit()); }, 1},
      {"scope left without commit", [](Transaction&) {}, 0},
      {"explicit rollback", [](Transaction& t) { EXPECT_TRUE(t.rollback()); }, 0},
      {"exception", [](Transaction&) { throw std::runtime_error("a handler failed"); }, 0},
  };
  // Each of the three modes runs all four endings, giving twelve traced runs; the trace prints a
  // mode as its integer value.
  for (auto mode : {Transaction::Mode::Deferred, Transaction::Mode::Immediate, Transaction::Mode::Exclusive}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(static_cast<int>(mode)));
      // Clearing first makes rowsAfter absolute: 1 means exactly this run's insert survived.
      ASSERT_TRUE(db->exec("DELETE FROM t"));
      try {
        Transaction transaction(*db);
        foundation::Error error;
        ASSERT_TRUE(transaction.begin(mode, &error)) << error.description();
        EXPECT_TRUE(db->inTransaction());
        ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1)"));
        // The exception ending throws out of the try block, so the Transaction destructor runs
        // during unwinding and must roll back. The catch sits outside the guard's scope, so the
        // guard is already gone when the checks below run.
        c.end(transaction);
      } catch (const std::runtime_error&) {
      }
      // Checked after the guard's scope: whatever the ending, no transaction outlives it.
      EXPECT_FALSE(db->inTransaction());
      EXPECT_EQ(rows(), c.rowsAfter);
    }
  }
}

TEST_F(TransactionTest, GuardsRefuseWhatCannotBe) {
  Transaction transaction(*db);
  foundation::Error error;
  EXPECT_FALSE(transaction.commit(&error));  // nothing open
  EXPECT_EQ(error.code, SQLITE_MISUSE);
  ASSERT_TRUE(transaction.begin(Transaction::Mode::Deferred));
  EXPECT_FALSE(transaction.begin(Transaction::Mode::Deferred, &error));
  EXPECT_EQ(error.code, SQLITE_MISUSE);
  // A second guard on the same connection reaches SQLite's own BEGIN, so it gets SQLite's generic
  // error and message, while the first guard stays active.
  Transaction nested(*db);
  EXPECT_FALSE(nested.begin(Transaction::Mode::Immediate, &error));  // SQLite has no nesting
  EXPECT_EQ(error.code, SQLITE_ERROR);
  EXPECT_EQ(error.localizedDescription, "cannot start a transaction within a transaction");
  EXPECT_TRUE(transaction.isActive());
  EXPECT_FALSE(nested.isActive());
}

// Another connection holding BEGIN EXCLUSIVE makes a write wait for the busy timeout and
// then fail with SQLITE_BUSY; once the lock goes, the same write succeeds.
TEST_F(TransactionTest, ALockHeldElsewhereFailsAsBusyAfterTheTimeout) {
  auto other = connect();
  Transaction holder(*other);
  ASSERT_TRUE(holder.begin(Transaction::Mode::Exclusive));
  // 20 ms keeps the failing write short.
  ASSERT_TRUE(db->setBusyTimeout(20));

  foundation::Error error;
  EXPECT_FALSE(db->exec("INSERT INTO t VALUES (1)", &error));
  EXPECT_EQ(error.domain, kSQLiteErrorDomain);
  EXPECT_EQ(error.code, SQLITE_BUSY);
  EXPECT_EQ(error.localizedDescription, "database is locked");
  EXPECT_TRUE(isBusy(error));
  Transaction writer(*db);
  EXPECT_FALSE(writer.begin(Transaction::Mode::Immediate, &error));
  EXPECT_TRUE(isBusy(error));
  EXPECT_FALSE(writer.isActive());

  // A generous timeout outlasts a lock given up a moment later on another thread.
  ASSERT_TRUE(db->setBusyTimeout(60000));
  // A serial queue rolls the holder back after 0.05 s while this thread waits inside its busy
  // timeout. The empty sync then waits until that rollback has run before rows are counted.
  auto queue = dispatch::Queue::serial("lock holder");
  auto timer = queue->after(0.05, [&] { EXPECT_TRUE(holder.rollback()); });
  EXPECT_TRUE(db->exec("INSERT INTO t VALUES (1)", &error)) << error.description();
  queue->sync([] {});
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace sqlite::test
