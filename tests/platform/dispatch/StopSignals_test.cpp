#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>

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

}  // namespace
}  // namespace dispatch
