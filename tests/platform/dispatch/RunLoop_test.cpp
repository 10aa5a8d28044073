#include "platform/dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace dispatch
