/*
 * Checks that runGuarded turns a throwing block into a false return plus one report, so that a
 * serial queue goes on to its next block. The report is the std::exception message, or "unknown
 * exception" for anything else thrown.
 */
#include "platform/dispatch/ExceptionGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/support/ManualClockTest.h"

namespace dispatch {
namespace {

using ExceptionGuardTest = testsupport::ManualClockTest;

TEST_F(ExceptionGuardTest, ThrowingBlocksAreReportedAndTheQueueRunsOn) {
  auto queue = Queue::serial("test.guarded");
  std::vector<std::string> reports;  // touched only on the queue
  std::vector<bool> answers;
  // Each guarded call runs on the serial queue, so reports and answers are appended in submission
  // order without a lock.
  auto guarded = [&](Block block) {
    queue->async([&, block] {
      answers.push_back(runGuarded(block, [&](std::string_view what) { reports.emplace_back(what); }));
    });
  };
  guarded([] { throw std::runtime_error("disk full"); });
  guarded([] { throw 42; });
  bool nextRan = false;
  guarded([&] { nextRan = true; });
  runUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"disk full", "unknown exception"}));
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(nextRan);
  // Even with a null reporter, the exception is swallowed and false is returned.
  EXPECT_FALSE(runGuarded([] { throw std::logic_error("no reporter"); }, nullptr));
}

}  // namespace
}  // namespace dispatch
