#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/StopSignals.h"

namespace dispatch {
namespace {

TEST(StopSignalsTest, ASignalEndsTheLoopAlsoWhenItCameBeforeTheLoopRan) {
  ASSERT_TRUE(installStopSignals());
  for (int signal : {SIGTERM, SIGINT}) {
    // Arrives before the loop runs: the stop must not be lost.
    ASSERT_EQ(raise(signal), 0);
    std::atomic<bool> ranBlock{false};
    Queue::main()->async([&] { ranBlock = true; });
    runMainLoopUntilStopSignal();
    EXPECT_TRUE(ranBlock) << signal;
  }
}

TEST(StopSignalsTest, AShutdownStepMayWaitForTheMainQueue) {
  int value = 0;
  // As a server's stop waits for requests that wait inside Queue::main()->sync.
  runMainLoopDuring([&] { Queue::main()->sync([&] { value = 42; }); });
  EXPECT_EQ(value, 42);
}

TEST(StopSignalsTest, ABoundedWaitEndsAtAWakeASignalOrItsLimit) {
  ASSERT_TRUE(installStopSignals());
  // Woken from another thread while the loop runs; a later wake does nothing.
  std::function<void()> wake;
  auto end = runMainLoopUntilStopSignalOrWake(600, [&](std::function<void()> w) {
    wake = w;
    Queue::global()->async([w] { w(); });
  });
  EXPECT_EQ(end, MainLoopEnd::Woken);
  wake();

  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(runMainLoopUntilStopSignalOrWake(600, [](std::function<void()>) {}), MainLoopEnd::StopSignal);

  std::atomic<bool> ranBlock{false};
  Queue::main()->async([&] { ranBlock = true; });
  EXPECT_EQ(runMainLoopUntilStopSignalOrWake(0, [](std::function<void()>) {}), MainLoopEnd::TimeLimit);
  EXPECT_TRUE(ranBlock) << "the main queue runs meanwhile";
}

}  // namespace
}  // namespace dispatch
