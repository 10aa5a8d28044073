#pragma once

// Internal to the dispatch layer: the process-wide bookkeeping that the queues, the timer
// service and the run-loop functions share. Not for use outside platform/dispatch.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace dispatch::detail {

// Prints "dispatch: <message>" to standard error and aborts. For programming errors that
// would otherwise deadlock or corrupt state silently.
[[noreturn]] void die(std::string_view message);

// A one-shot latch: wait() returns once set() has been called.
class Latch {
 public:
  void set();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// A block waiting on the main queue. `done` is set for a block sent with sync(), whose
// caller waits for it; `error` carries what the block threw back to that caller. `refused`
// is there for a block sent with syncOnMainUnlessAway: set, with `done`, when it was taken
// off the queue unrun (turnAwayFromTheMainThread).
struct MainItem {
  Block block;
  std::shared_ptr<Latch> done;
  std::shared_ptr<std::exception_ptr> error;
  std::shared_ptr<bool> refused;
};

// Runs a main-queue block; what a block sent with sync() throws goes to its caller.
void runMainItem(MainItem& item);

// RunLoop::main().run() for a caller with no thread to stop it (none can be made): each
// time the loop is about to wait for blocks, and every `every` while it waits, it asks
// `ended`, on the calling thread, and returns once that answers true.
void runMainLoopLooking(const std::function<bool()>& ended, std::chrono::milliseconds every);

// The shared state behind the main queue, the run loop and runUntilIdle. One leaked
// instance, created on the process's initial thread before main() runs, so that worker
// threads still running at exit never see it destroyed.
class Runtime {
 public:
  static Runtime& shared();

  // Work on the worker threads: a serial queue's drain or a concurrent block counts as
  // active from the moment it is scheduled until it has finished.
  void beginWork();
  void endWork();

  // Waits on `changed`, `lock` holding `mutex`, until `ready()`. With `look`, for a wait
  // that no other thread is there to end (none can be made): asks `look`, without the lock,
  // before it waits and every `every` while it waits; true, the wait over, once that
  // answered true.
  bool wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, const std::function<bool()>* look,
            std::chrono::milliseconds every);

  // Makes the calling thread the main thread; aborts when the main run loop is running
  // on another thread.
  void becomeMainThread();
  bool isMainThread() const { return mainThread_.load() == std::this_thread::get_id(); }

  std::mutex mutex;                   // guards everything below
  std::condition_variable changed;    // main queue gained a block, work ended, stop asked
  std::deque<MainItem> mainItems;
  int active = 0;
  bool runLoopRunning = false;
  bool stopRequested = false;
  // The main thread runs a step itself, away from its run loop, or left a step behind that
  // may wait for it (MainThreadAway, StopSignals.h).
  bool mainAway = false;
  // When set, runs each main-queue block (the function it is given) in its stead: a way
  // out's step that the run loop waits for marks the main thread Busy to the stop watchdog
  // while a block runs (runMainLoopDuring with a WayOut). Main thread only.
  std::function<void(const std::function<void()>&)> aroundMainItems;
  std::thread::id runLoopThread;

 private:
  Runtime();
  std::atomic<std::thread::id> mainThread_;
};

// Keeps the main thread away for good (Runtime::mainAway): syncOnMainUnlessAway refuses
// from now on, and the blocks it queued that have not started are taken off the queue
// unrun, their callers answered false. A block running goes on. Any thread.
void turnAwayFromTheMainThread();

// Blocks that wait for a thread that could not be made (a limit on threads): a serial
// queue's, whose drain no thread could take.
class KeptWork {
 public:
  virtual ~KeptWork() = default;
  // Launches the drain again; kept again (WorkerPool::keep) when still no thread is had.
  virtual void relaunch() = 0;
  // "N blocks of LABEL" for the blocks still waiting; empty when none.
  virtual std::string waiting() = 0;
};

// Threads that run serial-queue drains and concurrent blocks. A thread is added whenever
// a job arrives and no idle thread is waiting, so a block that blocks (sync, semaphore
// wait) never starves the others. Threads live for the process.
//
// When no thread can be added (a limit on threads), a job submitted waits for one of the
// threads there are; with none at all it is refused: submit() answers false and keeps
// nothing of it, so that no job waits for a thread that does not exist (the caller gives
// back what it claimed for it). Each job tries again to add a thread.
//
// A serial queue whose job was refused is kept (keep): the main run loop tries to make a
// thread every kRetryEvery while work is kept, even when no other call comes (retryKept),
// and every queue kept is launched again once a thread exists, as it is when a later job
// gets one.
//
// Once closed (a program about to exit, see finishWorkAndClose) no job starts any more:
// jobs submitted later are kept and never run, and jobs running then go on to their end.
class WorkerPool {
 public:
  static constexpr std::chrono::milliseconds kRetryEvery{50};

  static WorkerPool& shared();
  [[nodiscard]] bool submit(std::function<void()> job);
  // Keeps `work` until a thread can be had. Wakes the main run loop, so that it retries.
  void keep(const std::shared_ptr<KeptWork>& work);
  // Takes `work` off the kept: its blocks got a thread, or a caller that runs them.
  void forget(const KeptWork* work);
  // Whether work is kept for want of a thread.
  bool hasKept() const { return kept_.load() > 0; }
  // Tries to make a thread when work is kept and there is none; once one exists, launches
  // every queue kept. True when nothing is kept any more.
  bool retryKept();
  // What is kept, "N blocks of LABEL" each, joined by ", "; empty when nothing.
  std::string keptWork();
  // True when jobs wait, or may, with no thread free for them, and none can be added (a
  // limit on threads): a caller about to wait for a job it submitted had then better run
  // it itself, the threads there are being busy, perhaps waiting for the caller. Always
  // false while the pool has met no limit.
  bool lacksThreads();
  void close();
  bool isClosed();

 private:
  // Adds a thread; false when none can be made. Caller holds mutex_.
  bool addThreadLocked();
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  // Relaunches the queues kept after a job was accepted. Caller holds no lock.
  void relaunchKept();

  std::deque<std::function<void()>> jobs_;
  std::vector<std::shared_ptr<KeptWork>> keptWork_;
  size_t relaunching_ = 0;  // kept work taken off keptWork_ to be launched again, not yet launched
  std::atomic<size_t> kept_{0};  // keptWork_.size() + relaunching_, written under mutex_, read without
  size_t idle_ = 0;
  size_t threads_ = 0;
  bool limited_ = false;  // the last thread the pool tried to add could not be made
  std::atomic<bool> closed_{false};  // written under mutex_; isClosed() reads it without
};

// The queues the calling thread is running a block of, innermost last (a block that
// calls sync() on another queue holds both).
std::vector<const Queue*>& heldQueues();

// Marks `queue` as held by the calling thread for its lifetime.
class HeldScope {
 public:
  explicit HeldScope(const Queue* queue) { heldQueues().push_back(queue); }
  ~HeldScope() { heldQueues().pop_back(); }
  HeldScope(const HeldScope&) = delete;
  HeldScope& operator=(const HeldScope&) = delete;
};

bool isHeldByCallingThread(const Queue* queue);

}  // namespace dispatch::detail
