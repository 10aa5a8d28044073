#pragma once

#include "platform/base/Error.h"

namespace sqlite {

class Database;

// A transaction guard: begin() opens a transaction on the connection, commit() ends it
// with its changes kept, and a guard that goes out of scope with its transaction still
// open (no commit, a failed commit, an exception) rolls it back.
//
//   Transaction transaction(database);
//   if (!transaction.begin(Transaction::Mode::Immediate, error)) return false;
//   ... statements ...
//   return transaction.commit(error);
//
// The connection must outlive the guard. Transactions do not nest: begin() fails while
// the connection already has one open.
class Transaction {
 public:
  enum class Mode {
    Deferred,   // BEGIN: locks are taken by the first read or write
    Immediate,  // BEGIN IMMEDIATE: the write lock now, readers go on
    Exclusive,  // BEGIN EXCLUSIVE: the write lock now, and no reader in rollback-journal mode
  };

  explicit Transaction(Database& database) : database_(database) {}
  // Rolls back a transaction this guard opened and did not end.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Opens the transaction. False with `*error` filled when it could not (SQLITE_BUSY when
  // another connection holds the lock past the busy timeout); false with SQLITE_MISUSE
  // when this guard already opened one.
  [[nodiscard]] bool begin(Mode mode, foundation::Error* error = nullptr);
  // Commits. False with `*error` filled when the commit failed: the changes are not stored
  // then, and the guard rolls back whatever SQLite left open.
  [[nodiscard]] bool commit(foundation::Error* error = nullptr);
  // Rolls back now. False with `*error` filled when the rollback itself failed.
  [[nodiscard]] bool rollback(foundation::Error* error = nullptr);
  // True between a successful begin() and the commit or rollback.
  bool isActive() const { return active_; }

 private:
  Database& database_;
  bool active_ = false;
};

}  // namespace sqlite
