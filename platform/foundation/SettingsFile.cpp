#include "platform/foundation/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/base/ResourceLimits.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileTypeName.h"

namespace foundation {

namespace {

// "1 MiB", "16 KiB", "100 bytes".
std::string sizeText(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

SettingsFile refused(SettingsFile::Outcome outcome, std::string reason, uint64_t length = 0) {
  SettingsFile file;
  file.outcome = outcome;
  file.reason = std::move(reason);
  file.length = length;
  return file;
}

SettingsFile notAFile(const std::filesystem::path& path, mode_t mode) {
  return refused(SettingsFile::Outcome::NotAFile, path.string() + " is " + fileTypeName(mode) + ", not a file");
}

SettingsFile unreadable(const std::filesystem::path& path, int code) {
  const std::string what = path.string() + " cannot be read";
  noteDescriptorShortage(what, code);
  SettingsFile file = refused(SettingsFile::Outcome::Unreadable, what + ": " + failureReason(code));
  file.error = code;
  return file;
}

SettingsFile tooLarge(const std::filesystem::path& path, uint64_t cap, uint64_t length) {
  return refused(SettingsFile::Outcome::TooLarge, path.string() + " is larger than " + sizeText(cap), length);
}

class ClosedAtEnd {
 public:
  explicit ClosedAtEnd(int fd) : fd_(fd) {}
  ~ClosedAtEnd() { ::close(fd_); }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  int fd_;
};

// TALLIFY_TEST_NO_DESCRIPTOR_TO_READ (tests only): whether this read of `path` is the
// first of the file that variable names, which is then refused as if no descriptor were
// free, so that tests can meet that failure at a chosen read of the start. The path is
// never destroyed: a worker thread may read a file while the process exits.
bool refusedForTesting(const std::filesystem::path& path) {
  static const std::filesystem::path* const named = [] {
    const char* value = FileManager::nonEmptyEnvironmentValue("TALLIFY_TEST_NO_DESCRIPTOR_TO_READ");
    std::error_code failed;
    return new std::filesystem::path(value ? std::filesystem::weakly_canonical(value, failed) : "");
  }();
  static std::atomic<bool> refused{false};
  if (named->empty() || refused.load()) return false;
  std::error_code failed;
  return std::filesystem::weakly_canonical(path, failed) == *named && !failed && !refused.exchange(true);
}

enum class Links { Followed, NotFollowed };

SettingsFile readCapped(const std::filesystem::path& path, uint64_t cap, Links links) {
  if (refusedForTesting(path)) return unreadable(path, EMFILE);
  const int noFollow = links == Links::NotFollowed ? O_NOFOLLOW : 0;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    if (code == ENOENT) return refused(SettingsFile::Outcome::Missing, path.string() + " does not exist");
    // Some kinds cannot be opened at all (a socket: ENXIO); what is there names the fault
    // better than the error does. Only looked at, never read.
    struct stat found {};
    const int looked = links == Links::NotFollowed ? ::lstat(path.c_str(), &found) : ::stat(path.c_str(), &found);
    if (looked == 0 && !S_ISREG(found.st_mode)) return notAFile(path, found.st_mode);
    return unreadable(path, code);
  }
  ClosedAtEnd closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return unreadable(path, errno);
  if (!S_ISREG(info.st_mode)) return notAFile(path, info.st_mode);
  const uint64_t claimed = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  if (claimed > cap) return tooLarge(path, cap, claimed);

  SettingsFile file;
  file.outcome = SettingsFile::Outcome::Read;
  file.mode = info.st_mode;
  // The length is a hint: the file may grow or shrink while it is read. One byte beyond
  // the cap tells a file of exactly the cap from a larger one.
  file.bytes.reserve(static_cast<size_t>(claimed));
  uint8_t chunk[64 * 1024];
  while (file.bytes.size() <= cap) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, cap + 1 - file.bytes.size()));
    const ssize_t got = ::read(fd, chunk, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unreadable(path, errno);
    }
    if (got == 0) break;
    const uint64_t needed = file.bytes.size() + static_cast<size_t>(got);
    if (needed > file.bytes.capacity()) {
      // Grown by hand: the vector's own doubling could reserve up to twice the cap.
      const uint64_t doubled = std::max<uint64_t>(2 * file.bytes.capacity(), needed);
      file.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(cap + 1, doubled)));
    }
    file.bytes.insert(file.bytes.end(), chunk, chunk + got);
  }
  if (file.bytes.size() > cap) return tooLarge(path, cap, std::max<uint64_t>(claimed, file.bytes.size()));
  file.length = file.bytes.size();
  return file;
}

}  // namespace

bool SettingsFile::wantedADescriptor() const {
  return outcome == Outcome::Unreadable && (error == EMFILE || error == ENFILE);
}

SettingsFile readSettingsFile(const std::filesystem::path& path, uint64_t cap) {
  return readCapped(path, cap, Links::Followed);
}

SettingsFile readOwnFile(const std::filesystem::path& path, uint64_t cap) {
  return readCapped(path, cap, Links::NotFollowed);
}

}  // namespace foundation
