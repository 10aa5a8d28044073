/*
 * Checks that checkOnBackgroundThreadWithMethodName logs and answers false on the test's own
 * thread, and answers true silently on a spawned thread. It also checks how ZEXFlagBoolValue turns
 * numbers, strings and other values into a flag.
 */
#include "analytics/config/ZIVThreadCheck.h"

#include <gtest/gtest.h>

#include <thread>

#include "analytics/config/ZEXClient.h"
#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using testing::ConfigTest;

class ZIVThreadCheckTest : public ConfigTest {};

// Each call on this thread logs one level-1 entry naming the method, and an empty name is shown as
// "<empty method name>".
TEST_F(ZIVThreadCheckTest, MainThreadLogsTheMethodAndAnswersNo) {
  EXPECT_FALSE(checkOnBackgroundThreadWithMethodName("updateMeasurementConfig:"));
  EXPECT_FALSE(checkOnBackgroundThreadWithMethodName(""));
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].code, kZIVMethodShouldExecuteOnBackground.code);
  EXPECT_EQ(entries[0].message, "Method updateMeasurementConfig: should execute on background thread");
  EXPECT_EQ(entries[1].message, "Method <empty method name> should execute on background thread");
}

TEST_F(ZIVThreadCheckTest, OtherThreadsPassSilently) {
  bool answer = false;
  // A std::thread counts as a background thread, so the check passes and logs nothing.
  std::thread worker([&] { answer = checkOnBackgroundThreadWithMethodName("x"); });
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_TRUE(monitor_->entries().empty());
}

TEST(ZEXFlagBoolValueTest, ReadsNumbersAndStringsLikeThePlatform) {
  using foundation::PlistValue;
  struct Case {
    PlistValue value;
    bool expected;
  };
  // Any nonzero number is true. Strings such as "YES", "true" and " 007" are true, while "-0",
  // "no" and "" are false. An array is false.
  const Case cases[] = {
      {PlistValue(true), true},      {PlistValue(false), false},   {PlistValue(0), false},
      {PlistValue(2), true},         {PlistValue(0.0), false},     {PlistValue(0.5), true},
      {PlistValue("YES"), true},     {PlistValue("true"), true},   {PlistValue(" 007"), true},
      {PlistValue("-0"), false},     {PlistValue("no"), false},    {PlistValue(""), false},
      {PlistValue(PlistValue::Array{}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ZEXFlagBoolValue(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace analytics
