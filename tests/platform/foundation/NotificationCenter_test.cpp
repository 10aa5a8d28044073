/*
 * Checks NotificationCenter delivery. An observer added with no queue runs synchronously on the
 * posting thread, one added with a queue runs later on that queue, and only observers of the
 * posted name are called. Removal, whether by destroying the token or calling remove(), stops
 * further calls. That includes a delivery already waiting on a suspended queue and a removal made
 * from inside the observer's own callback.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace foundation {
namespace {

TEST(NotificationCenterTest, DeliversOnThePostingThreadOrOnTheObserversQueue) {
  NotificationCenter center;
  auto queue = dispatch::Queue::serial("test.observer");
  const auto poster = std::this_thread::get_id();
  std::vector<std::string> log;  // touched on the poster, then (after it) on the queue
  std::mutex mutex;
  auto direct = center.addObserver("changed", nullptr, [&](const Notification& n) {
    EXPECT_EQ(std::this_thread::get_id(), poster);
    std::lock_guard lock(mutex);
    log.push_back("direct " + std::any_cast<std::string>(n.object) + " " +
                  std::to_string(std::any_cast<int>(n.userInfo.at("count"))));
  });
  auto queued = center.addObserver("changed", queue, [&](const Notification& n) {
    EXPECT_TRUE(queue->isCurrent());
    std::lock_guard lock(mutex);
    log.push_back("queued " + n.name);
  });
  auto other = center.addObserver("other", nullptr, [&](const Notification&) {
    std::lock_guard lock(mutex);
    log.push_back("wrong name");
  });
  queue->suspend();  // so that the queued delivery provably happens after post()
  // The object is passed as std::string because the observer's any_cast<std::string> would throw
  // on a string literal; likewise count must be an int.
  center.post("changed", std::string("trip"), {{"count", 2}});
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(log, std::vector<std::string>{"direct trip 2"});
  }
  queue->resume();
  dispatch::runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"direct trip 2", "queued changed"}));
}

TEST(NotificationCenterTest, RemovedObserversGetNothingMoreEvenFromInsideTheirCallback) {
  NotificationCenter center;
  auto queue = dispatch::Queue::serial("test.removal");
  int selfRemoving = 0, later = 0, queuedCalls = 0;
  NotificationCenter::ObserverToken self;
  // self is captured by reference and assigned before any post, so the callback can remove its own
  // observer.
  self = center.addObserver("tick", nullptr, [&](const Notification&) {
    ++selfRemoving;
    center.removeObserver(self);
  });
  auto after = center.addObserver("tick", nullptr, [&](const Notification&) { ++later; });
  {
    // scoped is destroyed at the closing brace, removing its observer before any post, so later
    // counts only the two calls to after's observer.
    auto scoped = center.addObserver("tick", nullptr, [&](const Notification&) { ++later; });
  }
  // Held by unique_ptr so the token can be destroyed at a chosen moment while its delivery is
  // still queued.
  auto queued = std::make_unique<NotificationCenter::ObserverToken>(
      center.addObserver("tick", queue, [&](const Notification&) { ++queuedCalls; }));
  queue->suspend();
  center.post("tick");
  queued.reset();  // removed while its delivery waits on the queue
  queue->resume();
  center.post("tick");
  dispatch::runUntilIdle();
  EXPECT_EQ(selfRemoving, 1);
  EXPECT_FALSE(self.isActive());
  EXPECT_EQ(later, 2);  // the observer after the removed one still got the first post
  EXPECT_EQ(queuedCalls, 0);
}

TEST(NotificationCenterTest, TokenOutlivingItsCenterIsHarmless) {
  NotificationCenter::ObserverToken token;
  {
    NotificationCenter center;
    token = center.addObserver("x", nullptr, [](const Notification&) {});
  }
  // The token still reports active after its center is gone, and remove() still turns it inactive.
  EXPECT_TRUE(token.isActive());
  token.remove();
  EXPECT_FALSE(token.isActive());
}

}  // namespace
}  // namespace foundation
