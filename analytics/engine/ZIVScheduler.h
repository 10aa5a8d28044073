#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/Queue.h"

namespace analytics {

// The engine's one serial worker queue. Every piece of engine state is touched only from
// blocks it runs. Each block carries an ID ("<Component>:<number>", fixed per call site)
// that appears only in log lines, and runs inside an exception guard: a std::exception is
// logged and swallowed so the queue goes on with the next block. Anything thrown that is
// not a std::exception is not ours to swallow and propagates (on the worker queue it ends
// the process, as the dispatch layer does for any escaping exception).
//
// Handled through std::shared_ptr; all members are thread-safe.
class ZIVScheduler {
 public:
  // The label of the engine's worker queue.
  static constexpr const char* kWorkerQueueLabel = "com.vorare.vuru.worker";

  // A scheduler over a new serial queue labelled `label`, at background priority.
  static std::shared_ptr<ZIVScheduler> initWithWorkerQueueLabel(std::string label);

  ZIVScheduler(const ZIVScheduler&) = delete;
  ZIVScheduler& operator=(const ZIVScheduler&) = delete;

  // Queues `block` and returns at once. An empty block is not queued: logs (1, kZIVNilBlockDispatchedAsynchronously).
  // A std::exception thrown by the block is logged (1, 30000) with the exception as
  // context.
  void scheduleOnWorkerQueueBlockID(const std::string& blockID, dispatch::Block block);

  // Runs `block` on the worker queue and waits for it. An empty block logs (1, kZIVNilBlockDispatchedSynchronously).
  // A std::exception thrown by the block is logged (1, kZIVExceptionOnWorkerQueueWhenProcessing) and then (4, kZIVSynchronousTaskFailed)
  // "Synchronous task failed"; nothing reaches the caller. Must not be called from the
  // worker queue itself (the dispatch layer aborts: it would wait on itself).
  void dispatchSyncOnWorkerQueueBlockID(const std::string& blockID, const dispatch::Block& block);

  // The worker queue, for components that run their own dispatches or timers on it.
  const std::shared_ptr<dispatch::Queue>& workerQueue() const { return workerQueue_; }

  // YES off the main thread. On the main thread logs (1, kZIVMethodShouldExecuteOnBackground) and answers NO; the
  // caller goes on either way. The same check the configuration components use.
  static bool checkOnBackgroundThreadWithMethodName(std::string_view methodName);

 private:
  explicit ZIVScheduler(std::shared_ptr<dispatch::Queue> queue) : workerQueue_(std::move(queue)) {}

  const std::shared_ptr<dispatch::Queue> workerQueue_;
};

}  // namespace analytics
