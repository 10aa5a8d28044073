#pragma once

#include <memory>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// A count of outstanding work with completion callbacks. Copies share one group, so a
// block can capture it by value. Thread-safe.
class Group {
 public:
  Group();

  // One more piece of work outstanding.
  void enter();
  // One piece of work done. When none is left, every block given to notify() is queued
  // on its queue (once) and waiters return. More leaves than enters abort the process.
  void leave();

  // Runs `block` on `queue` as a piece of this group's work (enter, block, leave).
  void async(const std::shared_ptr<Queue>& queue, Block block);
  // Queues `block` on `queue` when no work is outstanding: at once if none is now,
  // otherwise when the count next drops to zero.
  void notify(const std::shared_ptr<Queue>& queue, Block block);

  // Waits until no work is outstanding.
  void wait();
  // As wait(), for at most `timeoutSeconds` of foundation::Clock time (under a ManualClock,
  // until another thread moves the clock past the deadline). Answers true when the work
  // completed, false on timeout.
  [[nodiscard]] bool wait(double timeoutSeconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dispatch
