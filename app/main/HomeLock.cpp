#include "app/main/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/base/ResourceLimits.h"
#include "platform/foundation/HomeEntries.h"

namespace tallify {
namespace {

constexpr const char* kLockFileName = "tallify.lock";
// More than any address the program prints; what is beyond is not an address.
constexpr size_t kMaximumNoteBytes = 512;

// What the user does about a home whose root or lock file cannot be made, opened or locked
// (a root of another account's, a read-only or full disk).
std::string remedy(const foundation::AppHome& home) {
  return ". Make sure the folder " + home.root().string() +
         " is yours and writable, with free space on its disk, or give Tallify another home (--home); then start "
         "Tallify again.";
}

// A descriptor the process could not have (EMFILE, ENFILE) is no fault of the home's, nor
// of its disk: the line names the limit and its value instead, and what lifts it.
foundation::Error lockError(const std::string& what, const foundation::AppHome& home) {
  const int cause = errno;
  if (cause == EMFILE || cause == ENFILE) {
    const char* advice = cause == EMFILE ? ". Raise that limit" : ": end some other programs";
    return {"HomeLockErrorDomain", cause,
            what + ": " + foundation::failureReason(cause) + advice + ", then start Tallify again.", {}};
  }
  return {"HomeLockErrorDomain", cause, what + ": " + std::strerror(cause) + remedy(home), {}};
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
  if (!home.createRoot(error)) {
    if (error) error->localizedDescription += remedy(home);
    return Outcome::Failed;
  }
  const auto refuse = [error](const foundation::StrangeHomeEntry& strange) {
    errno = EPERM;
    if (error) *error = {"HomeLockErrorDomain", EPERM, "the lock file " + strange.message(), {}};
    return Outcome::Failed;
  };
  const std::filesystem::path path = lockFile(home);
  // Not followed: a link planted while the home was open to others must not make this
  // program lock, or empty, a file elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int cause = errno;
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) == 0) {
      if (auto strange = foundation::strangeHomeFile(path, facts)) return refuse(*strange);
    }
    errno = cause;
    if (error) *error = lockError("cannot open the lock file " + path.string(), home);
    return Outcome::Failed;
  }
  // One another account made while the home was open to it could be held by that account
  // for ever; another name of a file (the store, say) would be emptied and overwritten
  // with the address. Nothing is written to a refused one.
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    if (error) *error = lockError("cannot examine the lock file " + path.string(), home);
    ::close(fd);
    return Outcome::Failed;
  }
  auto strange = foundation::strangeHomeFile(path, facts);
  if (!strange && facts.st_nlink > 1) {
    strange = foundation::StrangeHomeEntry::made(path, foundation::StrangeHomeEntry::Kind::MoreNames, facts);
  }
  if (strange) {
    ::close(fd);
    return refuse(*strange);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    if (cause == EWOULDBLOCK) {
      if (holderAddress) *holderAddress = readAddress(fd);
      ::close(fd);
      return Outcome::HeldByAnother;
    }
    errno = cause;
    if (error) *error = lockError("cannot lock " + path.string(), home);
    ::close(fd);
    return Outcome::Failed;
  }
  fd_ = fd;
  // The program's own file, the owner's to read and write and nothing more (no execute or
  // set-ID bits either), whatever made it wider. The access of other users is the home's
  // narrowing's to take away (prepareHome), which counts it with the rest it changes.
  if ((facts.st_mode & 07700) != 0600) (void)::fchmod(fd, 0600 | (facts.st_mode & 0077));
  forgetAddress();  // one a killed holder left
  return Outcome::Taken;
}

std::filesystem::path HomeLock::lockFile(const foundation::AppHome& home) { return home.root() / kLockFileName; }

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
