#include "analytics/reporters/ZIVSessionReporter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "analytics/config/ZIVLogCodes.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/engine/FrontTestSupport.h"

namespace analytics {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The reporter over the front started as the host does, its events and user properties
// caught by the recording work seam; the app's activity is the test's switch.
class ZIVSessionReporterTest : public testing::FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    start();
    persisted = ZIVPersistedConfig::sharedInstance();
  }
  void TearDown() override {
    reporter.reset();
    ZIVRemoteConfig::setCurrent(nullptr);
    FrontTest::TearDown();
  }

  // Installs remote settings for the reporter (read when it is made, or at use).
  void configure(const Settings& settings) {
    ZIVRemoteConfig::setCurrent(testing::configWithSettings(storage, settings));
  }
  void make(bool reportingEnabled = true) {
    reporter = ZIVSessionReporter::initWithPersistedConfig(persisted, [this] { return active.load(); });
    reporter->setReportingEnabled(reportingEnabled);
  }
  void activate() {
    active = true;
    reporter->handleAppDidBecomeActive();
    dispatch::runUntilIdle();
  }
  void resign(std::optional<ZIVScreen> screen = std::nullopt) {
    reporter->handleAppWillResignActiveWithScreen(screen);
    active = false;
    dispatch::runUntilIdle();
  }
  // The events and property changes since the last call, as "name{k=v ...}" / "property _x".
  std::vector<std::string> take() {
    dispatch::runUntilIdle();
    std::vector<std::string> out;
    auto events = work->events();
    size_t eventIndex = 0;
    for (const auto& step : work->order()) {
      if (step.rfind("event ", 0) == 0) {
        const auto& event = events.at(eventIndex++);
        std::string text = event.name + "{";
        bool first = true;
        for (const auto& [name, value] : event.parameters) {
          const auto* plist = std::get_if<foundation::PlistValue>(&value);
          text += (first ? "" : " ") + name + "=" + std::to_string(plist ? plist->asInteger().value_or(-1) : -1);
          first = false;
        }
        out.push_back(text + "}");
      } else {
        out.push_back(step);
      }
    }
    std::vector<std::string> fresh(out.begin() + static_cast<long>(seen_), out.end());
    seen_ = out.size();
    return fresh;
  }
  std::string now() const { return std::to_string(static_cast<int64_t>(clock_->now().timeIntervalSince1970())); }

  std::shared_ptr<ZIVPersistedConfig> persisted;
  std::shared_ptr<testing::FakeConfigStorage> storage = std::make_shared<testing::FakeConfigStorage>();
  std::shared_ptr<ZIVSessionReporter> reporter;
  std::atomic<bool> active{false};

 private:
  size_t seen_ = 0;
};

using Steps = std::vector<std::string>;

TEST_F(ZIVSessionReporterTest, TheFirstActivationStartsSessionOneAndALateOneTheNext) {
  make();
  activate();
  EXPECT_EQ(take(), (Steps{"property _sid", "property _sno", "_s{_sid=" + now() + " _sno=1}"}));
  EXPECT_EQ(persisted->sessionNumber(), 1);

  dispatch::advance(30);  // a short visit: the engagement timer has not fired
  resign();
  take();
  clock_->advance(1801);
  activate();
  EXPECT_EQ(take(), (Steps{"property _sid", "property _sno", "_s{_sid=" + now() + " _sno=2}"}));

  resign();
  take();
  clock_->advance(600);
  activate();
  EXPECT_EQ(take(), Steps{}) << "the session lives on within its timeout";
}

TEST_F(ZIVSessionReporterTest, APendingStartWaitsForTheMinimumEngagementAcrossVisits) {
  make(false);
  activate();
  dispatch::advance(4);
  resign();  // four seconds gathered toward the ten, though the visit ended with an engagement
  activate();
  EXPECT_EQ(take(), Steps{}) << "reporting is still off";
  reporter->setReportingEnabled(true);
  dispatch::advance(5.5);
  EXPECT_EQ(take(), Steps{}) << "only 9.5 s engaged";
  dispatch::advance(0.6);
  auto steps = take();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "_s{_sid=" + now() + " _sno=1}");
}

