#pragma once

#include <cstdint>
#include <functional>

namespace dispatch {

// The main thread's run loop: it runs the main queue's blocks, one at a time, on the
// thread that calls run(). Timers bound to the main queue reach it as main-queue blocks.
class RunLoop {
 public:
  // The one main run loop.
  static RunLoop& main();

  // Makes the calling thread the main thread and runs main-queue blocks as they arrive
  // until stop(). Under the system clock timers fire at their times; under a ManualClock
  // only advance() fires them. Calling run() while it runs aborts.
  void run();
  // Makes run() return after the block it is running (if any). Thread-safe; a stop()
  // before run() is forgotten when run() starts.
  void stop();
  bool isRunning() const;

  // Calls `observer` on the main thread each time run() has run blocks and finds the main
  // queue empty, just before it waits for more (the run loop's "before waiting" moment):
  // where one looks at what the blocks changed, once for a burst of them. An observer must
  // not throw; a block it queues runs next, and the observers are called again after it.
  // Answers the id that removeObserver takes. Thread-safe.
  uint64_t addObserver(std::function<void()> observer);
  void removeObserver(uint64_t id);

 private:
  RunLoop() = default;
};

// Test and UI-driver functions. Each makes the calling thread the main thread; calling
// them on another thread while RunLoop::main().run() is running aborts. They may be called
// from inside a main-queue block (the pending blocks then run nested in it). What a
// main-queue block throws reaches their caller (as it leaves run()); later blocks stay
// queued.
//
// Timers keep their fire times when another clock is installed, so a test should cancel
// the timers it started (or let them fire) before it swaps the clock back.

// Runs the main queue's pending blocks on the calling thread until it is empty, including
// blocks that they queue.
void drainMainQueue();

// Repeatedly drains the main queue and waits until every serial queue is idle and no
// concurrent block is running; under a ManualClock it also fires, one at a time in time
// order, every timer already due (fire time <= now). Under the system clock it does not
// wait for timers. A block blocked for good (a semaphore nobody signals, a timed wait under
// a ManualClock nobody moves) makes it wait for good. Suspended queues do not count.
void runUntilIdle();

// Requires a ManualClock as foundation::Clock::current() (aborts otherwise). Moves time
// forward by `seconds`, firing every timer due within the interval in time order (ties in
// creation order): for each, the clock is set to its fire time, the timer fires on its
// queue, and runUntilIdle() runs, so blocks may start timers that also fire if due within
// the interval. Finally the clock is set to start + seconds and runUntilIdle() runs.
void advance(double seconds);

}  // namespace dispatch
