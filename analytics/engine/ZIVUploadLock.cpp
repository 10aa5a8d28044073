/*
 * Lets one uploader at a time read a database's queue by holding a non-blocking exclusive flock on
 * a file beside it. The same file persists the row IDs sent but not yet deleted. take opens, locks
 * and reads marks an earlier holder left; the caller adopts them and adds new ones. writeMarks
 * persists them when deletion fails and clearSent drops them after it succeeds. release keeps the
 * lock while any mark remains.
 */
#include "analytics/engine/ZIVUploadLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/FileManager.h"

namespace analytics {
namespace {

foundation::Error lockFileError(int code, const std::string& operation, const std::string& path) {
  return {foundation::kPOSIXErrorDomain, code, operation + " " + path + ": " + std::strerror(code), {{"path", path}}};
}

}  // namespace

ZIVUploadLock::~ZIVUploadLock() {
  if (file_ >= 0) ::close(file_);
}

ZIVUploadLock::Result ZIVUploadLock::take(const std::string& databasePath, std::vector<int64_t>* marksRead,
                                          foundation::Error* error) {
  // When the lock is already held, nothing is reopened and marksRead is left untouched.
  if (file_ >= 0) return Result::Taken;
  const std::string path = databasePath + kFileSuffix;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = lockFileError(errno, "open", path);
    return Result::Unavailable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close, which could overwrite it.
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) return Result::HeldByAnother;
    *error = lockFileError(cause, "flock", path);
    return Result::Unavailable;
  }
  file_ = fd;
  *marksRead = readMarks();
  return Result::Taken;
}

void ZIVUploadLock::release() {
  // While a mark remains the lock stays: another process would read the marked rows and
  // send them again.
  if (file_ < 0 || !sent_.empty()) return;
  ::close(file_);  // closing the only descriptor releases the lock
  file_ = -1;
}

void ZIVUploadLock::addSent(const std::vector<int64_t>& rowIDs) { sent_.insert(sent_.end(), rowIDs.begin(), rowIDs.end()); }

// Merges without duplicates. Example: sent_ {5} with marks {5, 7} gives {5, 7}.
void ZIVUploadLock::adoptMarks(const std::vector<int64_t>& marks) {
  fileHoldsMarks_ = true;
  for (int64_t rowID : marks) {
    if (std::find(sent_.begin(), sent_.end(), rowID) == sent_.end()) sent_.push_back(rowID);
  }
}

void ZIVUploadLock::clearSent() {
  sent_.clear();
  // The file is rewritten only when it held marks, so a success that never wrote any does no file
  // I/O here.
  if (fileHoldsMarks_) (void)writeMarks();
}

bool ZIVUploadLock::writeMarks() {
  if (file_ < 0) return false;
  std::string text;
  for (int64_t rowID : sent_) text += std::to_string(rowID) + " ";
  // Truncating first means a shorter list leaves no trailing numbers from the old one.
  if (::ftruncate(file_, 0) != 0) return false;
  fileHoldsMarks_ = !text.empty();
  if (text.empty()) return true;
  // The sync makes the marks durable before success is reported. Example: {12, 34} is written as
  // "12 34 ".
  return ::pwrite(file_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) && ::fdatasync(file_) == 0;
}

std::vector<int64_t> ZIVUploadLock::readMarks() const {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(file_, buffer, sizeof buffer, at);
    // End of file (0) or a read error stops reading and keeps what was read so far.
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  std::vector<int64_t> marks;
  const char* cursor = text.c_str();
  for (;;) {
    char* end = nullptr;
    // strtoll skips leading blanks, so the numbers parse in turn until none starts at the cursor.
    // Example: "12 34 " gives {12, 34}, and an empty file gives none.
    const long long rowID = std::strtoll(cursor, &end, 10);
    if (end == cursor) break;
    marks.push_back(rowID);
    cursor = end;
  }
  return marks;
}

}  // namespace analytics
