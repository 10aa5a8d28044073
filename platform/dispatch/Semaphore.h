#pragma once

#include <chrono>
#include <memory>

namespace dispatch {

// A counting semaphore. Copies share one semaphore, so a block can capture it by value.
// Thread-safe.
class Semaphore {
 public:
  // Starts with `value` (>= 0) units available.
  explicit Semaphore(long value = 0);

  // Adds one unit, waking one waiter if any.
  void signal();
  // Takes one unit, waiting as long as it takes.
  void wait();
  // Takes one unit, waiting at most `timeoutSeconds` as measured by foundation::Clock.
  // Answers true when a unit was taken, false on timeout. Under a ManualClock the wait
  // ends only when signalled or when another thread moves the clock past the deadline.
  [[nodiscard]] bool wait(double timeoutSeconds);
  // As wait(timeoutSeconds), with the deadline given as a point of the current Clock's
  // monotonic time (Clock::current()->monotonic() + timeout).
  [[nodiscard]] bool waitUntil(std::chrono::nanoseconds deadline);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dispatch
