// Screen views and engagement together: the screen-view reporter over an engine whose
// session reporter is the real one, as the program runs them.

#include <gtest/gtest.h>

#include "analytics/engine/ZIVSessionReporting.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "tests/analytics/engine/InstallTestSupport.h"

namespace analytics {
namespace {

// The engine with its production work and set-up, the real session reporter.
class ZIVScreenViewEngagementTest : public testing::InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    sessions.emplace([](ZIVExtensions& extensions) {
      extensions.sessionReporter = [](std::shared_ptr<ZIVPersistedConfig> persisted) {
        return ZIVSessionReporter::initWithPersistedConfig(std::move(persisted));
      };
    });
  }
  void TearDown() override {
    screenScope.reset();
    sessions.reset();
    screens.reset();
    InstallTest::TearDown();
  }
  std::optional<ZIVExtensions::ScopeForTesting> sessions;
  std::optional<ZIVExtensions::ScopeForTesting> screenScope;

  // The engine with `settings`, the screen-view reporter made and the app active.
  void run(const std::vector<std::pair<std::string, std::string>>& settings,
           std::optional<bool> automaticScreens = std::nullopt) {
    foundation::PlistValue::Dictionary info;
    if (automaticScreens) info[kZIVScreenReportingKey] = foundation::PlistValue(*automaticScreens);
    useBundleVersion("1.0", info);
    startEngine(settings);
    screens = ZIVScreenViewReporter::create();
    screenScope.emplace([&](ZIVExtensions& extensions) { extensions.screenReporter = screens; });
    screens->handleApplicationDidBecomeActive();
    settle();
  }
  // The app names its screen through a "screen_view".
  void show(const std::string& name) {
    screens->trackScreenWithParameters(
        {{"screen_name", foundation::PlistValue(name)}, {"screen_class", foundation::PlistValue(name + "Class")}},
        now());
    settle();
  }
  void settle() {
    screens->waitForQueue();
    dispatch::runUntilIdle();
  }
  // The "_vs" and "_e" stored since the last call, as "_vs _sn=Trips _et=5000" with only the
  // parameters that tell engagement and the screen apart ("_sn", "_et", "_fr", "_mst").
  std::vector<std::string> taken() {
    std::vector<std::string> out;
    auto events = stored();
    for (size_t i = seen_; i < events.size(); ++i) {
      const auto& event = *events[i].event;
      if (event.name() != "_vs" && event.name() != "_e") continue;
      std::string text = event.name();
      for (const char* name : {"_sn", "_et", "_fr", "_mst"}) {
        auto found = event.parameters()->find(name);
        if (found != event.parameters()->end()) text += std::string(" ") + name + "=" + found->second->description();
      }
      out.push_back(text);
    }
    seen_ = events.size();
    return out;
  }

  std::shared_ptr<ZIVScreenViewReporter> screens;

 private:
  size_t seen_ = 0;
};

using Texts = std::vector<std::string>;

// With efficient engagement reporting on, each screen view carries the engaged time cut
// since the last cut, and the cut is where the next free ride starts: a screen change's
// "_e" (marked "_fr") counts from the last screen view, and so does the timer's. Automatic
// screen reporting switched off marks the app's screen views "_mst". Every "_e" carries
// the screen shown when it is logged.
TEST_F(ZIVScreenViewEngagementTest, ScreenViewsCarryTheirCutAndFreeRidesCountAgain) {
  const struct {
    const char* name;
    const char* efficient;
    const char* redundantRemoval;
    std::optional<bool> automaticScreens;
    Texts afterFiveSeconds;   // "Trips" shown 5 s, then "Expenses"
    Texts afterThreeMore;     // "Expenses" shown 3 s, then "Members"
    Texts engagementTimer;    // 10 s more: the engagement timer (its interval) has fired
  } cases[] = {
      {"efficient reporting off", "0", "0", std::nullopt,
       {"_e _sn=Trips _et=5000", "_vs _sn=Expenses"},
       {"_e _sn=Expenses _et=3000", "_vs _sn=Members"},
       {"_e _sn=Members _et=10000"}},
      {"efficient reporting on", "1", "0", std::nullopt,
       {"_e _sn=Trips _et=5000 _fr=1", "_vs _sn=Expenses _et=5000"},
       {"_e _sn=Expenses _et=3000 _fr=1", "_vs _sn=Members _et=3000"},
       {"_e _sn=Members _et=10000"}},
      {"efficient reporting on, redundant engagement removed", "1", "1", std::nullopt,
       {"_vs _sn=Expenses _et=5000"},
       {"_vs _sn=Members _et=3000"},
       {"_e _sn=Members _et=2000"}},
      {"automatic screen reporting off", "1", "1", false,
       {"_vs _sn=Expenses _et=5000 _mst=1"},
       {"_vs _sn=Members _et=3000 _mst=1"},
       {"_e _sn=Members _et=2000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    run({{"measurement.collection.efficient_engagement_reporting_enabled", c.efficient},
         {"measurement.collection.redundant_engagement_removal_enabled", c.redundantRemoval},
         {"measurement.session.event_user_engagement_interval", "10000"}},
        c.automaticScreens);
    show("Trips");
    taken();
    clock_->advance(5);
    show("Expenses");
    EXPECT_EQ(taken(), c.afterFiveSeconds);
    clock_->advance(3);
    show("Members");
    EXPECT_EQ(taken(), c.afterThreeMore);
    dispatch::advance(10);
    settle();
    EXPECT_EQ(taken(), c.engagementTimer);
  }
}

}  // namespace
}  // namespace analytics
