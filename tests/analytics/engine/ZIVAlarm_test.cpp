#include "analytics/engine/ZIVAlarm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/engine/EngineTestSupport.h"

namespace analytics {
namespace {

using testing::EngineTest;

class ZIVAlarmTest : public EngineTest {
 protected:
  std::shared_ptr<dispatch::Queue> queue_ = dispatch::Queue::serial("alarm-test");
  std::shared_ptr<ZIVAlarm> alarm_ = ZIVAlarm::initWithDispatchQueue(queue_, "Measurement timer");
  std::vector<std::pair<std::string, double>> fired_;  // (which block, when), alarm's queue only
};

TEST_F(ZIVAlarmTest, ArmingLogsAndKeepsTheFireTimeUntilItFires) {
  auto start = foundation::Date::now();
  alarm_->runAfterDelay(2.5, [&] { fired_.emplace_back("a", elapsed()); });
  EXPECT_TRUE(alarm_->hasActiveTimer());
  EXPECT_EQ(alarm_->scheduledTimestamp(), start.addingTimeInterval(2.5));
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 7);
  EXPECT_EQ(entries[0].code, kZIVAlarmScheduled.code);
  EXPECT_EQ(entries[0].message, "Measurement timer scheduled to fire in approx. (s)");
  ASSERT_EQ(entries[0].contexts.size(), 1u);
  EXPECT_EQ(entries[0].contexts[0].description(), "2.5");

  dispatch::advance(2.4);
  EXPECT_TRUE(fired_.empty());
  dispatch::advance(0.1);
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_DOUBLE_EQ(fired_[0].second, 2.5);
  EXPECT_FALSE(alarm_->scheduledTimestamp());
  EXPECT_FALSE(alarm_->hasActiveTimer());
  // Firing logs "fired", then the cancel it does on itself.
  EXPECT_EQ(messagesWithCode(kZIVAlarmFired), std::vector<std::string>{"Measurement timer fired"});
  EXPECT_EQ(messagesWithCode(kZIVAlarmCanceled), std::vector<std::string>{"Measurement timer canceled"});
  EXPECT_TRUE(messagesWithCode(kZIVAlarmNotActive).empty());
}

TEST_F(ZIVAlarmTest, ArmingTwiceRunsOnlyTheSecondBlockOnceAtTheSecondTime) {
  alarm_->runAfterDelay(5, [&] { fired_.emplace_back("first", elapsed()); });
  dispatch::advance(1);
  alarm_->runAfterDelay(10, [&] { fired_.emplace_back("second", elapsed()); });
  dispatch::advance(60);
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_EQ(fired_[0].first, "second");
  EXPECT_DOUBLE_EQ(fired_[0].second, 11);
}

TEST_F(ZIVAlarmTest, TheFiredBlockSeesAnIdleAlarmAndMayArmItAgain) {
  struct Seen {
    bool timestamp;
    bool active;
  };
  std::vector<Seen> seen;
  alarm_->runAfterDelay(1, [&] {
    seen.push_back({alarm_->scheduledTimestamp().has_value(), alarm_->hasActiveTimer()});
    fired_.emplace_back("first", elapsed());
    alarm_->runAfterDelay(3, [&] { fired_.emplace_back("again", elapsed()); });
  });
  dispatch::advance(10);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].timestamp);
  EXPECT_FALSE(seen[0].active);
  ASSERT_EQ(fired_.size(), 2u);
  EXPECT_EQ(fired_[1].first, "again");
  EXPECT_DOUBLE_EQ(fired_[1].second, 4);
}

