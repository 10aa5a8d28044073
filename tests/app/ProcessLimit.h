#pragma once

// A limit of a running program lowered or lifted from outside, as `prlimit --pid` does: the
// soft limit `which` (RLIMIT_FSIZE, RLIMIT_NOFILE, ...) of process `pid` becomes `soft`,
// its hard limit kept; `was` gets the soft limit before. False when it could not be
// set (not above the hard limit; the process must be the caller's or the caller root).

#include <sys/resource.h>
#include <sys/types.h>

namespace testsupport {

inline bool setSoftLimitOf(pid_t pid, __rlimit_resource which, rlim_t soft, rlim_t* was = nullptr) {
  rlimit now{};
  if (::prlimit(pid, which, nullptr, &now) != 0) return false;
  if (was) *was = now.rlim_cur;
  now.rlim_cur = soft;
  return ::prlimit(pid, which, &now, nullptr) == 0;
}

}  // namespace testsupport
