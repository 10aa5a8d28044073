/*
 * Keeps every armed timer in one map ordered by fire time and then creation sequence, served by a
 * single detached thread that sleeps until the earliest entry is due, removes it and calls the
 * timer's fire. Under a manual clock that thread fires nothing; fireEarliestDue fires due timers
 * for a caller-supplied time instead. Each Timer guards its own state with its mutex: resume
 * stamps a fire time and schedules itself, and fire ignores stale entries, reschedules repeating
 * timers and queues the handler on the timer's queue. After stopFiring, schedule still stores
 * timers, but none is reported or fired.
 */
#include "platform/dispatch/Timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "platform/dispatch/Runtime.h"
#include "platform/dispatch/TimerService.h"
#include "platform/base/Clock.h"

namespace dispatch {

namespace detail {

namespace {
// Under the manual clock (and for far-away timers) the service thread looks again this
// often, so that a clock installed meanwhile is noticed.
constexpr std::chrono::milliseconds kRecheckInterval{100};
// About 31 years; larger delays mean "never" in practice and must not overflow.
constexpr double kMaxSeconds = 1e9;

int64_t nowNs() { return foundation::Clock::current()->monotonic().count(); }
}  // namespace

// Zero, negative and NaN delays give 0 (due at once); 2.5 gives 2500000000; larger values are
// capped at 1e18 ns, well inside int64.
int64_t secondsToNanoseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  return static_cast<int64_t>(std::min(seconds, kMaxSeconds) * 1e9);
}

TimerService& TimerService::shared() {
  static TimerService* service = new TimerService();  // leaked: its thread outlives statics
  return *service;
}

void TimerService::schedule(const std::shared_ptr<Timer>& timer, int64_t fireNs) {
  std::lock_guard lock(mutex_);
  // The sequence keeps two timers due at the same time as separate entries, firing in creation
  // order.
  timers_[{fireNs, timer->sequence_}] = timer;
  ensureThread();
  cv_.notify_all();
}

void TimerService::unschedule(const Timer& timer, int64_t fireNs) {
  std::lock_guard lock(mutex_);
  // A firing already taken out of the map is dropped instead by fire's state and fire-time check.
  timers_.erase({fireNs, timer.sequence_});
}

std::optional<int64_t> TimerService::earliestFireTime() {
  std::lock_guard lock(mutex_);
  if (timers_.empty() || stopped_) return std::nullopt;
  return timers_.begin()->first.first;
}

bool TimerService::fireEarliestDue(int64_t now) {
  std::shared_ptr<Timer> timer;
  int64_t fireNs;
  {
    std::lock_guard lock(mutex_);
    // Fires at most one timer per call, so a caller loops until this returns false.
    if (timers_.empty() || stopped_ || timers_.begin()->first.first > now) return false;
    fireNs = timers_.begin()->first.first;
    timer = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
  }
  // Outside the lock because fire may reschedule, which takes mutex_ again; catchUp false makes a
  // repeating timer fire each missed time in turn.
  timer->fire(fireNs, false);
  return true;
}

void TimerService::stopFiring() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  cv_.notify_all();
}

void TimerService::ensureThread() {
  if (threadStarted_) return;
  try {
    std::thread([this] { run(); }).detach();
    threadStarted_ = true;
  } catch (const std::system_error&) {
    // No thread to be had (a limit on threads): the timers wait, and the next one scheduled
    // tries again.
  }
}

void TimerService::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // stopped_ never clears, so after stopFiring this thread waits here for good.
    if (timers_.empty() || stopped_) {
      cv_.wait(lock);
      continue;
    }
    auto clock = foundation::Clock::current();
    if (clock->isManual()) {
      cv_.wait_for(lock, kRecheckInterval);
      continue;
    }
    int64_t now = clock->monotonic().count();
    auto first = timers_.begin();
    int64_t fireNs = first->first.first;
    if (fireNs > now) {
      // Capped at kRecheckInterval so a clock change or a far-off timer is looked at again within
      // 100 ms.
      cv_.wait_for(lock, std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(fireNs - now),
                                                            kRecheckInterval));
      continue;
    }
    auto timer = std::move(first->second);
    timers_.erase(first);
    lock.unlock();
    timer->fire(fireNs, true);
    // Dropped before relocking, so a fired one-shot whose last owner was this map is destroyed
    // without the service's lock held.
    timer.reset();
    lock.lock();
  }
}

}  // namespace detail

