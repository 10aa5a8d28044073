#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

// A fixed number of worker threads taking tasks from a queue of bounded length, first in
// first out. When the queue is full, enqueue waits for room: the caller (the server's
// accept loop) then stops accepting and further connections wait in the kernel's listen
// backlog instead of in memory. Thread-safe.
class WorkerPool {
 public:
  // Starts `workers` threads (at least one); the queue holds at most `queueLimit` tasks
  // (at least one) that no worker has taken yet.
  WorkerPool(size_t workers, size_t queueLimit);
  // Shuts down (see shutdown).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`, waiting while the queue is full. After shutdown the task is run on the
  // calling thread, so a task is never dropped unrun.
  void enqueue(std::function<void()> task);
  // Lets the workers finish every queued task, then joins them. Idempotent.
  void shutdown();

 private:
  void work();

  const size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable taskReady_;
  std::condition_variable roomReady_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace web
