/*
 * Exercises dispatch queues driven by runUntilIdle over a manual test clock. Serial queues run
 * blocks one at a time in order, and sync waits its turn and rethrows. The main queue runs on
 * whichever thread drives it. Suspended queues hold their work, global queues run blocks at once,
 * and sync on the current queue aborts.
 */
#include "platform/dispatch/Queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "tests/support/ManualClockTest.h"

namespace dispatch {
namespace {

using QueueTest = testsupport::ManualClockTest;

TEST_F(QueueTest, SerialQueueRunsBlocksOneAtATimeInSubmissionOrder) {
  auto queue = Queue::serial("test.order");
  std::vector<int> order;  // touched only on the queue
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 500; ++i) {
    queue->async([&, i] {
      // fetch_add returns the count from before this block, so any nonzero value means another
      // block of this queue was still running.
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      if (i % 50 == 0) std::this_thread::yield();
      running.fetch_sub(1);
    });
  }
  runUntilIdle();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(QueueTest, SyncRunsOnTheQueueAfterEarlierBlocksAndMayNest) {
  auto a = Queue::serial("test.a");
  auto b = Queue::serial("test.b");
  Semaphore gate;
  std::vector<std::string> log;
  std::mutex mutex;
  auto note = [&](std::string s) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(s));
  };
  b->async([&] {
    gate.wait();  // keeps b busy so that sync must wait its turn
    note("b1");
  });
  a->async([&] {
    b->sync([&] {
      EXPECT_TRUE(b->isCurrent());
      EXPECT_TRUE(a->isCurrent());  // still inside a's block
      note("b2 from a");
    });
    note("a after sync");
  });
  // b stays held until here, so any sync already queued on b lines up behind b1.
  gate.signal();
  // The test thread blocks until b reaches this block, so it runs only after b1.
  b->sync([&] { note("b3 from test"); });
  runUntilIdle();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "b1");
  // b2 and b3 were queued in an order the threads decide; both follow b1, and a's block
  // resumes only after its own sync block.
  auto pos = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
  EXPECT_LT(pos("b2 from a"), pos("a after sync"));
  EXPECT_FALSE(a->isCurrent());
}

TEST_F(QueueTest, SyncHandsBackWhatTheBlockThrowsAndFreesTheQueue) {
  auto queue = Queue::serial("test.throw");
  // The exception reaches the caller of sync. The next sync succeeding shows the queue was not
  // left busy.
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("x"); }), std::runtime_error);
  bool ran = false;
  queue->sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(QueueTest, MainQueueBlocksRunOnTheThreadThatDrivesIt) {
  auto worker = Queue::serial("test.worker");
  const auto testThread = std::this_thread::get_id();
  std::thread::id syncRanOn, asyncRanOn;
  bool workerSawMainThread = true;
  worker->async([&] {
    // The worker runs on a thread of its own, which is not the main thread.
    workerSawMainThread = isMainThread();
    // This sync can finish only because runUntilIdle on the test thread runs the main-queue
    // blocks.
    Queue::main()->sync([&] { syncRanOn = std::this_thread::get_id(); });
    Queue::main()->async([&] { asyncRanOn = std::this_thread::get_id(); });
  });
  runUntilIdle();
  EXPECT_FALSE(workerSawMainThread);
  EXPECT_EQ(syncRanOn, testThread);
  EXPECT_EQ(asyncRanOn, testThread);
  EXPECT_TRUE(Queue::main()->isCurrent());
}

TEST_F(QueueTest, DrainMainQueueRunsBlocksQueuedByBlocksAndMayNest) {
  std::vector<int> order;
  Queue::main()->async([&] {
    order.push_back(1);
    Queue::main()->async([&] { order.push_back(3); });
    drainMainQueue();  // a driver inside a main-queue block
    order.push_back(4);
  });
  Queue::main()->async([&] { order.push_back(2); });
  drainMainQueue();
  // Block one pushes 1 and queues 3. The nested drain runs the already queued 2, then 3, and only
  // then does block one push 4.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(QueueTest, QueueWithPendingBlocksOutlivesItsLastHandle) {
  Semaphore gate;
  std::atomic<int> ran{0};
  {
    auto queue = Queue::serial("test.orphan");
    // The gate is copied into the block, so the signal below releases it only because the copies
    // share one count.
    queue->async([gate, &ran]() mutable {
      gate.wait();
      ++ran;
    });
    queue->async([&ran] { ++ran; });
  }
  // The last handle is gone by now and the first block is still held, yet both blocks must run.
  gate.signal();
  runUntilIdle();
  EXPECT_EQ(ran, 2);
}

TEST_F(QueueTest, SuspendedQueueHoldsItsBlocksUntilResumed) {
  auto queue = Queue::serial("test.suspend");
  queue->suspend();
  bool ran = false;
  queue->async([&] { ran = true; });
  runUntilIdle();  // a suspended queue is not pending work
  EXPECT_FALSE(ran);
  queue->resume();
  runUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(GlobalQueueTest, RunsBlocksConcurrently) {
  // Two blocks that each wait for the other can only finish when they run at once.
  Semaphore first, second;
  std::atomic<int> done{0};
  Queue::global()->async([&] {
    first.signal();
    // Each wait succeeds only once the other block has signalled, so done reaches 2 only if the
    // two blocks overlapped.
    if (second.wait(5.0)) ++done;
  });
  Queue::global()->async([&] {
    second.signal();
    if (first.wait(5.0)) ++done;
  });
  runUntilIdle();  // system clock: the waits are bounded in case of a fault
  EXPECT_EQ(done, 2);
}

using QueueDeathTest = QueueTest;

TEST_F(QueueDeathTest, SyncOnTheCurrentQueueAbortsWithAMessage) {
  // The threadsafe style re-runs the test in a fresh process, which is needed once queues have
  // started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto queue = Queue::serial("test.self");
        queue->sync([&] { queue->sync([] {}); });
      },
      "sync\\(\\) on queue \"test.self\" from a block running on that queue");
  // The test thread drives the main queue, so a sync on it from here is a sync on the current
  // queue and aborts.
  EXPECT_DEATH(Queue::main()->sync([] {}), "queue \"main\"");
}

}  // namespace
}  // namespace dispatch
