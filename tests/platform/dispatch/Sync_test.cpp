// Semaphores, groups and once-guards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Once.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "tests/support/ManualClockTest.h"

namespace dispatch {
namespace {

using SyncTest = testsupport::ManualClockTest;

// The test's manual clock, counting how often it is read. A timed wait reads the clock on
// every round of its wait: a second read after the clock moved means the waiter has judged
// the new time once in full and gone back to waiting.
class ReadCountingClock final : public foundation::Clock {
 public:
  explicit ReadCountingClock(std::shared_ptr<foundation::ManualClock> inner) : inner_(std::move(inner)) {}
  foundation::Date now() const override { return inner_->now(); }
  std::chrono::nanoseconds monotonic() const override {
    ++reads_;
    return inner_->monotonic();
  }
  bool isManual() const override { return true; }
  int reads() const { return reads_; }

 private:
  std::shared_ptr<foundation::ManualClock> inner_;
  mutable std::atomic<int> reads_{0};
};

TEST_F(SyncTest, SemaphoreTimedWaitEndsWhenTheManualClockPassesTheDeadline) {
  auto counting = std::make_shared<ReadCountingClock>(clock_);
  foundation::Clock::setCurrent(counting);
  Semaphore never;
  std::atomic<int> result{-1};
  // The deadline is fixed here, not when the thread gets round to waiting.
  const auto deadline = clock_->monotonic() + std::chrono::seconds(10);
  std::thread waiter([&] { result = never.waitUntil(deadline) ? 1 : 0; });
  clock_->advance(9.99);
  // However late the waiter starts, it has seen 9.99 s once it read the clock twice since.
  const int before = counting->reads();
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (result == -1 && counting->reads() < before + 2 && std::chrono::steady_clock::now() < guard) {
    std::this_thread::yield();
  }
  EXPECT_GE(counting->reads(), before + 2) << "the waiter did not look at the clock";
  EXPECT_EQ(result, -1);  // still waiting: real time does not count
  clock_->advance(0.01);
  waiter.join();
  EXPECT_EQ(result, 0);
}

TEST_F(SyncTest, SemaphoreCountsSignalsAndWakesAWaiter) {
  Semaphore sem(1);
  EXPECT_TRUE(sem.wait(0));
  EXPECT_FALSE(sem.wait(0));
  std::thread signaller([sem]() mutable { sem.signal(); });
  EXPECT_TRUE(sem.wait(10.0));  // the clock never moves: only the signal can end it
  signaller.join();
}

TEST_F(SyncTest, GroupNotifiesOnceAllItsWorkIsDone) {
  Group group;
  std::atomic<int> done{0};
  std::vector<int> seenByNotify;
  auto a = Queue::serial("test.group.a");
  auto b = Queue::serial("test.group.b");
  Semaphore gate;
  group.async(a, [&, gate]() mutable {
    gate.wait();
    ++done;
  });
  group.async(b, [&] { ++done; });
  group.enter();  // work tracked by hand
  group.notify(Queue::main(), [&] { seenByNotify.push_back(done); });
  EXPECT_FALSE(group.wait(0));
  gate.signal();
  b->async([&, group]() mutable {
    ++done;
    group.leave();
  });
  runUntilIdle();
  EXPECT_EQ(seenByNotify, std::vector<int>{3});
  EXPECT_TRUE(group.wait(0));
  // A notify on an idle group runs at once.
  group.notify(Queue::main(), [&] { seenByNotify.push_back(-1); });
  drainMainQueue();
  EXPECT_EQ(seenByNotify, (std::vector<int>{3, -1}));
}

TEST(OnceTest, RunsOnceAcrossThreads) {
  Once once;
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      once.call([&] { ++runs; });
      EXPECT_TRUE(once.hasRun());  // the block has finished before any caller returns
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs, 1);
}

TEST(OnceTest, ThrowingOrSelfResettingBlockRunsAgainNextTime) {
  Once once;
  EXPECT_THROW(once.call([] { throw std::runtime_error("set-up failed"); }), std::runtime_error);
  EXPECT_FALSE(once.hasRun());

  ResettableOnce guard;
  int runs = 0;
  bool fail = true;
  auto setUp = [&] {
    ++runs;
    if (fail) guard.reset();  // failed: try again on the next call
  };
  guard.call(setUp);
  EXPECT_FALSE(guard.hasRun());
  fail = false;
  guard.call(setUp);
  guard.call(setUp);
  EXPECT_EQ(runs, 2);
  guard.reset();
  guard.call(setUp);
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace dispatch
