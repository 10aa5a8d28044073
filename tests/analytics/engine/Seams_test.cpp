#include <gtest/gtest.h>

#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"
#include "analytics/engine/ZIVScreenViewReporting.h"
#include "tests/analytics/engine/EngineTestSupport.h"

namespace analytics {
namespace {

using testing::EngineTest;

class SeamsTest : public EngineTest {};

TEST_F(SeamsTest, TheRecordingDefaultsAnswerNeutrallyAndRecordEachCall) {
  ZIVRecordingScreenViewReporting screens;
  screens.trackScreenWithParameters({}, 1);
  screens.setScreenName("Trips", std::nullopt);
  EXPECT_FALSE(screens.screenParameters());
  // screenParameters records nothing, so the two counted calls are the track and the set-name.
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
  // A clear's detail is the property name, a space, then the clear event's name.
  EXPECT_EQ(conditional.recorder().callsOf("ZIVConditionalUserPropertyControlling.clearConditionalUserProperty")[0].detail,
            "level _cl");
}

// The seams the pipeline reaches on every event are counted, never logged or kept.
TEST_F(SeamsTest, ThePerEventSeamsAreOnlyCounted) {
  auto event = ZIVEvent::initWithOrigin("app", true, "share", 1, 0, ZIVObjectParameters{});
  ZIVRecordingConditionalUserPropertyController conditional;
  auto followers = conditional.processEventOnWorkerQueue(event);
  ASSERT_TRUE(followers);
  EXPECT_TRUE(followers->empty());
  EXPECT_EQ(conditional.recorder().tallyOf("ZIVConditionalUserPropertyControlling.processEventOnWorkerQueue"), 1u);
  // A tally writes nothing to the monitor, so the fixture's monitor_ stays empty.
  EXPECT_TRUE(monitor_->entries().empty());
}

TEST_F(SeamsTest, TheRecorderKeepsTheLastThousandAndCountsAll) {
  ZIVSeamRecorder recorder;
  // 1005 calls overflow kKept by five, so calls 0 to 4 are dropped: the front is 5, the back 1004,
  // and count still sees all 1005.
  for (int i = 0; i < 1005; ++i) recorder.record("m", std::to_string(i));
  auto calls = recorder.calls();
  ASSERT_EQ(calls.size(), ZIVSeamRecorder::kKept);
  EXPECT_EQ(calls.front().detail, "5");
  EXPECT_EQ(calls.back().detail, "1004");
  EXPECT_EQ(recorder.count(), 1005u);
}

}  // namespace
}  // namespace analytics