TEST_F(ZIVSessionReporterTest, EngagementIsCappedAtAnHourAndShortScreensLogNone) {
  configure({{"measurement.session.event_user_engagement_interval", "86400000"}});
  make();
  activate();
  take();
  ZIVScreen screen{std::string("Trips"), std::string("TripList"), 7};
  clock_->advance(0.9);
  reporter->handleScreenDidChangeFromScreen(screen, ZIVScreen{});
  EXPECT_EQ(take(), Steps{}) << "under a second on the screen";
  clock_->advance(7200);
  reporter->handleScreenDidChangeFromScreen(screen, ZIVScreen{});
  dispatch::runUntilIdle();
  auto events = work->events();
  ASSERT_FALSE(events.empty());
  const auto& engagement = events.back();
  EXPECT_EQ(engagement.name, "_e");
  EXPECT_EQ(std::get<foundation::PlistValue>(engagement.parameters.at("_et")).asInteger(), 3600000);
  EXPECT_EQ(*std::get<foundation::PlistValue>(engagement.parameters.at("_sc")).asString(), "TripList");
}

TEST_F(ZIVSessionReporterTest, TheEngagementTimerPostsItsNoticeThenLogsEngagement) {
  make();
  activate();
  take();
  std::vector<std::string> order;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      ZIVSessionReporter::kEngagementTimerDidFireNotification, nullptr,
      [&](const foundation::Notification&) { order.push_back("notice, events so far " + std::to_string(work->events().size())); });
  const auto before = work->events().size();
  dispatch::advance(3600);
  token.remove();
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0], "notice, events so far " + std::to_string(before));
  EXPECT_EQ(take(), Steps{"_e{_et=3600000}"});
}

TEST_F(ZIVSessionReporterTest, ExpiryFollowsTheTimeoutEitherWayOfTheClock) {
  make();
  activate();
  EXPECT_FALSE(reporter->isSessionExpired());
  clock_->setNow(foundation::Date::fromTimeIntervalSince1970(clock_->now().timeIntervalSince1970() - 2000));
  EXPECT_TRUE(reporter->isSessionExpired()) << "a clock set back by more than the timeout";
  EXPECT_TRUE(reporter->startSessionIfExpired());
  EXPECT_FALSE(reporter->startSessionIfExpired()) << "claimed once";
  reporter->setTimeoutSessionInterval(-5);
  EXPECT_EQ(reporter->timeoutSessionInterval(), 0);
  EXPECT_EQ(messagesWithCode(kZIVReceivedNegativeTimeoutSession).size(), 1u);
  clock_->advance(0.001);
  EXPECT_TRUE(reporter->isSessionExpired());
}

TEST_F(ZIVSessionReporterTest, ResignationLogsWhatTheSettingsAsk) {
  struct Case {
    const char* background;
    const char* redundant;
    const char* efficient;
    Steps logged;
  };
  const Case cases[] = {
      {"1", "0", "0", {"_e{_et=5000}", "_ab{}"}},
      {"1", "0", "1", {"_e{_et=5000 _fr=1}", "_ab{_et=5000}"}},
      {"1", "1", "0", {"_e{_et=5000}", "_ab{}"}},
      {"1", "1", "1", {"_ab{_et=5000}"}},
      {"0", "1", "1", {"_e{_et=5000}"}},
      {"0", "0", "0", {"_e{_et=5000}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ab ") + c.background + " rr " + c.redundant + " ef " + c.efficient);
    configure({{"measurement.lifecycle.app_backgrounded_tracking", c.background},
               {"measurement.collection.redundant_engagement_removal_enabled", c.redundant},
               {"measurement.collection.efficient_engagement_reporting_enabled", c.efficient}});
    make();
    activate();
    take();
    clock_->advance(5);
    resign();
    EXPECT_EQ(take(), c.logged);
    reporter.reset();
  }
}

TEST_F(ZIVSessionReporterTest, AnEngagementIntervalOfNothingOrAlmostNothingWaitsASecond) {
  // The setting arrives in milliseconds and its bounds allow 0. A timer that fires with the
  // clock still would fire for ever; after a few firings the app leaves the front, which
  // ends the re-arming, so a fault shows as a count instead of a hang.
  int firings = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      ZIVSessionReporter::kEngagementTimerDidFireNotification, nullptr, [&](const foundation::Notification&) {
        if (++firings >= 5) active = false;
      });
  const char* intervals[] = {"0", "1", "999"};
  for (const char* interval : intervals) {
    SCOPED_TRACE(std::string("interval ms ") + interval);
    configure({{"measurement.session.event_user_engagement_interval", interval}});
    make();
    firings = 0;
    activate();
    dispatch::runUntilIdle();
    EXPECT_EQ(firings, 0) << "the clock stands still";
    take();
    dispatch::advance(0.999);
    EXPECT_EQ(take(), Steps{});
    dispatch::advance(0.001);
    EXPECT_EQ(take(), Steps{"_e{_et=1000}"});
    dispatch::advance(1);
    EXPECT_EQ(take(), Steps{"_e{_et=1000}"}) << "a second between firings";
    EXPECT_EQ(firings, 2);
    if (active) resign();
    take();
    reporter.reset();
  }
  token.remove();
}

