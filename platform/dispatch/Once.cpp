/*
 * Runs a block once per guard: a lock-free check of done_, then a second check under mutex_, with
 * runner_ naming the running thread so re-entry aborts and a reset() from inside the block only
 * marks resetPending_.
 */
#include "platform/dispatch/Once.h"

#include "platform/dispatch/Runtime.h"

namespace dispatch {

void Once::call(const std::function<void()>& block) {
  if (done_.load(std::memory_order_acquire)) return;
  if (runner_.load() == std::this_thread::get_id()) {
    detail::die("Once::call() re-entered from its own block");
  }
  std::lock_guard lock(mutex_);
  // Another caller may have finished the block while this one waited for the lock.
  if (done_.load(std::memory_order_relaxed)) return;
  runner_.store(std::this_thread::get_id());
  resetPending_ = false;
  try {
    block();
  } catch (...) {
    runner_.store(std::thread::id{});
    throw;
  }
  runner_.store(std::thread::id{});
  done_.store(!resetPending_, std::memory_order_release);
}

void ResettableOnce::reset() {
  // Locking mutex_ here would deadlock, since call() on this thread already holds it.
  if (runner_.load() == std::this_thread::get_id()) {
    resetPending_ = true;  // we hold mutex_ inside call()
    return;
  }
  std::lock_guard lock(mutex_);
  done_.store(false, std::memory_order_release);
}

}  // namespace dispatch
