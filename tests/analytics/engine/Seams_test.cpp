#include <gtest/gtest.h>

#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"
#include "analytics/engine/ZIVMeasurementWork.h"
#include "analytics/engine/ZIVScreenViewReporting.h"
#include "tests/analytics/engine/EngineTestSupport.h"

namespace analytics {
namespace {

using testing::EngineTest;

class SeamsTest : public EngineTest {};

TEST_F(SeamsTest, TheRecordingDefaultsAnswerNeutrallyAndRecordEachCall) {
  ZIVRecordingMeasurementWork work;
  EXPECT_TRUE(work.runSetUpStep(ZIVSetUpStep::Audience));
  EXPECT_FALSE(work.resetAnalyticsData("ABC"));
  EXPECT_TRUE(work.userProperties(true).empty());
  EXPECT_EQ(work.userAttributeWithName("_fot"), nullptr);
  EXPECT_EQ(work.maxUserPropertiesForOrigin("fiam"), 0);
  EXPECT_FALSE(work.shouldDisableAdPersonalization());
  EXPECT_TRUE(work.filterPurchaseTransactions({nullptr, nullptr}).empty());
  ZIVEventEntry event;
  event.origin = "app";
  event.name = "select_content";
  work.logEvent(event);
  EXPECT_EQ(work.recorder().count(), 8u);
  EXPECT_EQ(work.recorder().callsOf("ZIVMeasurementWork.runSetUpStep"),
            (std::vector<ZIVSeamCall>{{"ZIVMeasurementWork.runSetUpStep", "audience"}}));
  EXPECT_EQ(work.recorder().callsOf("ZIVMeasurementWork.logEvent"),
            (std::vector<ZIVSeamCall>{{"ZIVMeasurementWork.logEvent", "app select_content"}}));
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[1].level, 7);
  EXPECT_EQ(entries[1].code, 23300);
  EXPECT_EQ(entries[1].message, "ZIVMeasurementWork.resetAnalyticsData is not available in this build");

  ZIVRecordingScreenViewReporting screens;
  screens.trackScreenWithParameters({}, 1);
  screens.setScreenName("Trips", std::nullopt);
  EXPECT_FALSE(screens.screenParameters());
  EXPECT_EQ(screens.recorder().count(), 2u);

  ZIVRecordingConditionalUserPropertyController conditional;
  ZIVConditionalUserProperty record;
  conditional.setConditionalUserProperty(&record, "level");
  conditional.clearConditionalUserPropertyWithClearEvent(
      ZIVEvent::initWithOrigin("fiam", false, "_cl", 1, 0, ZIVObjectParameters{}), "level");
  auto listed = conditional.conditionalUserPropertiesWithNamePrefix(std::string(), std::string("fiam"));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(conditional.recorder().callsOf("ZIVConditionalUserPropertyControlling.setConditionalUserProperty")[0].detail,
            "level");
  EXPECT_EQ(conditional.recorder().callsOf("ZIVConditionalUserPropertyControlling.clearConditionalUserProperty")[0].detail,
            "level _cl");
}

// The seams the pipeline reaches on every event are counted, never logged or kept.
TEST_F(SeamsTest, ThePerEventSeamsAreOnlyCounted) {
  ZIVRecordingMeasurementWork work;
  auto event = ZIVEvent::initWithOrigin("app", true, "share", 1, 0, ZIVObjectParameters{});
  EXPECT_FALSE(work.isSessionExpired());
  work.extendSession();
  work.reportSessionStart(1, true);
  EXPECT_FALSE(work.setLastAdvertisingIDResetUserProperty());
  EXPECT_FALSE(work.isLifetimeValuePurchase(*event));
  EXPECT_TRUE(work.recordLifetimeValue(*event));
  ZIVRecordingConditionalUserPropertyController conditional;
  auto followers = conditional.processEventOnWorkerQueue(event);
  ASSERT_TRUE(followers);
  EXPECT_TRUE(followers->empty());
  for (const char* method :
       {"isSessionExpired", "extendSession", "reportSessionStart", "setLastAdvertisingIDResetUserProperty",
        "isLifetimeValuePurchase", "recordLifetimeValue"}) {
    EXPECT_EQ(work.recorder().tallyOf(std::string("ZIVMeasurementWork.") + method), 1u) << method;
  }
  EXPECT_EQ(conditional.recorder().tallyOf("ZIVConditionalUserPropertyControlling.processEventOnWorkerQueue"), 1u);
  EXPECT_TRUE(work.recorder().calls().empty());
  EXPECT_TRUE(monitor_->entries().empty());
}

TEST_F(SeamsTest, TheRecorderKeepsTheLastThousandAndCountsAll) {
  ZIVSeamRecorder recorder;
  for (int i = 0; i < 1005; ++i) recorder.record("m", std::to_string(i));
  auto calls = recorder.calls();
  ASSERT_EQ(calls.size(), ZIVSeamRecorder::kKept);
  EXPECT_EQ(calls.front().detail, "5");
  EXPECT_EQ(calls.back().detail, "1004");
  EXPECT_EQ(recorder.count(), 1005u);
}

}  // namespace
}  // namespace analytics
