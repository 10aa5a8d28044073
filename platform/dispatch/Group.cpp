/*
 * Copies of a Group share one State through a shared pointer. Its mutex guards both the
 * outstanding count and the pending notifications. When leave() brings the count to zero it takes
 * the notifications, wakes the waiters and queues each block. async() brackets a block with enter
 * and leave.
 */
#include "platform/dispatch/Group.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/ClockWait.h"
#include "platform/dispatch/Runtime.h"

namespace dispatch {

struct Group::State {
  std::mutex mutex;
  std::condition_variable cv;
  long count = 0;
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> notifications;
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void Group::leave() {
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> due;
  {
    std::lock_guard lock(state_->mutex);
    // More leaves than enters end the process.
    if (state_->count == 0) detail::die("Group::leave() without a matching enter()");
    if (--state_->count > 0) return;
    // The notifications are taken under the lock and queued after it is released, so queue code
    // never runs with the group's mutex held.
    due.swap(state_->notifications);
    state_->cv.notify_all();
  }
  for (auto& [queue, block] : due) queue->async(std::move(block));
}

void Group::async(const std::shared_ptr<Queue>& queue, Block block) {
  enter();
  // The block holds a copy of the group, which keeps State alive until leave(). enter() comes
  // first so the count cannot reach zero before the block has run.
  queue->async([group = *this, block = std::move(block)]() mutable {
    block();
    group.leave();
  });
}

void Group::notify(const std::shared_ptr<Queue>& queue, Block block) {
  {
    std::lock_guard lock(state_->mutex);
    // The check and the append share the lock that leave() takes, so a notification cannot slip
    // between the count reaching zero and its registration.
    if (state_->count > 0) {
      state_->notifications.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

void Group::wait() {
  std::unique_lock lock(state_->mutex);
  // The predicate is rechecked after every wake-up, so a spurious wake-up does not end the wait.
  state_->cv.wait(lock, [&] { return state_->count == 0; });
}

bool Group::wait(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  return detail::waitWithTimeout(state_->cv, lock, timeoutSeconds, [&] { return state_->count == 0; });
}

}  // namespace dispatch
