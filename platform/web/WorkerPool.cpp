/*
 * Runs queued tasks on a fixed set of threads that share one mutex-guarded deque. enqueue waits on
 * roomReady_ while the deque is full, and each worker waits on taskReady_ and wakes one waiting
 * enqueuer per task it takes. shutdown sets stopping_ and joins the threads.
 */
#include "platform/web/WorkerPool.h"

#include <algorithm>

namespace web {

WorkerPool::WorkerPool(size_t workers, size_t queueLimit) : queueLimit_(std::max<size_t>(queueLimit, 1)) {
  workers = std::max<size_t>(workers, 1);
  threads_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> task) {
  {
    std::unique_lock lock(mutex_);
    roomReady_.wait(lock, [this] { return stopping_ || tasks_.size() < queueLimit_; });
    if (!stopping_) {
      tasks_.push_back(std::move(task));
      taskReady_.notify_one();
      return;
    }
  }
  // Once shutdown has begun, the caller runs the task itself, outside the lock.
  task();
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);  // a second call finds none to join
  }
  taskReady_.notify_all();
  roomReady_.notify_all();
  for (auto& thread : threads) thread.join();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      taskReady_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Workers keep draining after stopping_ is set, so shutdown's joins return only once the
      // deque is empty.
      if (tasks_.empty()) return;  // stopping, and nothing left to do
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    roomReady_.notify_one();
    task();
  }
}

}  // namespace web
