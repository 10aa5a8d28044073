/*
 * Checks that ZEXMonitor forwards each logWithLevel call as one entry on the process monitor it
 * was given, keeping the code's level and number.
 */
#include "analytics/experiments/ZEXMonitor.h"

#include <gtest/gtest.h>

#include <string>

#include "analytics/config/ZIVLogCode.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using testing::RecordingMonitor;

constexpr ZIVLogCode kLine{4, 23999, "A line. Name, count"};

TEST(ZEXMonitorTest, TheExperimentsMonitorLogsANamedLineOnTheProcessMonitor) {
  auto recorder = RecordingMonitor::create();
  ZEXMonitor monitor(recorder);
  monitor.logWithLevel(kLine, {"snapshot"});
  // withText swaps the line's text, and the described entry then has no argument part.
  monitor.logWithLevel(kLine.withText(std::string("Built")));
  ASSERT_EQ(recorder->entries().size(), 2u);
  EXPECT_EQ(RecordingMonitor::describe(recorder->entries()[0]), "4/23999 A line. Name, count | -");
  EXPECT_EQ(RecordingMonitor::describe(recorder->entries()[1]), "4/23999 Built");
}

}  // namespace
}  // namespace analytics
