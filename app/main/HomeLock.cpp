#include "app/main/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallify {
namespace {

constexpr const char* kLockFileName = "tallify.lock";
// More than any address the program prints; what is beyond is not an address.
constexpr size_t kMaximumNoteBytes = 512;

foundation::Error lockError(const std::string& what) {
  return {"HomeLockErrorDomain", errno, what + ": " + std::strerror(errno), {}};
}

// The address noted in the file, when it reads as one: a single line of printable
// characters starting with "http".
std::optional<std::string> readAddress(int fd) {
  char buffer[kMaximumNoteBytes];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return std::nullopt;
  std::string text(buffer, static_cast<size_t>(n));
  if (text.back() != '\n') return std::nullopt;
  text.pop_back();
  const bool printable =
      std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
  if (!printable || text.rfind("http", 0) != 0) return std::nullopt;
  return text;
}

}  // namespace

HomeLock::Outcome HomeLock::take(const foundation::AppHome& home, std::optional<std::string>* holderAddress,
                                 foundation::Error* error) {
  if (!home.createRoot(error)) return Outcome::Failed;
  const std::string path = (home.root() / kLockFileName).string();
  // Not followed: a link planted while the home was open to others must not make this
  // program lock, or empty, a file elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = lockError("cannot open the lock file " + path);
    return Outcome::Failed;
  }
  // One another account made while the home was open to it could be held by that account
  // for ever.
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid()) {
    errno = EPERM;
    if (error) *error = lockError("the lock file " + path + " is not a file of this user's (delete it)");
    ::close(fd);
    return Outcome::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    if (cause == EWOULDBLOCK) {
      if (holderAddress) *holderAddress = readAddress(fd);
      ::close(fd);
      return Outcome::HeldByAnother;
    }
    errno = cause;
    if (error) *error = lockError("cannot lock " + path);
    ::close(fd);
    return Outcome::Failed;
  }
  fd_ = fd;
  forgetAddress();  // one a killed holder left
  return Outcome::Taken;
}

void HomeLock::noteAddress(const std::string& address) {
  if (fd_ < 0) return;
  const std::string line = address.empty() ? "" : address.substr(0, address.find('?')) + "\n";
  // A note that cannot be written (a full disk) only leaves a refused start without it.
  if (::ftruncate(fd_, 0) != 0) return;
  if (!line.empty()) {
    [[maybe_unused]] auto written = ::pwrite(fd_, line.data(), line.size(), 0);
  }
}

std::string homeInUseMessage(const foundation::AppHome& home, const std::optional<std::string>& holderAddress) {
  std::string message = "another Tallify is using this home, " + home.root().string();
  if (holderAddress) message += ", at " + *holderAddress;
  message +=
      ". Only one may use a home at a time: end that one (or wait until it has stopped), or give this one "
      "another --home.";
  return message;
}

}  // namespace tallify
