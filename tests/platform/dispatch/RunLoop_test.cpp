#include "platform/dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/Timer.h"

namespace dispatch {
namespace {

TEST(RunLoopTest, RunsMainQueueBlocksAndRealTimersOnItsThreadUntilStopped) {
  std::atomic<bool> blockOnLoopThread{false}, timerOnLoopThread{false};
  Semaphore started;
  std::thread::id loopThread;
  std::thread loop([&] {
    loopThread = std::this_thread::get_id();
    started.signal();
    RunLoop::main().run();
  });
  started.wait();
  Queue::main()->async([&] { blockOnLoopThread = isMainThread() && Queue::main()->isCurrent(); });
  Queue::main()->after(0.002, [&] {
    timerOnLoopThread = std::this_thread::get_id() == loopThread;
    RunLoop::main().stop();
  });
  loop.join();  // returns once the timer has fired at its real time
  EXPECT_TRUE(blockOnLoopThread);
  EXPECT_TRUE(timerOnLoopThread);
  EXPECT_FALSE(RunLoop::main().isRunning());
  drainMainQueue();  // the test thread takes the main thread back
  EXPECT_TRUE(isMainThread());
}

TEST(RunLoopTest, ObserversSeeEachBurstOfBlocksOnceBeforeTheLoopWaits) {
  std::vector<int> seen;  // how many blocks had run at each observer call
  int ran = 0;
  for (int i = 0; i < 3; ++i) Queue::main()->async([&] { ++ran; });
  const auto id = RunLoop::main().addObserver([&] {
    seen.push_back(ran);
    if (seen.size() == 1) {
      Queue::main()->async([&] { ++ran; });  // runs next; the observers come after it again
    } else {
      RunLoop::main().stop();
    }
  });
  std::thread loop([] { RunLoop::main().run(); });
  loop.join();
  RunLoop::main().removeObserver(id);
  EXPECT_EQ(seen, (std::vector<int>{3, 4}));
  drainMainQueue();
}

}  // namespace
}  // namespace dispatch
