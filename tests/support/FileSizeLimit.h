#pragma once

// A file-size limit on the test's own process, as `ulimit -f` sets one on a program: while
// it stands, a write past it is refused with EFBIG. SIGXFSZ, which would end the process
// at such a write, is ignored meanwhile, as the program ignores it.

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class ScopedFileSizeLimit {
 public:
  // The soft limit becomes `bytes` (RLIM_INFINITY: none); set() says whether it could be
  // (not above the hard limit).
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &handling_);
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::sigaction(SIGXFSZ, &handling_, nullptr);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  bool set() const { return set_; }

 private:
  rlimit before_ = {};
  struct sigaction handling_ = {};
  bool set_ = false;
};

}  // namespace testsupport