TEST_F(ZIVSessionReporterTest, ASessionStartedInTheBackgroundLeavesNoTimerToStartASecond) {
  make(false);
  activate();  // a start is pending while reporting is off
  dispatch::advance(2);
  resign();
  EXPECT_EQ(take(), Steps{});
  clock_->advance(1801);
  reporter->setReportingEnabled(true);  // in the background: arms the session timer
  ASSERT_TRUE(reporter->startSessionIfExpired()) << "the engine's session for a background event";
  EXPECT_EQ(persisted->sessionNumber(), 1);
  activate();
  dispatch::advance(60);
  for (const auto& step : take()) EXPECT_NE(step.rfind("_s{", 0), 0u) << step;
  EXPECT_EQ(persisted->sessionNumber(), 1) << "one start for the one session";
}

TEST_F(ZIVSessionReporterTest, TheSessionTimerLogsNothingOnceNoStartIsPending) {
  make(false);
  activate();
  reporter->setReportingEnabled(true);  // arms the timer for the pending start
  reporter->updatePropertiesForNewSessionStart();  // a start made elsewhere
  reporter->logSessionStartEvent();  // as a timer armed before it would
  dispatch::advance(60);
  for (const auto& step : take()) EXPECT_NE(step.rfind("_s{", 0), 0u) << step;
  EXPECT_EQ(persisted->sessionNumber(), 1);
}

// A screen change's engagement is marked "_fr" with efficient reporting on and leaves the
// free-ride start where it was: the next screen change and the timer's unmarked "_e" count
// that time again, and the timer's moves the start. Off, every "_e" counts from the one
// before; with redundant engagement removed, screen changes log none.
TEST_F(ZIVSessionReporterTest, FreeRidesKeepTheirStartUntilAnUnmarkedEngagement) {
  const struct {
    const char* name;
    const char* efficient;
    const char* redundant;
    Steps atFive, atEight, timer, afterTimer;
  } cases[] = {
      {"efficient reporting off", "0", "0", {"_e{_et=5000 _sc=-1 _si=7 _sn=-1}"},
       {"_e{_et=3000 _sc=-1 _si=7 _sn=-1}"}, {"_e{_et=10000}"}, {"_e{_et=1500 _sc=-1 _si=7 _sn=-1}"}},
      {"efficient reporting on", "1", "0", {"_e{_et=5000 _fr=1 _sc=-1 _si=7 _sn=-1}"},
       {"_e{_et=8000 _fr=1 _sc=-1 _si=7 _sn=-1}"}, {"_e{_et=18000}"}, {"_e{_et=1500 _fr=1 _sc=-1 _si=7 _sn=-1}"}},
      {"efficient reporting on, redundant engagement removed", "1", "1", {}, {}, {"_e{_et=10000}"}, {}},
  };
  const ZIVScreen screen{std::string("Trips"), std::string("TripList"), 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure({{"measurement.collection.efficient_engagement_reporting_enabled", c.efficient},
               {"measurement.collection.redundant_engagement_removal_enabled", c.redundant},
               {"measurement.session.event_user_engagement_interval", "10000"}});
    make();
    activate();
    take();
    clock_->advance(5);
    reporter->handleScreenDidChangeFromScreen(screen, ZIVScreen{});
    EXPECT_EQ(take(), c.atFive);
    clock_->advance(3);
    reporter->handleScreenDidChangeFromScreen(screen, ZIVScreen{});
    EXPECT_EQ(take(), c.atEight);
    dispatch::advance(10);
    EXPECT_EQ(take(), c.timer);
    clock_->advance(1.5);  // short of the next firing
    reporter->handleScreenDidChangeFromScreen(screen, ZIVScreen{});
    EXPECT_EQ(take(), c.afterTimer);
    resign();
    take();
    reporter.reset();
  }
}

}  // namespace
}  // namespace analytics
