#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace dispatch {

// Runs a block exactly once, however many threads call at the same time: the first caller
// runs it, the others wait until it has finished, later callers return at once. A block
// that throws does not count as run; the exception reaches its caller and the next call
// tries again. Calling call() of the same guard from inside its own block aborts.
class Once {
 public:
  Once() = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  void call(const std::function<void()>& block);
  bool hasRun() const { return done_.load(std::memory_order_acquire); }

 protected:
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::atomic<std::thread::id> runner_{};
  bool resetPending_ = false;  // written only by the running thread, under mutex_
};

// A Once that can be armed again: after reset() the next call() runs its block again.
// reset() may be called from inside the block (for a set-up that failed and should be
// retried next time); the block's run then does not count.
class ResettableOnce : public Once {
 public:
  void reset();
};

}  // namespace dispatch
