// Background tasks: what the shutdown waits for, and how their time runs out.

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

class BackgroundTasksTest : public testsupport::UIKitTest {};

TEST_F(BackgroundTasksTest, TasksCountUpAndEndOnce) {
  auto app = UIApplication::shared();
  int lastEnded = 0;
  // The handler counts moves to holding no tasks, so it must fire only when the last task ends.
  app->setBackgroundTasksEndedHandler([&] { ++lastEnded; });
  EXPECT_FALSE(app->hasBackgroundTasks());
  // Identifiers are handed out in sequence: the second is the first plus one.
  const auto first = app->beginBackgroundTask("first", {});
  const auto second = app->beginBackgroundTask("second", {});
  EXPECT_NE(first, UIBackgroundTaskInvalid);
  EXPECT_EQ(second, first + 1);
  EXPECT_TRUE(app->hasBackgroundTasks());

  app->endBackgroundTask(first);
  app->endBackgroundTask(first);                    // already ended: nothing
  app->endBackgroundTask(UIBackgroundTaskInvalid);  // never a task: nothing
  app->endBackgroundTask(second + 100);             // unknown: nothing
  EXPECT_TRUE(app->hasBackgroundTasks());
  EXPECT_EQ(lastEnded, 0);
  app->endBackgroundTask(second);
  EXPECT_FALSE(app->hasBackgroundTasks());
  EXPECT_EQ(lastEnded, 1);
  // Cleared so the handler, which captures a local by reference, is not kept by the shared
  // application after this test.
  app->setBackgroundTasksEndedHandler({});
}

TEST_F(BackgroundTasksTest, ExpiringRunsEachHeldTasksHandlerOnceOnTheMainQueue) {
  auto app = UIApplication::shared();
  std::vector<std::string> ran;
  UIBackgroundTaskIdentifier upload = UIBackgroundTaskInvalid;
  // upload is assigned after beginBackgroundTask returns. The handler reads it by reference, so by
  // the time it runs it ends the right task.
  upload = app->beginBackgroundTask("upload", [&] {
    ran.push_back("upload");
    app->endBackgroundTask(upload);
  });
  const auto ended = app->beginBackgroundTask("ended", [&] { ran.push_back("ended"); });
  const auto stubborn = app->beginBackgroundTask("stubborn", [&] { ran.push_back("stubborn"); });
  // An ended task's handler never runs on expiry.
  app->endBackgroundTask(ended);

  // Tasks begin and end from any thread.
  std::thread other([&] { app->endBackgroundTask(app->beginBackgroundTask("elsewhere", {})); });
  other.join();

  // Expiry only queues the handlers; drainMainQueue then runs them.
  app->expireBackgroundTasks();
  EXPECT_TRUE(ran.empty()) << "handlers run on the main queue";
  dispatch::drainMainQueue();
  // upload and stubborn ran, in that order; ended did not.
  EXPECT_EQ(ran, (std::vector<std::string>{"upload", "stubborn"}));
  EXPECT_TRUE(app->hasBackgroundTasks()) << "a handler that does not end its task leaves it held";
  // A second expiry queues nothing for stubborn, which already had its handler run.
  app->expireBackgroundTasks();
  dispatch::drainMainQueue();
  EXPECT_EQ(ran.size(), 2u) << "a handler runs once";
  app->endBackgroundTask(stubborn);
  EXPECT_FALSE(app->hasBackgroundTasks());
}

}  // namespace
}  // namespace uikit::testing
