#pragma once

#include <functional>
#include <memory>
#include <string>

namespace dispatch {

// A unit of work. Blocks must not throw: an exception that leaves a block running on a
// worker thread ends the process. Wrap blocks that may throw in runGuarded (ExceptionGuard.h).
using Block = std::function<void()>;

class Timer;

// The quality of service a queue asks for. Recorded and reported only: every worker
// thread runs at the same priority.
enum class QoS { Background, Utility, Default, UserInitiated, UserInteractive };

// A dispatch queue, handled through std::shared_ptr. Three kinds exist:
//  - the main queue: its blocks run one at a time, in FIFO order, on the main thread, when
//    the main run loop runs or a test drives it (RunLoop.h);
//  - serial queues: blocks run one at a time, in FIFO order, on worker threads;
//  - global queues: concurrent; each block runs as soon as a worker thread is free.
// All members are thread-safe. A queue stays alive while it holds pending blocks, even
// when every handle to it is gone; its blocks then still run.
class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // The one main queue (label "main").
  static std::shared_ptr<Queue> main();
  // A new serial queue. `label` names it in diagnostics only.
  static std::shared_ptr<Queue> serial(std::string label, QoS qos = QoS::Default);
  // The shared concurrent queue of `qos` (label "global.<qos>").
  static std::shared_ptr<Queue> global(QoS qos = QoS::Default);

  // Queues `block` and returns at once. An empty block is ignored. When the worker threads
  // are none and none can be made (a limit on threads), a serial queue keeps the block
  // until a thread can be had (the main run loop tries again every few tens of
  // milliseconds, and any later call that gets one launches it too), and a global queue
  // drops it, destroyed at once (what it holds it gives back then). Blocks kept so are
  // work that finishWorkAndClose waits for, not runUntilIdle.
  virtual void async(Block block) = 0;

  // Runs `block` on this queue and returns when it has finished: after every block queued
  // before it, and never at the same time as another block of a serial queue. Whatever the
  // block throws reaches the caller. On a serial or global queue the block runs on the
  // calling thread; on the main queue it runs on the main thread. Calling sync on a queue
  // the calling thread is running a block of (or on the main queue from the main thread)
  // would wait on itself: it aborts the process with a message naming the queue. Once the
  // worker threads are closed (finishWorkAndClose, StopSignals.h), sync on a serial queue
  // runs the block at once on the calling thread. When no worker thread is free to run the
  // blocks queued before it and none can be added (a limit on threads), the calling thread
  // runs them itself, in their order, and then its block.
  virtual void sync(const Block& block) = 0;

  // Runs `block` on this queue `seconds` from now as measured by foundation::Clock (a
  // negative or NaN delay counts as 0). The answer is a started one-shot Timer: cancel()
  // it to keep the block from running. The queue is held until the timer fires or is
  // cancelled.
  std::shared_ptr<Timer> after(double seconds, Block block);

  // Suspends or resumes a serial queue: while suspended (more suspends than resumes) it
  // starts no block; a running block finishes. Suspension does not count as pending work
  // for runUntilIdle. Main and global queues ignore both calls.
  virtual void suspend() {}
  virtual void resume() {}

  const std::string& label() const { return label_; }
  QoS qos() const { return qos_; }

  // True when the calling thread is running a block of this queue (for the main queue:
  // when it is the main thread).
  virtual bool isCurrent() const = 0;

 protected:
  Queue(std::string label, QoS qos) : label_(std::move(label)), qos_(qos) {}

 private:
  const std::string label_;
  const QoS qos_;
};

// Queue::main()->sync(block) for a caller that must not wait for a main thread gone from
// its run loop to run a step of its own that waits on other threads (runMainLoopDuring
// with no thread to be had, StopSignals.h: stopping a server whose handlers call this):
// false at once, the block not run, while the main thread is away so; true once the block
// has run. Blocks queued before it went away run before that step. Also false, the block
// not run, when the main thread stopped waiting for a step it left behind before the
// block began (runMainLoopDuring with a WayOut): the block then waits no more.
[[nodiscard]] bool syncOnMainUnlessAway(const Block& block);

// True on the main thread: the thread that last drove the main queue (RunLoop::run,
// drainMainQueue, runUntilIdle, advance), initially the process's first thread.
bool isMainThread();

}  // namespace dispatch