// An arming made from another thread while the alarm fires, after its "fired" line and
// before the firing disarms, is a new arming: the firing ends only its own, so the new one
// stays armed and fires at its time. The monitor's line is the moment to step in.
TEST_F(ZIVAlarmTest, AnArmingMadeWhileItFiresStaysArmedAndFires) {
  const auto start = foundation::Date::now();
  std::atomic<bool> rearmed = false;
  monitor_->setOnLine([&](int64_t code) {
    if (code != kZIVAlarmFired.code || rearmed.exchange(true)) return;
    std::thread([&] { alarm_->runAfterDelay(3, [&] { fired_.emplace_back("second", elapsed()); }); }).join();
  });
  alarm_->runAfterDelay(1, [&] { fired_.emplace_back("first", elapsed()); });
  dispatch::advance(1);
  monitor_->setOnLine(nullptr);
  ASSERT_TRUE(rearmed);
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_TRUE(alarm_->hasActiveTimer());
  EXPECT_EQ(alarm_->scheduledTimestamp(), start.addingTimeInterval(4));
  // The new arming's own replacing of the one that fired ("canceled"), but no "canceled"
  // from the firing after it.
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVAlarmScheduled.code, kZIVAlarmFired.code,
                                                      kZIVAlarmCanceled.code, kZIVAlarmScheduled.code}));

  dispatch::advance(10);
  ASSERT_EQ(fired_.size(), 2u);
  EXPECT_EQ(fired_[1].first, "second");
  EXPECT_DOUBLE_EQ(fired_[1].second, 4);
  EXPECT_FALSE(alarm_->scheduledTimestamp());
}

TEST_F(ZIVAlarmTest, CancelCases) {
  // Idle: silent.
  alarm_->cancel();
  EXPECT_TRUE(monitor_->entries().empty());

  // Armed: logged, disarmed, the block never runs.
  alarm_->runAfterDelay(1, [&] { fired_.emplace_back("cancelled", elapsed()); });
  monitor_->clear();
  alarm_->cancel();
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVAlarmCanceled.code}));
  EXPECT_FALSE(alarm_->scheduledTimestamp());
  EXPECT_FALSE(alarm_->hasActiveTimer());
  dispatch::advance(5);
  EXPECT_TRUE(fired_.empty());

  // A timer cancelled behind the alarm's back: "is not active", timestamp cleared.
  alarm_->runAfterDelay(1, [&] { fired_.emplace_back("stopped", elapsed()); });
  alarm_->timer()->cancel();
  EXPECT_FALSE(alarm_->hasActiveTimer());
  monitor_->clear();
  alarm_->cancel();
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].code, kZIVAlarmCanceled.code);
  EXPECT_EQ(entries[1].level, 4);
  EXPECT_EQ(entries[1].code, kZIVAlarmNotActive.code);
  EXPECT_EQ(entries[1].message, "Measurement timer is not active");
  EXPECT_FALSE(alarm_->scheduledTimestamp());
}

TEST_F(ZIVAlarmTest, RefusedArmingsLeaveTheAlarmAsItWas) {
  alarm_->runAfterDelay(3, [&] { fired_.emplace_back("kept", elapsed()); });
  monitor_->clear();
  alarm_->runAfterDelay(1, nullptr);
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].code, kZIVAlarmCannotSchedule.code);
  EXPECT_EQ(entries[0].message, "Measurement timer tried to schedule an empty block");
  EXPECT_TRUE(alarm_->hasActiveTimer());
  dispatch::advance(3);
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_EQ(fired_[0].first, "kept");

  // Without a queue nothing can fire, so nothing looks armed.
  auto noQueue = ZIVAlarm::initWithDispatchQueue(nullptr, "");
  EXPECT_EQ(noQueue->name(), "Timer");
  monitor_->clear();
  noQueue->runAfterDelay(1, [] {});
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVAlarmCannotSchedule.code}));
  EXPECT_FALSE(noQueue->scheduledTimestamp());
  EXPECT_FALSE(noQueue->hasActiveTimer());
}

TEST_F(ZIVAlarmTest, TheBlockRunsOnTheAlarmsQueue) {
  bool onQueue = false;
  alarm_->runAfterDelay(0, [&] { onQueue = queue_->isCurrent(); });
  dispatch::runUntilIdle();
  EXPECT_TRUE(onQueue);
}

}  // namespace
}  // namespace analytics
