#include "analytics/reporters/ZIVAdExposureReporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"

namespace analytics {
namespace {

// The screen-view reporter as the ad exposure reporter asks it: the screen showing and the
// app's activity, both set by the test.
class AdExposureStubScreens : public ZIVScreenViewReporting {
 public:
  void trackScreenWithParameters(const ZIVObjectParameters&, double) override {}
  void setScreenName(const std::optional<std::string>&, const std::optional<std::string>&) override {}
  void setScreenName(const std::optional<std::string>&, const std::optional<std::string>&,
                     const std::shared_ptr<uikit::UIViewController>&) override {}
  std::pair<std::optional<std::string>, std::optional<std::string>> getScreenName() override { return {}; }
  std::optional<ZIVObjectParameters> screenParameters() override {
    std::lock_guard lock(mutex_);
    return showing_;
  }
  void collectionDidEnable() override {}
  bool isAppActive() override { return active.load(); }

  void show(std::optional<ZIVObjectParameters> parameters) {
    std::lock_guard lock(mutex_);
    showing_ = std::move(parameters);
  }

  std::atomic<bool> active{true};

 private:
  std::mutex mutex_;
  std::optional<ZIVObjectParameters> showing_;
};

ZIVScreen adShowingScreen() { return ZIVScreen{std::string("Trips"), std::string("TripList"), 7}; }
ZIVScreen adLeftScreen() { return ZIVScreen{std::string("Expenses"), std::string("ExpenseList"), 3}; }

// The reporter over the front and the engine's real pipeline: its events are read back
// from the measurement database. The stub screens show "Trips" and the app is active.
class ZIVAdExposureReporterTest : public testing::EngineEventTest {
 public:
  void SetUp() override {
    EngineEventTest::SetUp();
    startEngine();
    screens = std::make_shared<AdExposureStubScreens>();
    screens->show(adShowingScreen().currentScreenParameters());
    useScreens(screens);
    renew();
  }
  void TearDown() override {
    ZIVAdExposureReporter::setSharedInstance(nullptr);
    reporter.reset();
    screenScope.reset();
    EngineEventTest::TearDown();
  }
  // Plugs in `reporter` as the screen-view reporter until the tear-down or the next call.
  void useScreens(std::shared_ptr<ZIVScreenViewReporting> reporter) {
    screenScope.reset();
    screenScope.emplace([&](ZIVExtensions& extensions) { extensions.screenReporter = std::move(reporter); });
  }
  std::optional<ZIVExtensions::ScopeForTesting> screenScope;

  // A fresh shared reporter; what earlier ones logged is not reported again.
  void renew() {
    reporter = ZIVAdExposureReporter::create();
    ZIVAdExposureReporter::setSharedInstance(reporter);
    exposures();
    exposureCodes();
  }
  // The ad exposure events stored since the last call, as "_xu _ai=u _sc=... _xt=5000"
  // (parameters in name order); each is checked to carry origin "am".
  std::vector<std::string> exposures() {
    reporter->waitForQueue();
    dispatch::runUntilIdle();
    auto events = stored();
    std::vector<std::string> out;
    for (size_t i = storedSeen_; i < events.size(); ++i) {
      const auto& event = *events[i].event;
      if (event.name() != "_xu" && event.name() != "_xa") continue;
      EXPECT_EQ(event.origin(), "am") << event.name();
      std::string text = event.name();
      for (const auto& [name, value] : *event.parameters()) {
        if (name != "_o") text += " " + name + "=" + value->description();  // the origin, checked above
      }
      out.push_back(text);
    }
    storedSeen_ = events.size();
    return out;
  }
  // The ad exposure monitor codes (kZIVIgnoringCallBeginAd to kZIVAdUnitExposureNotLoggedApp)
  // logged since the last call.
  std::vector<int64_t> exposureCodes() {
    std::vector<int64_t> codes;
    auto entries = monitor_->entries();
    for (size_t i = codesSeen_; i < entries.size(); ++i) {
      if (entries[i].code >= kZIVIgnoringCallBeginAd.code && entries[i].code <= kZIVAdUnitExposureNotLoggedApp.code) codes.push_back(entries[i].code);
    }
    codesSeen_ = entries.size();
    return codes;
  }
  void pass(double seconds) { clock_->advance(seconds); }
  // The engagement timer's notice, as the session reporter posts it.
  static void postEngagementTick() {
    foundation::NotificationCenter::defaultCenter().post(ZIVSessionReporter::kEngagementTimerDidFireNotification);
  }

  std::shared_ptr<AdExposureStubScreens> screens;
  std::shared_ptr<ZIVAdExposureReporter> reporter;

