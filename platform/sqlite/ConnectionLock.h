#pragma once

#include <sqlite3.h>

namespace sqlite {

// Holds a connection's mutex for a scope, so the error read after a failed call is that
// call's own and not one another thread's call left behind. The mutex is recursive, and
// absent (the lock does nothing) outside the serialized threading mode. Internal to this
// layer.
class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* db) : mutex_(db ? sqlite3_db_mutex(db) : nullptr) { sqlite3_mutex_enter(mutex_); }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

}  // namespace sqlite
