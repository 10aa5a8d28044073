/*
 * Implements the counting semaphore over a shared mutex, condition variable and count, so copies
 * share one count. signal() adds a unit and wakes one waiter; each wait form blocks until the
 * count is positive, then takes one unit. The timed forms leave to ClockWait helpers and take
 * nothing on timeout.
 */
#include "platform/dispatch/Semaphore.h"

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/ClockWait.h"

namespace dispatch {

struct Semaphore::State {
  std::mutex mutex;
  std::condition_variable cv;
  long value;
};

Semaphore::Semaphore(long value) : state_(std::make_shared<State>()) {
  // A negative start is clamped, so Semaphore(-3) starts with no units.
  state_->value = value < 0 ? 0 : value;
}

void Semaphore::signal() {
  std::lock_guard lock(state_->mutex);
  ++state_->value;
  state_->cv.notify_one();
}

void Semaphore::wait() {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->value > 0; });
  --state_->value;
}

bool Semaphore::wait(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  if (!detail::waitWithTimeout(state_->cv, lock, timeoutSeconds, [&] { return state_->value > 0; })) {
    return false;
  }
  --state_->value;
  return true;
}

bool Semaphore::waitUntil(std::chrono::nanoseconds deadline) {
  std::unique_lock lock(state_->mutex);
  if (!detail::waitUntilDeadline(state_->cv, lock, deadline.count(),
                                 [&] { return state_->value > 0; })) {
    return false;
  }
  --state_->value;
  return true;
}

}  // namespace dispatch