 private:
  size_t storedSeen_ = 0;
  size_t codesSeen_ = 0;
};

using AdStep = std::function<void(ZIVAdExposureReporterTest&)>;
using AdTexts = std::vector<std::string>;
using AdCodes = std::vector<int64_t>;

AdStep beginUnit(std::string id) {
  return [id](ZIVAdExposureReporterTest& t) { t.reporter->beginAdUnitExposure(id); };
}
AdStep endUnit(std::string id) {
  return [id](ZIVAdExposureReporterTest& t) { t.reporter->endAdUnitExposure(id); };
}
AdStep beginUnits(int from, int to) {
  return [from, to](ZIVAdExposureReporterTest& t) {
    for (int i = from; i <= to; ++i) t.reporter->beginAdUnitExposure("u" + std::to_string(i));
  };
}
AdStep passSeconds(double seconds) {
  return [seconds](ZIVAdExposureReporterTest& t) { t.pass(seconds); };
}
AdStep leaveScreen() {
  return [](ZIVAdExposureReporterTest& t) { t.reporter->handleScreenDidChangeFromScreen(adLeftScreen(), ZIVScreen{}); };
}
AdStep engagementTick() {
  return [](ZIVAdExposureReporterTest&) { ZIVAdExposureReporterTest::postEngagementTick(); };
}
// Resignation hands over the screen shown, then the app counts as inactive.
AdStep resignOn(std::optional<ZIVScreen> screen) {
  return [screen](ZIVAdExposureReporterTest& t) {
    t.reporter->handleAppWillResignActiveWithScreen(screen);
    t.screens->active = false;
  };
}
AdStep activateApp() {
  return [](ZIVAdExposureReporterTest& t) {
    t.screens->active = true;
    t.reporter->handleAppDidBecomeActive();
  };
}
AdStep reportingSwitchedOff() {
  return [](ZIVAdExposureReporterTest& t) { t.reporter->setReportingEnabled(false); };
}
AdStep appInactive() {
  return [](ZIVAdExposureReporterTest& t) { t.screens->active = false; };
}

const std::string kAdShowingText = " _sc=TripList _si=7 _sn=Trips";
const std::string kAdLeftText = " _sc=ExpenseList _si=3 _sn=Expenses";

TEST_F(ZIVAdExposureReporterTest, PiecesFollowBeginsEndsAndCuts) {
  struct Case {
    const char* what;
    std::vector<AdStep> steps;
    AdTexts logged;
    AdCodes codes;
  };
  const Case cases[] = {
      {"0.9 s on screen is too short for either event",
       {beginUnit("u"), passSeconds(0.9), endUnit("u")},
       {},
       {kZIVAdUnitExposureNotLoggedExposure.code, kZIVAdExposureNotLoggedExposure.code}},
      {"nested begins time the unit from the first begin to the last end",
       {beginUnit("u"), passSeconds(1), beginUnit("u"), passSeconds(2), endUnit("u"), passSeconds(3), endUnit("u")},
       {"_xu _ai=u" + kAdShowingText + " _xt=6000", "_xa" + kAdShowingText + " _xt=6000"},
       {}},
      {"a screen change gives the pieces to the screen left, the next ones start there",
       {beginUnit("u"), passSeconds(5), leaveScreen(), passSeconds(2), endUnit("u")},
       {"_xu _ai=u" + kAdLeftText + " _xt=5000", "_xa" + kAdLeftText + " _xt=5000", "_xu _ai=u" + kAdShowingText + " _xt=2000",
        "_xa" + kAdShowingText + " _xt=2000"},
       {}},
      {"overlapping units: each its own time, the overall piece once the last ends",
       {beginUnit("a"), passSeconds(1), beginUnit("b"), passSeconds(2), endUnit("a"), passSeconds(2), endUnit("b")},
       {"_xu _ai=a" + kAdShowingText + " _xt=3000", "_xu _ai=b" + kAdShowingText + " _xt=4000", "_xa" + kAdShowingText + " _xt=5000"},
       {}},
      {"the engagement tick cuts with the screen showing",
       {beginUnit("u"), passSeconds(4), engagementTick(), passSeconds(1.5), endUnit("u")},
       {"_xu _ai=u" + kAdShowingText + " _xt=4000", "_xa" + kAdShowingText + " _xt=4000", "_xu _ai=u" + kAdShowingText + " _xt=1500",
        "_xa" + kAdShowingText + " _xt=1500"},
       {}},
      {"time in the background is not counted",
       {beginUnit("u"), passSeconds(3), resignOn(adLeftScreen()), passSeconds(100), activateApp(), passSeconds(2),
        endUnit("u")},
       {"_xu _ai=u" + kAdLeftText + " _xt=3000", "_xa" + kAdLeftText + " _xt=3000", "_xu _ai=u" + kAdShowingText + " _xt=2000",
        "_xa" + kAdShowingText + " _xt=2000"},
       {}},
      {"resigning without a screen cuts with the screen showing",
       {beginUnit("u"), passSeconds(3), resignOn(std::nullopt)},
       {"_xu _ai=u" + kAdShowingText + " _xt=3000", "_xa" + kAdShowingText + " _xt=3000"},
       {}},
      {"at 100 units a new unit and a tracked one are refused",
       {beginUnits(1, 100), beginUnit("u101"), beginUnit("u1"), passSeconds(1), endUnit("u1"), endUnit("u101")},
       {"_xu _ai=u1" + kAdShowingText + " _xt=1000"},
       {kZIVReachedLimitOnAd.code, kZIVReachedLimitOnAd.code, kZIVUnknownAdUnitIgnoring.code}},
      {"an end without a begin", {endUnit("never")}, {}, {kZIVUnknownAdUnitIgnoring.code}},
      {"empty IDs", {beginUnit(""), endUnit("")}, {}, {kZIVIgnoringCallBeginAd.code, kZIVIgnoringCallEndAd.code}},
      {"reporting off", {reportingSwitchedOff(), beginUnit("u"), passSeconds(2), endUnit("u")}, {}, {kZIVAdUnitExposureNotLogged.code, kZIVAdExposureNotLogged.code}},
      {"the app inactive", {beginUnit("u"), appInactive(), passSeconds(2), endUnit("u")}, {}, {kZIVAdUnitExposureNotLoggedApp.code, kZIVAdExposureNotLoggedApp.code}},
      {"nothing tracked: cuts log nothing",
       {passSeconds(5), leaveScreen(), engagementTick(), resignOn(adShowingScreen()), activateApp()},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    renew();
    screens->active = true;
    for (const auto& step : c.steps) step(*this);
    EXPECT_EQ(exposures(), c.logged);
    EXPECT_EQ(exposureCodes(), c.codes);
  }
}

// The screen-view reporter's direct calls: a screen change gives the pieces to the screen
// left, resignation cuts with the screen shown, activation restarts the pieces.
TEST_F(ZIVAdExposureReporterTest, TheScreenViewReporterCutsAtChangesAndActivity) {
  auto viewReporter = ZIVScreenViewReporter::create();
  useScreens(viewReporter);
  const auto show = [&](const std::string& name) {
    viewReporter->trackScreenWithParameters(
        {{"screen_name", foundation::PlistValue(name)}, {"screen_class", foundation::PlistValue(name + "Class")}},
        now());
    viewReporter->waitForQueue();
    std::string text;
    for (const auto& [key, value] : viewReporter->screenParameters().value_or(ZIVObjectParameters{})) {
      text += " " + key + "=" + zivDescription(value);
    }
    return text;
  };
  viewReporter->handleApplicationDidBecomeActive();
  const std::string trips = show("Trips");
  reporter->beginAdUnitExposure("u");
  pass(5);
  const std::string expenses = show("Expenses");
  EXPECT_EQ(exposures(), (AdTexts{"_xu _ai=u" + trips + " _xt=5000", "_xa" + trips + " _xt=5000"}));

  pass(3);
  viewReporter->handleApplicationWillResignActive();
  EXPECT_EQ(exposures(), (AdTexts{"_xu _ai=u" + expenses + " _xt=3000", "_xa" + expenses + " _xt=3000"}));

  pass(50);
  viewReporter->handleApplicationDidBecomeActive();
  pass(2);
  reporter->endAdUnitExposure("u");
  EXPECT_EQ(exposures(), (AdTexts{"_xu _ai=u" + expenses + " _xt=2000", "_xa" + expenses + " _xt=2000"}));
  EXPECT_EQ(exposureCodes(), AdCodes{});
}

TEST_F(ZIVAdExposureReporterTest, TheSessionReportersEngagementTimerCuts) {
  auto sessions =
      ZIVSessionReporter::initWithPersistedConfig(ZIVPersistedConfig::sharedInstance(), [] { return true; });
  sessions->setReportingEnabled(true);
  sessions->handleAppDidBecomeActive();
  dispatch::runUntilIdle();
  reporter->beginAdUnitExposure("u");
  dispatch::advance(3600);  // the engagement timer's default interval
  EXPECT_EQ(exposures(), (AdTexts{"_xu _ai=u" + kAdShowingText + " _xt=3600000", "_xa" + kAdShowingText + " _xt=3600000"}));
  sessions.reset();
}

// A screen-view reporter that reads its screen on its own serial queue, where its screen
// changes run too. Just before the first read that has to wait behind another block (the
// front's read, for an event without screen parameters), `beforeFrontRead` may queue a
// screen change there.
class AdExposureQueuedScreens : public AdExposureStubScreens {
 public:
  std::optional<ZIVObjectParameters> screenParameters() override {
    if (++reads == 2 && beforeFrontRead) beforeFrontRead();
    std::optional<ZIVObjectParameters> answer;
    queue->sync([&] { answer = AdExposureStubScreens::screenParameters(); });
    return answer;
  }
  const std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::serial("screens under test");
  std::function<void()> beforeFrontRead;
  std::atomic<int> reads{0};
};

// Waits for `done`; a step that has not finished after a minute (a bound for a broken
// program, not a pace) is deadlocked, and its threads can never be freed, so the test
// program stops there.
void expectFinishes(std::future<void>& done, const char* what) {
  if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return;
  ADD_FAILURE() << what << " is deadlocked";
  std::abort();
}

// The end's events carry no screen, so the front reads it from the screen-view reporter,
// whose queue is busy with a screen change that waits for this reporter's queue: the end
// must have left its queue before it logs.
TEST_F(ZIVAdExposureReporterTest, AnEndLogsOutsideItsQueueWhileAScreenChangeWaitsForIt) {
  auto queued = std::make_shared<AdExposureQueuedScreens>();
  queued->show(std::nullopt);
  useScreens(queued);
  queued->beforeFrontRead = [&] {
    queued->queue->async([this] { reporter->handleScreenDidChangeFromScreen(adLeftScreen(), adShowingScreen()); });
  };
  reporter->beginAdUnitExposure("a");
  reporter->beginAdUnitExposure("b");
  pass(2);
  auto ended = std::async(std::launch::async, [this] { reporter->endAdUnitExposure("a"); });
  expectFinishes(ended, "ending a unit during a screen change");
  EXPECT_EQ(exposures(),
            (AdTexts{"_xu _ai=b" + kAdLeftText + " _xt=2000", "_xa" + kAdLeftText + " _xt=2000", "_xu _ai=a _xt=2000"}));
}

// Begins, ends, screen changes and engagement ticks from eight threads at once, with the
// real screen-view reporter: everything finishes, and every piece logged is whole.
TEST_F(ZIVAdExposureReporterTest, ManyThreadsOfBeginsEndsAndScreenChangesFinish) {
  auto viewReporter = ZIVScreenViewReporter::create();
  useScreens(viewReporter);
  viewReporter->handleApplicationDidBecomeActive();
  const auto show = [&](int screen) {
    const std::string name = "Screen" + std::to_string(screen);
    viewReporter->trackScreenWithParameters(
        {{"screen_name", foundation::PlistValue(name)}, {"screen_class", foundation::PlistValue(name)}}, now());
  };
  show(0);
  viewReporter->waitForQueue();
  constexpr int kExposureThreads = 8;
  constexpr int kExposureRounds = 40;
  std::vector<std::future<void>> threads;
  for (int t = 0; t < kExposureThreads; ++t) {
    threads.push_back(std::async(std::launch::async, [&, t] {
      for (int round = 0; round < kExposureRounds; ++round) {
        const std::string unit = "u" + std::to_string((t + round) % 3);
        reporter->beginAdUnitExposure(unit);
        clock_->advance(0.7);
        if (round % 4 == t % 4) show(round);
        if (round % 8 == t) postEngagementTick();
        reporter->endAdUnitExposure(unit);
      }
    }));
  }
  for (auto& thread : threads) expectFinishes(thread, "a thread of exposures");
  viewReporter->waitForQueue();
  size_t pieces = 0;
  for (const auto& event : stored()) {
    if (event.name() != "_xu" && event.name() != "_xa") continue;
    ++pieces;
    EXPECT_EQ(event.event->origin(), "am");
    EXPECT_NE(event.parameter("_si"), "(none)") << event.name();
    EXPECT_GE(std::stoll(event.parameter("_xt")), 1000) << event.name();
  }
  EXPECT_GT(pieces, 0u);
}

TEST_F(ZIVAdExposureReporterTest, ExposureEventsNeverReachTheListeners) {
  std::mutex mutex;
  std::vector<std::string> heard;
  const auto token = ZIVAnalytics::addLogEventListener([&](const std::shared_ptr<ZIVEvent>& event) {
    std::lock_guard lock(mutex);
    heard.push_back(event->name());
  });
  reporter->beginAdUnitExposure("u");
  clock_->advance(2);
  reporter->endAdUnitExposure("u");
  logEvent("trip_saved");
  EXPECT_EQ(exposures().size(), 2u);
  ZIVAnalytics::removeLogEventListener(token);
  dispatch::runUntilIdle();
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard, std::vector<std::string>{"trip_saved"});
}

}  // namespace
}  // namespace analytics
