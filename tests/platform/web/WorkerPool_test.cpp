#include "platform/web/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace web {
namespace {

TEST(WorkerPoolTest, AFullQueueHoldsTheProducerBackAndEveryTaskRuns) {
  WorkerPool pool(1, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> ran{0};
  pool.enqueue([&] {
    started.set_value();
    released.wait();
    ++ran;
  });
  started.get_future().wait();  // the worker is busy
  pool.enqueue([&] { ++ran; });  // the queue's one place
  std::atomic<bool> third{false};
  auto producer = std::async(std::launch::async, [&] {
    pool.enqueue([&] { ++ran; });
    third = true;
  });
  // The third task waits for room while the queue is full (a bounded wait, not a timing goal).
  EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_FALSE(third);
  release.set_value();
  producer.get();
  pool.shutdown();
  EXPECT_EQ(ran, 3);
  // After shutdown a task runs on the caller rather than being dropped.
  pool.enqueue([&] { ++ran; });
  EXPECT_EQ(ran, 4);
}

}  // namespace
}  // namespace web
