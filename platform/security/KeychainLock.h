#pragma once

#include <chrono>
#include <filesystem>

#include "platform/security/SecStatus.h"

namespace security {

// How long one keychain call waits for another program to let go of the store's lock.
// Each call holds it for a read-change-write of a small file; a holder keeping it longer is
// stuck or hostile, and the caller (the analytics library's start, the stop waiting for
// it) must not wait with it.
inline constexpr std::chrono::milliseconds kKeychainLockWait{2000};

// The lock that keeps one process's read-change-write of the keychain's store from mixing
// with another's: an exclusive flock on the file ".lock" in the keychain's folder, held
// from construction until destruction.
//
// The file is opened without following a link (a link someone put there could make this
// program create or lock a file elsewhere: a dangling one gets no target made) and
// close-on-exec. The lock is asked for without blocking, again and again, for at most
// kKeychainLockWait. status() then says:
//  - errSecSuccess: held;
//  - errSecInteractionNotAllowed: another program held it the whole wait;
//  - errSecIO: the file cannot be opened or locked (a link, a folder, no permission, no
//    descriptor to be had: that names the limit on open files and is noted as a
//    descriptor shortage, platform/base/ResourceLimits.h).
// The first failure of each kind in the process says why on standard error.
class KeychainLock {
 public:
  explicit KeychainLock(const std::filesystem::path& directory);
  ~KeychainLock();
  KeychainLock(const KeychainLock&) = delete;
  KeychainLock& operator=(const KeychainLock&) = delete;

  OSStatus status() const { return status_; }

  // The lock file in the keychain folder `directory`.
  static std::filesystem::path file(const std::filesystem::path& directory) { return directory / ".lock"; }

 private:
  int fd_ = -1;
  OSStatus status_ = errSecIO;
};

}  // namespace security
