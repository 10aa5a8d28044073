#pragma once

// What the store's own files share (not for the store's users): the lease of a statement
// and small text helpers.

#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "analytics/store/ZIVSqliteStore.h"
#include "platform/sqlite/Statement.h"

namespace analytics {

// A statement handed out for one use: a cached one (reset on release) or one prepared
// for this use (finalized on release).
class ZIVSqliteStore::Lease {
 public:
  Lease(ZIVSqliteStore& store, std::string sql, sqlite::Statement* cached, std::unique_ptr<sqlite::Statement> owned)
      : store_(store), sql_(std::move(sql)), cached_(cached), owned_(std::move(owned)) {}
  ~Lease() { store_.cleanUpStatement(*this); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  sqlite::Statement& statement() { return cached_ ? *cached_ : *owned_; }
  const std::string& sql() const { return sql_; }
  bool isCached() const { return cached_ != nullptr; }
  std::unique_ptr<sqlite::Statement> takeOwned() { return std::move(owned_); }

 private:
  friend class ZIVSqliteStore;
  ZIVSqliteStore& store_;
  std::string sql_;
  sqlite::Statement* cached_;
  std::unique_ptr<sqlite::Statement> owned_;
};

// `text` in ASCII capitals.
inline std::string zivUpperASCII(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace analytics
