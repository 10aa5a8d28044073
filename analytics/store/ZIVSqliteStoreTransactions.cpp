#include <algorithm>
#include <string>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVSqliteStore.h"
#include "analytics/store/ZIVStoreLog.h"
#include "platform/sqlite/Statement.h"

// The store's transactions: begin, commit and rollback, savepoints inside an open
// transaction, and the effects that wait for the outermost commit.

namespace analytics {

// --- Transactions.

bool ZIVSqliteStore::runControl(const std::string& sql, int* primaryCode) {
  if (!database_) return false;
  auto& kept = control_[sql];
  if (!kept) {
    size_t used = 0;
    auto statement = database_->prepareFirst(sql, SQLITE_PREPARE_PERSISTENT, &used);
    if (!statement) {
      if (primaryCode) *primaryCode = sqlite3_errcode(database_->handle()) & 0xff;
      control_.erase(sql);
      return false;
    }
    kept = std::make_unique<sqlite::Statement>(std::move(statement));
  }
  const auto result = kept->step();
  const int code = sqlite3_errcode(database_->handle()) & 0xff;
  kept->reset();
  if (result == sqlite::StepResult::Done) return true;
  if (primaryCode) *primaryCode = code;
  return false;
}

std::optional<int64_t> ZIVSqliteStore::dataVersion() {
  if (!database_) return std::nullopt;
  static const std::string kSQL = "PRAGMA data_version";
  auto& kept = control_[kSQL];
  if (!kept) {
    size_t used = 0;
    auto statement = database_->prepareFirst(kSQL, SQLITE_PREPARE_PERSISTENT, &used);
    if (!statement) {
      control_.erase(kSQL);
      return std::nullopt;
    }
    kept = std::make_unique<sqlite::Statement>(std::move(statement));
  }
  std::optional<int64_t> version;
  if (kept->step() == sqlite::StepResult::Row) version = kept->columnInt64(0);
  kept->reset();
  return version;
}

bool ZIVSqliteStore::beginTransaction() {
  if (!database_) return false;
  // Another connection's lock delays the transaction, never drops it: each try waits up
  // to the busy timeout, and the next one follows for as long as the lock lasts.
  bool waiting = false;
  for (;;) {
    int code = SQLITE_OK;
    if (runControl("BEGIN EXCLUSIVE TRANSACTION", &code)) return true;
    // SQLITE_LOCKED (a conflict inside this connection) would not end by waiting.
    if (code != SQLITE_BUSY) return false;
    if (!waiting) zivLog(kZIVMeasurementDatabaseLockedAnother);
    waiting = true;
  }
}
bool ZIVSqliteStore::endTransaction() { return runControl("END TRANSACTION"); }
bool ZIVSqliteStore::rollbackTransaction() {
  noteUnnamedChange();
  return runControl("ROLLBACK");
}

bool ZIVSqliteStore::isInTransaction() const { return database_ && database_->inTransaction(); }

bool ZIVSqliteStore::performTransactionWithError(foundation::Error* error, const std::function<bool()>& block) {
  if (!checkOrSetError(static_cast<bool>(block), error, 1, "Received nil transaction block")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Database not open")) return false;
  if (database_->inTransaction()) return performSavepoint(error, block);
  if (!beginTransaction()) {
    setErrorOut(error, 3, "Failed to begin transaction");
    return false;
  }
  ++transactionSerial_;
  afterCommit_.clear();
  if (transactionBegan_) transactionBegan_();
  bool committed;
  try {
    committed = block();
  } catch (...) {
    afterCommit_.clear();
    if (!rollbackTransaction()) zivLog(kZIVRollbackAfterExceptionFailed);
    throw;
  }
  if (committed) {
    if (endTransaction()) {
      auto effects = std::move(afterCommit_);
      afterCommit_.clear();
      for (auto& effect : effects) effect();
      return true;
    }
    afterCommit_.clear();
    // A refused commit may have been rolled back by SQLite itself, with no rollback here
    // to announce it.
    noteUnnamedChange();
    setErrorOut(error, 3, "Failed to end transaction");
    // A refused commit may leave the transaction open: nothing of it may stay.
    if (database_->inTransaction()) (void)rollbackTransaction();
    return false;
  }
  afterCommit_.clear();
  setErrorOut(error, 3, "Transaction failed");
  if (!rollbackTransaction()) zivLog(kZIVFailedRollbackTransaction);
  return false;
}

bool ZIVSqliteStore::performSavepoint(foundation::Error* error, const std::function<bool()>& block) {
  const std::string name = "nested_" + std::to_string(savepointDepth_);
  if (!runControl("SAVEPOINT " + name)) {
    setErrorOut(error, 3, "Failed to begin transaction");
    return false;
  }
  const size_t effectsBefore = afterCommit_.size();
  ++savepointDepth_;
  auto undo = [&] {
    noteUnnamedChange();
    afterCommit_.resize(std::min(afterCommit_.size(), effectsBefore));
    return runControl("ROLLBACK TO " + name) && runControl("RELEASE " + name);
  };
  bool kept;
  try {
    kept = block();
  } catch (...) {
    --savepointDepth_;
    if (!undo()) zivLog(kZIVRollbackAfterExceptionFailed);
    throw;
  }
  --savepointDepth_;
  if (kept && runControl("RELEASE " + name)) return true;
  setErrorOut(error, 3, kept ? "Failed to end transaction" : "Transaction failed");
  if (!undo()) zivLog(kZIVFailedRollbackTransaction);
  return false;
}

void ZIVSqliteStore::runAfterCommit(std::function<void()> effect) {
  if (!effect) return;
  if (isInTransaction()) {
    afterCommit_.push_back(std::move(effect));
  } else {
    effect();
  }
}

}  // namespace analytics
