#pragma once

// For a test that runs in a process of its own (a death test's child): the process's soft
// limit on open files lowered so that exactly so many more descriptors can be had, as under
// a `ulimit -n` just that high. Other threads opening files meanwhile would change the
// count, hence a process of its own.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

// How many more descriptors the process can have under its soft limit now.
inline int freeDescriptors() {
  std::vector<int> taken;
  for (int fd; (fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;) taken.push_back(fd);
  for (int fd : taken) ::close(fd);
  return static_cast<int>(taken.size());
}

// While it stands, `free` descriptors are free (exact() says whether the limit could be
// set so); the limit it found is back at the end of its life.
class ScopedFreeDescriptors {
 public:
  explicit ScopedFreeDescriptors(int free) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    // The lowest free descriptor as the limit leaves none free; open descriptors above it
    // make the distance larger than the count.
    rlimit lowered = before_;
    const int lowest = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    ::close(lowest);
    long limit = lowest + free;
    for (int tries = 0; tries < 64; ++tries) {
      lowered.rlim_cur = static_cast<rlim_t>(limit);
      ::setrlimit(RLIMIT_NOFILE, &lowered);
      const int now = freeDescriptors();
      if (now == free) break;
      limit += free - now;
    }
    exact_ = freeDescriptors() == free;
  }
  ~ScopedFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  ScopedFreeDescriptors(const ScopedFreeDescriptors&) = delete;
  ScopedFreeDescriptors& operator=(const ScopedFreeDescriptors&) = delete;

  bool exact() const { return exact_; }

 private:
  rlimit before_{};
  bool exact_ = false;
};

}  // namespace testsupport
