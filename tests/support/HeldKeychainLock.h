#pragma once

// For tests: another program holding the keychain's lock (the file ".lock" in its folder),
// as a second open file of that lock with its own flock: flock locks belong to the open
// file, so this process's keychain calls meet it as they meet another process's, and a
// child forked meanwhile holds it too. Let go at release() or destruction. A build whose
// calls wait for the lock without end would hang the test: a watchdog lets go after
// `bound` (a bound for such a build, never reached by one that gives up in time), and
// releasedByWatchdog() then tells the test so.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace testsupport {

class HeldKeychainLock {
 public:
  explicit HeldKeychainLock(const std::filesystem::path& keychainDirectory,
                            std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::error_code ignored;
    std::filesystem::create_directories(keychainDirectory, ignored);
    fd_ = ::open((keychainDirectory / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    watchdog_ = std::thread([this, bound] {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, bound, [this] { return released_; })) {
        releasedByWatchdog_ = true;
        letGo();
      }
    });
  }
  ~HeldKeychainLock() { release(); }
  HeldKeychainLock(const HeldKeychainLock&) = delete;
  HeldKeychainLock& operator=(const HeldKeychainLock&) = delete;

  // Whether the lock was taken.
  bool held() const { return held_; }

  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      letGo();
    }
    changed_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
  }

  // Whether the watchdog had to let go: what waited for the lock waited without end.
  bool releasedByWatchdog() {
    std::lock_guard lock(mutex_);
    return releasedByWatchdog_;
  }

 private:
  void letGo() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  bool held_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool releasedByWatchdog_ = false;
  std::thread watchdog_;
};

}  // namespace testsupport
