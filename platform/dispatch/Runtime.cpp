#include "platform/dispatch/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <system_error>

namespace dispatch::detail {

namespace {
// Capacity guard only: the pool grows on demand and this many blocked blocks at once
// would be a fault elsewhere.
constexpr size_t kMaxWorkerThreads = 512;

// Creates the runtime on the initial thread during static initialisation, which makes
// that thread the main thread until a run-loop function is called from another one.
[[maybe_unused]] const bool kRuntimeCreated = (Runtime::shared(), true);
}  // namespace

void die(std::string_view message) {
  std::fprintf(stderr, "dispatch: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void Latch::set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  cv_.notify_all();
}

void Latch::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return set_; });
}

Runtime::Runtime() : mainThread_(std::this_thread::get_id()) {}

Runtime& Runtime::shared() {
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::beginWork() {
  std::lock_guard lock(mutex);
  ++active;
}

void Runtime::endWork() {
  std::lock_guard lock(mutex);
  if (--active == 0) changed.notify_all();
}

bool Runtime::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                   const std::function<bool()>* look, std::chrono::milliseconds every) {
  if (!look) {
    changed.wait(lock, ready);
    return false;
  }
  while (!ready()) {
    lock.unlock();
    const bool ended = (*look)();
    lock.lock();
    if (ended) return true;
    changed.wait_for(lock, every, ready);
  }
  return false;
}

void Runtime::becomeMainThread() {
  auto self = std::this_thread::get_id();
  {
    std::lock_guard lock(mutex);
    if (runLoopRunning && runLoopThread != self) {
      die("the main queue was driven from a second thread while RunLoop::main() runs on another");
    }
  }
  mainThread_.store(self);
}

void turnAwayFromTheMainThread() {
  std::vector<MainItem> refused;
  {
    auto& rt = Runtime::shared();
    std::lock_guard lock(rt.mutex);
    rt.mainAway = true;
    const auto waiting = std::stable_partition(rt.mainItems.begin(), rt.mainItems.end(),
                                               [](const MainItem& item) { return !item.refused; });
    std::move(waiting, rt.mainItems.end(), std::back_inserter(refused));
    rt.mainItems.erase(waiting, rt.mainItems.end());
  }
  for (MainItem& item : refused) {
    *item.refused = true;
    item.done->set();
  }
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

bool WorkerPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (closed_) return true;
  // An idle thread takes the job, or a new one; with no thread to be had, one there is
  // picks it up when it is free.
  if (jobs_.size() <= idle_ || threads_ >= kMaxWorkerThreads || addThreadLocked() || threads_ > 0) {
    cv_.notify_one();
    // A thread exists: the queues kept for want of one go to it too.
    const bool relaunch = !keptWork_.empty();
    lock.unlock();
    if (relaunch) relaunchKept();
    return true;
  }
  // Released after the lock: what the job holds may be the last hold on a queue.
  auto refused = std::move(jobs_.back());
  jobs_.pop_back();
  lock.unlock();
  return false;
}

void WorkerPool::keep(const std::shared_ptr<KeptWork>& work) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(keptWork_.begin(), keptWork_.end(), work) == keptWork_.end()) keptWork_.push_back(work);
    kept_ = keptWork_.size() + relaunching_;
  }
  // The main run loop may be waiting with no time limit: it looks again, and retries.
  auto& rt = Runtime::shared();
  { std::lock_guard lock(rt.mutex); }
  rt.changed.notify_all();
}

void WorkerPool::forget(const KeptWork* work) {
  std::shared_ptr<KeptWork> released;  // let go of after the lock
  std::lock_guard lock(mutex_);
  const auto at = std::find_if(keptWork_.begin(), keptWork_.end(), [&](const auto& kept) { return kept.get() == work; });
  if (at == keptWork_.end()) return;
  released = std::move(*at);
  keptWork_.erase(at);
  kept_ = keptWork_.size() + relaunching_;
}

bool WorkerPool::retryKept() {
  {
    std::lock_guard lock(mutex_);
    if (keptWork_.empty()) return relaunching_ == 0;
    if (closed_ || (threads_ == 0 && !addThreadLocked())) return false;
  }
  relaunchKept();
  return !hasKept();
}

void WorkerPool::relaunchKept() {
  std::vector<std::shared_ptr<KeptWork>> now;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    now.swap(keptWork_);
    relaunching_ += now.size();
  }
  for (const auto& work : now) work->relaunch();
  std::lock_guard lock(mutex_);
  relaunching_ -= now.size();
  kept_ = keptWork_.size() + relaunching_;
}

std::string WorkerPool::keptWork() {
  std::vector<std::shared_ptr<KeptWork>> now;
  {
    std::lock_guard lock(mutex_);
    now = keptWork_;
  }
  std::string out;
  for (const auto& work : now) {
    const std::string waiting = work->waiting();
    if (waiting.empty()) continue;
    out += (out.empty() ? "" : ", ") + waiting;
  }
  return out;
}

bool WorkerPool::lacksThreads() {
  std::lock_guard lock(mutex_);
  if (!limited_ || closed_ || (idle_ > 0 && jobs_.size() <= idle_)) return false;
  return threads_ >= kMaxWorkerThreads || !addThreadLocked();
}

bool WorkerPool::addThreadLocked() {
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    limited_ = true;
    return false;
  }
  ++threads_;
  limited_ = false;
  return true;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty() || closed_) {
      ++idle_;
      cv_.wait(lock);
      --idle_;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job captured before waiting again
    lock.lock();
  }
}

void WorkerPool::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool WorkerPool::isClosed() {
  // Asked by every sync(): the pool's lock is busy with the workers' hand-offs.
  return closed_.load();
}

std::vector<const Queue*>& heldQueues() {
  thread_local std::vector<const Queue*> held;
  return held;
}

bool isHeldByCallingThread(const Queue* queue) {
  const auto& held = heldQueues();
  return std::find(held.begin(), held.end(), queue) != held.end();
}

}  // namespace dispatch::detail
