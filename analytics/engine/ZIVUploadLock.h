#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Error.h"

namespace analytics {

// The lock file that lets one uploader at a time read a database's upload queue, and the
// sent marks it keeps.
//
// The file lies beside the database ("<database>.upload-lock") and is locked with a
// non-blocking flock. The marks are the row IDs of bundles answered 200/204 whose deletion
// has not yet succeeded: while any remains the lock stays taken, so no other process reads
// (and sends again) the marked rows. When a deletion fails the uploader writes the marks
// into the file, so that whoever takes the lock next, this process after a restart or
// another one, deletes them first. The file holds the row IDs as decimal numbers separated
// by blanks; empty, none.
//
// Destroying the object closes the file, as a process's end would: the lock goes and the
// marks stay in the file for the next holder. Not thread-safe: the uploader's queue only.
class ZIVUploadLock {
 public:
  static constexpr const char* kFileSuffix = ".upload-lock";
  enum class Result { Taken, HeldByAnother, Unavailable };

  ZIVUploadLock() = default;
  ~ZIVUploadLock();
  ZIVUploadLock(const ZIVUploadLock&) = delete;
  ZIVUploadLock& operator=(const ZIVUploadLock&) = delete;

  // Takes the lock file of the database at `databasePath`: Taken at once while it is held
  // already; HeldByAnother while another process holds it; Unavailable (with `error`) when
  // the file cannot be opened or locked. A fresh take puts the marks an earlier holder left
  // in the file into `marksRead`; they count once adopted (adoptMarks).
  Result take(const std::string& databasePath, std::vector<int64_t>* marksRead, foundation::Error* error);
  // Releases the lock, unless a sent mark remains.
  void release();
  bool isHeld() const { return file_ >= 0; }

  const std::vector<int64_t>& sentBundleIDs() const { return sent_; }
  // Adds row IDs to the sent marks, in memory.
  void addSent(const std::vector<int64_t>& rowIDs);
  // Adds marks read from the file, each once; the file counts as holding marks from then on.
  void adoptMarks(const std::vector<int64_t>& marks);
  // Forgets every sent mark, and empties the file when it held some.
  void clearSent();
  // Writes the sent marks into the file held (empties it when there are none) and syncs it;
  // false when the lock is not held or the write fails.
  [[nodiscard]] bool writeMarks();

 private:
  std::vector<int64_t> readMarks() const;

  int file_ = -1;
  bool fileHoldsMarks_ = false;
  std::vector<int64_t> sent_;
};

}  // namespace analytics
