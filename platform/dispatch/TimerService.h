#pragma once

// Internal to the dispatch layer: the schedule of started timers, and the thread that
// fires them under the system clock.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/dispatch/Timer.h"

namespace dispatch::detail {

class TimerService {
 public:
  static TimerService& shared();

  // Schedules `timer` to fire at `fireNs` (Clock monotonic nanoseconds).
  void schedule(const std::shared_ptr<Timer>& timer, int64_t fireNs);
  // Removes the entry scheduled at `fireNs`, if still there.
  void unschedule(const Timer& timer, int64_t fireNs);

  // The earliest fire time scheduled, if any.
  std::optional<int64_t> earliestFireTime();
  // Fires the earliest timer due at `nowNs` (fire time <= nowNs); false when none is due.
  // Used under a ManualClock by runUntilIdle and advance.
  [[nodiscard]] bool fireEarliestDue(int64_t nowNs);
  // From now on no timer fires (stopFiringTimers); earliestFireTime answers nothing.
  void stopFiring();

 private:
  TimerService() = default;
  // Starts the service thread unless it runs; when none can be made the schedule waits for
  // a later call. Caller holds mutex_.
  void ensureThread();
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  // (fire time, creation sequence) -> timer
  std::map<std::pair<int64_t, uint64_t>, std::shared_ptr<Timer>> timers_;
  bool threadStarted_ = false;
  bool stopped_ = false;
};

// Seconds to whole nanoseconds: negative and NaN give 0; far futures are capped.
int64_t secondsToNanoseconds(double seconds);

}  // namespace dispatch::detail
