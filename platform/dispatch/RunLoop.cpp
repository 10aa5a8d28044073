#include "platform/dispatch/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/Runtime.h"
#include "platform/dispatch/TimerService.h"
#include "platform/base/Clock.h"

namespace dispatch {

namespace {

using detail::MainItem;
using detail::Runtime;
using detail::runMainItem;

// The run loop's observers, by id.
struct Observers {
  std::mutex mutex;
  std::map<uint64_t, std::function<void()>> byId;
  uint64_t lastId = 0;

  static Observers& shared() {
    static auto* observers = new Observers;
    return *observers;
  }
  void call() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      for (const auto& [id, observer] : byId) now.push_back(observer);
    }
    for (const auto& observer : now) observer();
  }
};

bool popMainItem(MainItem& item) {
  auto& rt = Runtime::shared();
  std::lock_guard lock(rt.mutex);
  if (rt.mainItems.empty()) return false;
  item = std::move(rt.mainItems.front());
  rt.mainItems.pop_front();
  return true;
}

}  // namespace

namespace {

void runItemItself(MainItem& item) {
  if (!item.done) {
    item.block();
    return;
  }
  // A sync() caller waits: hand it what the block threw instead of throwing here.
  try {
    item.block();
  } catch (...) {
    *item.error = std::current_exception();
  }
  item.done->set();
}

}  // namespace

void detail::runMainItem(MainItem& item) {
  // Tells the stop watchdog one block from the next (MainActivity.h), also when the block throws.
  struct Boundaries {
    Boundaries() { noteMainBlockBoundary(); }
    ~Boundaries() { noteMainBlockBoundary(); }
    Boundaries(const Boundaries&) = delete;
    Boundaries& operator=(const Boundaries&) = delete;
  } boundaries;
  if (const auto around = Runtime::shared().aroundMainItems) {
    around([&item] { runItemItself(item); });
  } else {
    runItemItself(item);
  }
}

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();
  return *loop;
}

namespace {

// RunLoop::run(); with `ended`, the loop has no other thread to stop it: each time it is
// about to wait for blocks, and every `every` while it waits, it asks `ended` and stops
// once that answers true. While work is kept for want of a thread it tries, as it waits,
// to make one every WorkerPool::kRetryEvery (or `every`, when sooner).
void runMainLoop(const std::function<bool()>* ended, std::chrono::milliseconds every) {
  auto& rt = Runtime::shared();
  {
    std::lock_guard lock(rt.mutex);
    if (rt.runLoopRunning) detail::die("RunLoop::run() called while the main run loop runs");
    rt.runLoopRunning = true;
    rt.runLoopThread = std::this_thread::get_id();
    rt.stopRequested = false;
  }
  rt.becomeMainThread();
  bool ran = false;  // blocks ran since the observers were last called
  for (;;) {
    MainItem item;
    {
      std::unique_lock lock(rt.mutex);
      if (!ran || !rt.mainItems.empty()) {
        auto& pool = detail::WorkerPool::shared();
        const bool retrying = pool.hasKept();
        bool stop = false;
        // Ends the wait at `ended`, or once nothing is kept any more (the wait goes on untimed).
        const std::function<bool()> look = [&] {
          if (ended && (*ended)()) return stop = true;
          return retrying && pool.retryKept();
        };
        const auto interval = ended ? std::min(every, detail::WorkerPool::kRetryEvery) : detail::WorkerPool::kRetryEvery;
        (void)rt.wait(
            lock, [&] { return rt.stopRequested || !rt.mainItems.empty() || (!retrying && pool.hasKept()); },
            ended || retrying ? &look : nullptr, interval);
        if (stop) rt.stopRequested = true;
      }
      if (rt.stopRequested) break;
      if (!rt.mainItems.empty()) {
        item = std::move(rt.mainItems.front());
        rt.mainItems.pop_front();
      }
    }
    if (!item.block) {
      ran = false;
      Observers::shared().call();
      continue;
    }
    runMainItem(item);
    ran = true;
  }
  std::lock_guard lock(rt.mutex);
  rt.runLoopRunning = false;
  rt.runLoopThread = {};
  rt.stopRequested = false;
}

}  // namespace

void RunLoop::run() { runMainLoop(nullptr, {}); }

void detail::runMainLoopLooking(const std::function<bool()>& ended, std::chrono::milliseconds every) {
  runMainLoop(&ended, every);
}

void RunLoop::stop() {
  auto& rt = Runtime::shared();
  std::lock_guard lock(rt.mutex);
  rt.stopRequested = true;
  rt.changed.notify_all();
}

uint64_t RunLoop::addObserver(std::function<void()> observer) {
  auto& observers = Observers::shared();
  std::lock_guard lock(observers.mutex);
  observers.byId.emplace(++observers.lastId, std::move(observer));
  return observers.lastId;
}

void RunLoop::removeObserver(uint64_t id) {
  auto& observers = Observers::shared();
  std::lock_guard lock(observers.mutex);
  observers.byId.erase(id);
}

bool RunLoop::isRunning() const {
  auto& rt = Runtime::shared();
  std::lock_guard lock(rt.mutex);
  return rt.runLoopRunning;
}

void drainMainQueue() {
  Runtime::shared().becomeMainThread();
  MainItem item;
  while (popMainItem(item)) runMainItem(item);
}

void runUntilIdle() {
  auto& rt = Runtime::shared();
  rt.becomeMainThread();
  for (;;) {
    MainItem item;
    while (popMainItem(item)) runMainItem(item);
    {
      std::unique_lock lock(rt.mutex);
      if (!rt.mainItems.empty()) continue;
      if (rt.active > 0) {
        rt.changed.wait(lock, [&] { return rt.active == 0 || !rt.mainItems.empty(); });
        continue;
      }
    }
    auto clock = foundation::Clock::current();
    if (clock->isManual() &&
        detail::TimerService::shared().fireEarliestDue(clock->monotonic().count())) {
      continue;
    }
    return;
  }
}

void advance(double seconds) {
  auto clock = std::dynamic_pointer_cast<foundation::ManualClock>(foundation::Clock::current());
  if (!clock) detail::die("advance() needs a foundation::ManualClock as the current clock");
  Runtime::shared().becomeMainThread();
  auto& timers = detail::TimerService::shared();
  const int64_t end = clock->monotonic().count() + detail::secondsToNanoseconds(seconds);
  for (;;) {
    auto next = timers.earliestFireTime();
    if (!next || *next > end) break;
    int64_t now = clock->monotonic().count();
    if (*next > now) clock->advance(std::chrono::nanoseconds(*next - now));
    // The clock stands at its fire time now; had it been cancelled meanwhile, the loop
    // just looks for the next one.
    (void)timers.fireEarliestDue(clock->monotonic().count());
    runUntilIdle();
  }
  int64_t now = clock->monotonic().count();
  if (end > now) clock->advance(std::chrono::nanoseconds(end - now));
  runUntilIdle();
}

}  // namespace dispatch
