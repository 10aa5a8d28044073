#pragma once

// Internal to the dispatch layer: condition waits whose timeout is measured with
// foundation::Clock, so that under a ManualClock a timed wait ends when the clock is moved
// past its deadline (by another thread) rather than after real time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/dispatch/TimerService.h"
#include "platform/base/Clock.h"

namespace dispatch::detail {

// Waits on `cv` until `done()` or until the current Clock's monotonic time reaches
// `deadline` (nanoseconds). Answers done(). The caller holds `lock`. A manual clock does
// not notify anyone when it moves, so the wait looks at it every millisecond of real time.
template <class Predicate>
[[nodiscard]] bool waitUntilDeadline(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                     int64_t deadline, Predicate done) {
  if (done()) return true;
  auto clock = foundation::Clock::current();
  for (;;) {
    int64_t now = clock->monotonic().count();
    if (now >= deadline) return done();
    std::chrono::nanoseconds slice =
        clock->isManual() ? std::chrono::nanoseconds(std::chrono::milliseconds(1))
                          : std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(deadline - now),
                                                                std::chrono::milliseconds(100));
    cv.wait_for(lock, slice);
    if (done()) return true;
  }
}

// As waitUntilDeadline, for `timeoutSeconds` of Clock time from now.
template <class Predicate>
[[nodiscard]] bool waitWithTimeout(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                   double timeoutSeconds, Predicate done) {
  if (done()) return true;
  int64_t now = foundation::Clock::current()->monotonic().count();
  return waitUntilDeadline(cv, lock, now + secondsToNanoseconds(timeoutSeconds), done);
}

}  // namespace dispatch::detail
