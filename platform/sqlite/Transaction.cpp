#include "platform/sqlite/Transaction.h"

#include "platform/sqlite/Database.h"
#include "platform/sqlite/SQLiteError.h"

namespace sqlite {

Transaction::~Transaction() {
  // Nothing to tell from a destructor; a failed rollback leaves SQLite to roll back at close.
  if (active_) (void)rollback();
}

bool Transaction::begin(Mode mode, foundation::Error* error) {
  if (active_) {
    if (error) *error = makeError(SQLITE_MISUSE, "The transaction is already open.");
    return false;
  }
  const char* sql = mode == Mode::Immediate   ? "BEGIN IMMEDIATE"
                    : mode == Mode::Exclusive ? "BEGIN EXCLUSIVE"
                                              : "BEGIN";
  active_ = database_.exec(sql, error);
  return active_;
}

bool Transaction::commit(foundation::Error* error) {
  if (!active_) {
    if (error) *error = makeError(SQLITE_MISUSE, "No transaction is open.");
    return false;
  }
  if (!database_.exec("COMMIT", error)) {
    // A busy COMMIT leaves the transaction open; other failures may already have ended it.
    active_ = database_.inTransaction();
    return false;
  }
  active_ = false;
  return true;
}

bool Transaction::rollback(foundation::Error* error) {
  if (!active_) {
    if (error) *error = makeError(SQLITE_MISUSE, "No transaction is open.");
    return false;
  }
  active_ = false;
  // SQLite ends the transaction by itself after some failures (a full disk, an I/O error):
  // there is nothing left to roll back then.
  if (!database_.inTransaction()) return true;
  return database_.exec("ROLLBACK", error);
}

}  // namespace sqlite
