#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace dispatch {

namespace detail {
class TimerService;
}

// A timer bound to a queue: when it fires, its handler runs on that queue. Time is
// foundation::Clock's monotonic time. Under the system clock a service thread fires timers
// at their times (when it cannot be made, a limit on threads, they wait until a later
// timer's start makes it); under a ManualClock timers fire only inside runUntilIdle (those
// already due) and advance (RunLoop.h), in time order, ties in creation order.
//
// A timer is created suspended and starts counting at resume(). Once started it is held by
// the timer service until it has fired (one-shot) or is cancelled, so dropping the last
// handle does not stop it; a repeating timer runs until cancelled. To replace a timer,
// cancel it and create a new one. All members are thread-safe.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  // Repeat intervals shorter than this are raised to it.
  static constexpr double kMinimumIntervalSeconds = 0.001;

  // `queue` must not be null (aborts otherwise).
  // A timer that fires once, `delaySeconds` after resume().
  static std::shared_ptr<Timer> oneShot(std::shared_ptr<Queue> queue, double delaySeconds,
                                        Block handler);
  // A timer that fires `delaySeconds` after resume() and then every `intervalSeconds`,
  // counted from each scheduled fire time (not from when the handler ran). Under the
  // system clock fire times that were missed are skipped, not caught up.
  static std::shared_ptr<Timer> repeating(std::shared_ptr<Queue> queue, double delaySeconds,
                                          double intervalSeconds, Block handler);

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Starts the timer. Only the first call does anything; a cancelled timer stays cancelled.
  void resume();

  // Stops the timer: it fires no more, and a firing whose handler is still waiting on the
  // queue is dropped. A handler already running finishes. Releases the handler (and what it
  // captured) unless it is running. Idempotent; safe from inside the handler.
  void cancel();

  bool isCancelled() const;
  // True while the timer is started and will still fire (one-shot: not yet fired).
  bool isArmed() const;

  const std::shared_ptr<Queue>& queue() const { return queue_; }

 private:
  friend class detail::TimerService;
  enum class State { Suspended, Armed, Fired, Cancelled };

  Timer(std::shared_ptr<Queue> queue, int64_t delayNs, int64_t intervalNs, Block handler);
  // Called by the timer service for the firing scheduled at `fireNs` (already removed
  // from its schedule): re-arms a repeating timer and queues the handler.
  void fire(int64_t fireNs, bool catchUp);

  const std::shared_ptr<Queue> queue_;
  const int64_t delayNs_;
  const int64_t intervalNs_;  // 0 for a one-shot timer
  const uint64_t sequence_;   // creation order, breaks ties between equal fire times

  mutable std::mutex mutex_;
  State state_ = State::Suspended;
  int64_t fireNs_ = 0;  // the scheduled fire time while Armed
  std::shared_ptr<const Block> handler_;
};

// Stops every timer from firing, for good: a program on its way out (StopSignals.h) is
// then like an app that the phone has put in the background and suspended, where only the
// work already queued, and what that work queues, goes on. Timers started later are armed
// and never fire; cancelling works as before. Thread-safe.
void stopFiringTimers();

}  // namespace dispatch