namespace {
std::atomic<uint64_t> gTimerSequence{0};
}

void stopFiringTimers() { detail::TimerService::shared().stopFiring(); }

Timer::Timer(std::shared_ptr<Queue> queue, int64_t delayNs, int64_t intervalNs, Block handler)
    : queue_(std::move(queue)),
      delayNs_(delayNs),
      intervalNs_(intervalNs),
      sequence_(gTimerSequence.fetch_add(1)),
      handler_(handler ? std::make_shared<const Block>(std::move(handler)) : nullptr) {
  if (!queue_) detail::die("a Timer needs a queue");
}

std::shared_ptr<Timer> Timer::oneShot(std::shared_ptr<Queue> queue, double delaySeconds,
                                      Block handler) {
  return std::shared_ptr<Timer>(new Timer(std::move(queue), detail::secondsToNanoseconds(delaySeconds),
                                          0, std::move(handler)));
}

std::shared_ptr<Timer> Timer::repeating(std::shared_ptr<Queue> queue, double delaySeconds,
                                        double intervalSeconds, Block handler) {
  // Raising the interval keeps it above zero: 0 seconds becomes 1000000 ns, so a repeating timer
  // never reschedules at the time it just fired.
  int64_t interval = detail::secondsToNanoseconds(std::max(intervalSeconds, kMinimumIntervalSeconds));
  return std::shared_ptr<Timer>(new Timer(std::move(queue), detail::secondsToNanoseconds(delaySeconds),
                                          interval, std::move(handler)));
}

void Timer::resume() {
  std::lock_guard lock(mutex_);
  // A second call, or one after firing or cancel, does nothing.
  if (state_ != State::Suspended) return;
  state_ = State::Armed;
  fireNs_ = detail::nowNs() + delayNs_;
  detail::TimerService::shared().schedule(shared_from_this(), fireNs_);
}

void Timer::cancel() {
  // Declared before the guard, so the handler and its captures are destroyed after mutex_ is
  // released.
  std::shared_ptr<const Block> released;  // destroyed after the lock is let go
  std::lock_guard lock(mutex_);
  if (state_ == State::Cancelled) return;
  if (state_ == State::Armed) detail::TimerService::shared().unschedule(*this, fireNs_);
  state_ = State::Cancelled;
  released = std::move(handler_);
}

bool Timer::isCancelled() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Cancelled;
}

bool Timer::isArmed() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Armed;
}

void Timer::fire(int64_t fireNs, bool catchUp) {
  std::shared_ptr<const Block> handler;
  {
    std::lock_guard lock(mutex_);
    // Skips a firing of a cancelled timer or one whose fire time has since changed.
    if (state_ != State::Armed || fireNs != fireNs_) return;
    handler = handler_;
    if (intervalNs_ > 0) {
      int64_t next = fireNs + intervalNs_;
      if (catchUp) {
        int64_t now = detail::nowNs();
        // Skips missed times: fireNs 1000, interval 100, now 1350 gives next 1100 <= 1350, so next
        // = 1000 + (3 + 1) * 100 = 1400.
        if (next <= now) next = fireNs + ((now - fireNs) / intervalNs_ + 1) * intervalNs_;
      }
      fireNs_ = next;
      detail::TimerService::shared().schedule(shared_from_this(), next);
    } else {
      state_ = State::Fired;
      handler_ = nullptr;  // the queued block below keeps it until it has run
    }
  }
  if (!handler) return;
  // A cancel between queuing and running drops this firing through the isCancelled check.
  queue_->async([self = shared_from_this(), handler = std::move(handler)] {
    if (self->isCancelled()) return;
    (*handler)();
  });
}

}  // namespace dispatch
