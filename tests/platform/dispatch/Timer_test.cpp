#include "platform/dispatch/Timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "tests/support/ManualClockTest.h"

namespace dispatch {
namespace {

class TimerTest : public testsupport::ManualClockTest {
 protected:
  // Records a label and the clock time at which it ran, from any thread.
  Block record(std::string label) {
    return [this, label] {
      std::lock_guard lock(mutex_);
      fired_.emplace_back(label, elapsed());
    };
  }
  std::vector<std::pair<std::string, double>> fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, double>> fired_;
};

TEST_F(TimerTest, TimersFireInTimeOrderAcrossQueuesOnlyWhenTimeIsAdvanced) {
  auto worker = Queue::serial("test.timers");
  auto main = Queue::main();
  auto t3 = main->after(3, record("main 3s"));
  auto t1 = worker->after(1, record("worker 1s"));
  auto t2a = main->after(2, record("main 2s first"));
  auto t2b = worker->after(2, [this, worker] {
    record("worker 2s second")();
    // Started from a fired block: fires too, since it falls within the advanced interval.
    worker->after(0.5, record("worker 2.5s nested"));
  });
  runUntilIdle();
  EXPECT_TRUE(fired().empty());

  advance(2.75);
  EXPECT_EQ(fired(), (std::vector<std::pair<std::string, double>>{
                         {"worker 1s", 1.0},
                         {"main 2s first", 2.0},
                         {"worker 2s second", 2.0},
                         {"worker 2.5s nested", 2.5},
                     }));
  EXPECT_DOUBLE_EQ(elapsed(), 2.75);
  EXPECT_TRUE(t3->isArmed());
  EXPECT_FALSE(t1->isArmed());

  advance(0.25);
  EXPECT_EQ(fired().back(), (std::pair<std::string, double>{"main 3s", 3.0}));
}

TEST_F(TimerTest, ZeroDelayIsDueAtOnceAndRunsOnRunUntilIdle) {
  Queue::main()->after(0, record("now"));
  Queue::main()->after(-5, record("negative counts as now"));
  runUntilIdle();
  EXPECT_EQ(fired().size(), 2u);
  EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(TimerTest, CancelledTimerNeverRunsItsBlock) {
  auto queue = Queue::serial("test.cancel");
  auto early = queue->after(1, record("cancelled before fire"));
  early->cancel();
  EXPECT_TRUE(early->isCancelled());
  EXPECT_FALSE(early->isArmed());

  // Fired while its queue is suspended, cancelled before its block could run.
  queue->suspend();
  auto late = queue->after(2, record("cancelled after fire"));
  advance(3);
  late->cancel();
  queue->resume();
  runUntilIdle();
  EXPECT_TRUE(fired().empty());
}

TEST_F(TimerTest, RepeatingTimerFiresEveryIntervalUntilCancelled) {
  auto queue = Queue::serial("test.repeat");
  int count = 0;  // touched only on the queue
  std::shared_ptr<Timer> timer;
  timer = Timer::repeating(queue, 0.5, 1.0, [&] {
    record("tick")();
    if (++count == 3) timer->cancel();  // from inside its own handler
  });
  advance(10);
  EXPECT_TRUE(fired().empty());  // not started yet
  timer->resume();
  advance(10);
  ASSERT_EQ(fired().size(), 3u);
  EXPECT_EQ(fired()[0].second, 10.5);
  EXPECT_EQ(fired()[1].second, 11.5);
  EXPECT_EQ(fired()[2].second, 12.5);
  EXPECT_TRUE(timer->isCancelled());
}

TEST_F(TimerTest, TimerThatRunsBeforeAdvancingCanReplaceItself) {
  // The replace pattern: cancel the pending timer and start another.
  auto queue = Queue::serial("test.replace");
  auto timer = queue->after(5, record("first"));
  advance(3);
  timer->cancel();
  timer = queue->after(5, record("second"));
  advance(10);
  EXPECT_EQ(fired(), (std::vector<std::pair<std::string, double>>{{"second", 8.0}}));
}

// For good, so in a process of its own: timers armed before and after fire no more;
// cancelling still works, and queued blocks still run.
using TimerDeathTest = TimerTest;
TEST_F(TimerDeathTest, StoppedTimersFireNoMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto queue = Queue::serial("test.stopped");
        auto before = queue->after(1, record("armed before"));
        stopFiringTimers();
        auto after = queue->after(1, record("armed after"));
        auto cancelled = queue->after(1, record("cancelled"));
        cancelled->cancel();
        queue->async(record("queued"));
        advance(5);
        std::string ran;
        for (const auto& [label, at] : fired()) ran += label + ";";
        std::fprintf(stderr, "ran: %s armed: %d%d cancelled: %d\n", ran.c_str(), before->isArmed() ? 1 : 0,
                     after->isArmed() ? 1 : 0, cancelled->isCancelled() ? 1 : 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "ran: queued; armed: 11 cancelled: 1");
}

TEST(SystemClockTimerTest, FiresAtItsRealTime) {
  Semaphore fired;
  auto timer = Queue::serial("test.real")->after(0.002, [fired]() mutable { fired.signal(); });
  EXPECT_TRUE(fired.wait(5.0));  // bounded in case of a fault
  EXPECT_FALSE(timer->isArmed());
}

}  // namespace
}  // namespace dispatch
