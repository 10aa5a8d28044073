/*
 * Wraps one serial background dispatch queue and runs blocks on it either queued or waited for,
 * each inside a std::exception handler that logs through the shared monitor with the block's ID.
 * Empty blocks are logged and never reach the queue.
 */
#include "analytics/engine/ZIVScheduler.h"

#include <exception>
#include <memory>
#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVThreadCheck.h"

namespace analytics {

// The constructor is private, so std::make_shared cannot call it; the shared_ptr is built from a
// raw new instead.
std::shared_ptr<ZIVScheduler> ZIVScheduler::initWithWorkerQueueLabel(std::string label) {
  return std::shared_ptr<ZIVScheduler>(
      new ZIVScheduler(dispatch::Queue::serial(std::move(label), dispatch::QoS::Background)));
}

void ZIVScheduler::scheduleOnWorkerQueueBlockID(const std::string& blockID, dispatch::Block block) {
  if (!block) {
    ZIVMonitor::shared()->logWithLevel(kZIVNilBlockDispatchedAsynchronously.withText("Nil block dispatched asynchronously on worker queue. Block ID=" + blockID + "."));
    return;
  }
  // blockID is captured by value because the caller's reference may be gone by the time the queued
  // block runs.
  workerQueue_->async([blockID, block = std::move(block)] {
    try {
      block();
    } catch (const std::exception& exception) {
      ZIVMonitor::shared()->logWithLevel(kZIVExceptionOnWorkerQueue.withText("Exception on worker queue. Block ID=" + blockID + ". Exception"),
                                         ZIVException::fromException(exception));
    }
  });
}

void ZIVScheduler::dispatchSyncOnWorkerQueueBlockID(const std::string& blockID,
                                                    const dispatch::Block& block) {
  if (!block) {
    ZIVMonitor::shared()->logWithLevel(kZIVNilBlockDispatchedSynchronously.withText("Nil block dispatched synchronously on worker queue. Block ID=" + blockID + "."));
    return;
  }
  // Set only when the block returns normally; a thrown std::exception leaves it false, so a second
  // log line follows the exception's.
  bool completed = false;
  // Capturing by reference works here because sync returns only after the closure has finished.
  workerQueue_->sync([&] {
    try {
      block();
      completed = true;
    } catch (const std::exception& exception) {
      ZIVMonitor::shared()->logWithLevel(kZIVExceptionOnWorkerQueueWhenProcessing.withText("Exception on worker queue when processing sync block. Block ID=" + blockID + ". Exception"),
                                         ZIVException::fromException(exception));
    }
  });
  if (!completed) {
    ZIVMonitor::shared()->logWithLevel(kZIVSynchronousTaskFailed.withText("Synchronous task failed. Block ID=" + blockID));
  }
}

bool ZIVScheduler::checkOnBackgroundThreadWithMethodName(std::string_view methodName) {
  return analytics::checkOnBackgroundThreadWithMethodName(methodName);
}

}  // namespace analytics
