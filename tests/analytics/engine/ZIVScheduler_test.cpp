/*
 * Exercises the scheduler's worker queue directly: async blocks run in order on a background
 * serial queue, and a sync dispatch returns only after the blocks queued before it. It also checks
 * how thrown exceptions, empty blocks and main-thread calls are reported to the monitor by code,
 * level and message. Every test reads monitor_ entries from the EngineTest fixture, so the
 * expected counts include all lines logged earlier in the same test.
 */
#include "analytics/engine/ZIVScheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/engine/EngineTestSupport.h"

namespace analytics {
namespace {

using testing::EngineTest;

class ZIVSchedulerTest : public EngineTest {
 protected:
  // Each test gets a fresh scheduler built with the scheduler's own worker label constant, so the
  // label and QoS checks cover that configuration.
  std::shared_ptr<ZIVScheduler> scheduler_ =
      ZIVScheduler::initWithWorkerQueueLabel(ZIVScheduler::kWorkerQueueLabel);
};

TEST_F(ZIVSchedulerTest, RunsBlocksInOrderOffTheMainThreadOnABackgroundSerialQueue) {
  EXPECT_EQ(scheduler_->workerQueue()->label(), "com.vorare.vuru.worker");
  EXPECT_EQ(scheduler_->workerQueue()->qos(), dispatch::QoS::Background);
  std::vector<int> order;  // touched only on the worker queue
  std::vector<bool> onWorker;
  for (int i = 0; i < 50; ++i) {
    // The lambda copies i but references order and onWorker. Those vectors are read only after the
    // sync dispatch below has drained the serial queue.
    scheduler_->scheduleOnWorkerQueueBlockID("ZIVMeasurement:1", [&, i] {
      order.push_back(i);
      onWorker.push_back(scheduler_->workerQueue()->isCurrent() &&
                         ZIVScheduler::checkOnBackgroundThreadWithMethodName("m"));
    });
  }
  bool ranBeforeReturn = false;
  scheduler_->dispatchSyncOnWorkerQueueBlockID("ZIVMeasurement:2", [&] { ranBeforeReturn = true; });
  EXPECT_TRUE(ranBeforeReturn);  // and after every async block queued before it
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  for (bool worker : onWorker) EXPECT_TRUE(worker);
  // No entries, so neither the background check nor any dispatch logged a line.
  EXPECT_TRUE(monitor_->entries().empty());
}

TEST_F(ZIVSchedulerTest, AThrowingAsyncBlockIsLoggedAndTheNextBlockStillRuns) {
  bool nextRan = false;
  scheduler_->scheduleOnWorkerQueueBlockID("ZIVMeasurement:300",
                                           [] { throw std::runtime_error("disk on fire"); });
  scheduler_->scheduleOnWorkerQueueBlockID("ZIVMeasurement:301", [&] { nextRan = true; });
  // Runs both async blocks. The throw is caught for its own block, so the following block still
  // runs.
  dispatch::runUntilIdle();
  EXPECT_TRUE(nextRan);
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].code, kZIVExceptionOnWorkerQueue.code);
  // The message carries the block ID, while the exception's type name and reason go into its
  // single exception context.
  EXPECT_EQ(entries[0].message, "Exception on worker queue. Block ID=ZIVMeasurement:300. Exception");
  ASSERT_EQ(entries[0].contexts.size(), 1u);
  ASSERT_NE(entries[0].contexts[0].asException(), nullptr);
  EXPECT_EQ(entries[0].contexts[0].asException()->reason, "disk on fire");
  EXPECT_EQ(entries[0].contexts[0].asException()->name, "std::runtime_error");
}

TEST_F(ZIVSchedulerTest, AThrowingSyncBlockReturnsToTheCallerAfterTwoLines) {
  // A throwing sync block is logged at level 1, then reported as a failed synchronous task at
  // level 4, and dispatch still returns to the caller.
  scheduler_->dispatchSyncOnWorkerQueueBlockID("ZIVMeasurement:2689",
                                               [] { throw std::logic_error("bad state"); });
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].code, kZIVExceptionOnWorkerQueueWhenProcessing.code);
  EXPECT_EQ(entries[0].message,
            "Exception on worker queue when processing sync block. Block ID=ZIVMeasurement:2689. Exception");
  ASSERT_EQ(entries[0].contexts.size(), 1u);
  EXPECT_NE(entries[0].contexts[0].asException(), nullptr);
  EXPECT_EQ(entries[1].level, 4);
  EXPECT_EQ(entries[1].code, kZIVSynchronousTaskFailed.code);
  EXPECT_EQ(entries[1].message, "Synchronous task failed. Block ID=ZIVMeasurement:2689");

  // The queue is still usable afterwards.
  bool ran = false;
  scheduler_->dispatchSyncOnWorkerQueueBlockID("ZIVMeasurement:1", [&] { ran = true; });
  EXPECT_TRUE(ran);
  // The count stays at two, so the successful dispatch logs nothing new.
  EXPECT_EQ(monitor_->entries().size(), 2u);
}

TEST_F(ZIVSchedulerTest, EmptyBlocksAreRefusedWithTheirOwnCodes) {
  // Null blocks are refused, and each dispatch path logs its own code with the block ID.
  scheduler_->scheduleOnWorkerQueueBlockID("A:1", nullptr);
  scheduler_->dispatchSyncOnWorkerQueueBlockID("A:2", nullptr);
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].code, kZIVNilBlockDispatchedAsynchronously.code);
  EXPECT_EQ(entries[0].message, "Nil block dispatched asynchronously on worker queue. Block ID=A:1.");
  EXPECT_EQ(entries[1].level, 1);
  EXPECT_EQ(entries[1].code, kZIVNilBlockDispatchedSynchronously.code);
  EXPECT_EQ(entries[1].message, "Nil block dispatched synchronously on worker queue. Block ID=A:2.");
}

TEST_F(ZIVSchedulerTest, TheBackgroundCheckWarnsOnTheMainThreadOnly) {
  // An empty name appears as a placeholder in the warning, and the check answers false on the
  // test's main thread. From a spawned thread it answers true and logs nothing.
  EXPECT_FALSE(ZIVScheduler::checkOnBackgroundThreadWithMethodName(""));
  EXPECT_EQ(messagesWithCode(kZIVMethodShouldExecuteOnBackground),
            std::vector<std::string>{"Method <empty method name> should execute on background thread"});
  bool answer = false;
  std::thread other([&] { answer = ZIVScheduler::checkOnBackgroundThreadWithMethodName("x"); });
  other.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(monitor_->entries().size(), 1u);
}

}  // namespace
}  // namespace analytics
