/*
 * Holds an exclusive advisory lock on the keychain folder's lock file for the life of a
 * KeychainLock. The constructor opens the file, then asks flock without blocking every 10 ms until
 * it gets the lock or kKeychainLockWait runs out. status_ starts as errSecIO, and only those two
 * outcomes replace it. Each kind of failure has its own static flag, so each is reported once per
 * process. The destructor closes the descriptor, which lets the lock go.
 */
#include "platform/security/KeychainLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/ResourceLimits.h"
#include "platform/console/Console.h"

namespace security {

namespace {

// Between two asks for a held lock: short beside the wait, long beside a system call.
constexpr std::chrono::milliseconds kLockPollInterval{10};

// Says `what` on standard error the first time `said` is asked.
void sayOnce(std::atomic<bool>& said, const std::string& what) {
  // exchange hands back the old value, so only the first caller on any thread sees false and
  // writes; every later one sees true.
  if (!said.exchange(true)) console::writeLine(console::Channel::StandardError, "Keychain: " + what);
}

}  // namespace

KeychainLock::KeychainLock(const std::filesystem::path& directory) {
  const std::filesystem::path path = file(directory);
  // O_CREAT makes the file on first use, and O_NOFOLLOW makes a link at the path fail with ELOOP,
  // which is named below.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    const int cause = errno;
    // With no descriptor to be had the limit is to blame, not the file.
    if (cause == EMFILE || cause == ENFILE) {
      // Each branch keeps its own flag, so a descriptor shortage already reported does not hide a
      // later, different failure.
      static std::atomic<bool> said{false};
      const std::string what = path.string() + " cannot be opened";
      foundation::noteDescriptorShortage(what, cause);
      sayOnce(said, what + " (" + foundation::failureReason(cause) + "); the keychain is not used until it can be");
      return;
    }
    static std::atomic<bool> said{false};
    const std::string why = cause == ELOOP ? "it is a symbolic link, which Tallify does not follow there"
                                           : std::string(std::strerror(cause));
    sayOnce(said, path.string() + " cannot be opened (" + why +
                      "); the keychain is not used until it can be. Remove it, then start Tallify again.");
    return;
  }
  // A steady clock, so a change to the wall clock cannot stretch or cut the wait.
  const auto deadline = std::chrono::steady_clock::now() + kKeychainLockWait;
  // With a 2000 ms wait and a 10 ms pause, this is roughly 200 tries before giving up.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    // An interrupted call is retried at once, with no pause and no change to the deadline.
    if (cause == EINTR) continue;
    if (cause != EWOULDBLOCK) {
      static std::atomic<bool> said{false};
      sayOnce(said, path.string() + " cannot be locked (" + std::strerror(cause) +
                        "); the keychain is not used until it can be");
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      static std::atomic<bool> said{false};
      sayOnce(said, "another program holds " + path.string() + " and did not let go of it within " +
                        std::to_string(kKeychainLockWait.count() / 1000) +
                        " s; what Tallify keeps in the keychain (the count of first opens) is neither read nor "
                        "changed while it holds it");
      // Only the timeout sets a code before returning; the other failures keep the default
      // errSecIO.
      status_ = errSecInteractionNotAllowed;
      return;
    }
    std::this_thread::sleep_for(kLockPollInterval);
  }
  // fd_ stays open, and so keeps the lock, until the destructor.
  status_ = errSecSuccess;
}

KeychainLock::~KeychainLock() {
  // fd_ is still -1 when the open failed, so there is nothing to close.
  if (fd_ >= 0) ::close(fd_);  // also lets go of the lock
}

}  // namespace security
