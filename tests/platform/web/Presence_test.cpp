/*
 * Checks that a served page's visibility reports, and its other requests, move the application
 * between foreground and background. The fixture launches the application in the background,
 * records its four life-cycle notifications in `seen` as short names, and installs a manual clock.
 * `run` plays a script of steps against a started server: Show and Hide post to /api/presence, Ask
 * fetches /api/tree with the page header, Wait advances dispatch time, and Sleep only grows
 * `slept`. The tests then compare `seen` with the expected order. Other tests cover refused
 * reports, a server that does not drive the application, the stop, the 32-page cap and the bounds
 * on the settings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/web/PagePresence.h"
#include "platform/web/Server.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using webtest::whileServing;

// Formats `n` as 32 zero-padded lowercase hex digits; 33 bytes leave room for the terminator. For
// example, 1 gives 31 zeros followed by "1".
std::string presencePageID(int n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", n);
  return id;
}

// For example, presenceBody(1, true) gives {"page":"<presencePageID(1)>","visible":true}, the one
// shape the server accepts.
std::string presenceBody(int page, bool visible) {
  return R"({"page":")" + presencePageID(page) + R"(","visible":)" + (visible ? "true" : "false") + "}";
}

// One thing a page or the machine does.
struct PresenceStep {
  // `page` matters for Show, Hide and Ask; `seconds` matters for Wait and Sleep.
  enum Kind { Show, Hide, Ask, Wait, Sleep } kind;
  int page = 0;
  double seconds = 0;
};
// Both helpers give Show and Hide steps; the server is told which by the `visible` flag in the
// body.
PresenceStep pageShows(int page) { return {PresenceStep::Show, page}; }
PresenceStep pageHides(int page) { return {PresenceStep::Hide, page}; }
// Any other request of the page (the tree it polls for every 3 s while shown).
PresenceStep pageAsks(int page) { return {PresenceStep::Ask, page}; }
// Unlike a sleep, this moves dispatch time, so the lease and grace timers can fire.
PresenceStep timePasses(double seconds) { return {PresenceStep::Wait, 0, seconds}; }
// The machine sleeps: the boot clock jumps, monotonic time (and so every timer) stands.
PresenceStep machineSleeps(double seconds) { return {PresenceStep::Sleep, 0, seconds}; }

// The real server on a loopback port, the application launched in the background, its
// life-cycle notifications recorded, under a manual clock.
class PresenceTest : public testsupport::UIKitTest {
 protected:
  // The clock is set before the window and launch, so everything timed reads the manual clock.
  // Observers are added after launch, so `seen` holds only what the steps cause.
  void SetUp() override {
    UIKitTest::SetUp();
    foundation::Clock::setCurrent(clock);
    window = uikit::make<uikit::UIWindow>();
    window->setRootViewController(std::make_shared<uikit::UIViewController>());
    window->makeKeyAndVisible();
    ASSERT_TRUE(uikit::UIApplication::shared()->launch({}, false));
    for (const char* name : {uikit::UIApplicationWillEnterForegroundNotification,
                             uikit::UIApplicationDidBecomeActiveNotification,
                             uikit::UIApplicationWillResignActiveNotification,
                             uikit::UIApplicationDidEnterBackgroundNotification}) {
      tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const foundation::Notification& n) { seen.push_back(shortName(n.name)); }));
    }
  }
  // Observers are removed before the queue is drained, so late notifications no longer push into
  // `seen`.
  void TearDown() override {
    for (auto& token : tokens) token.remove();
    dispatch::runUntilIdle();
    foundation::Clock::setCurrent(nullptr);
    UIKitTest::TearDown();
  }

  // Any name outside the first three becomes "background"; only the four observed names ever reach
  // here.
  static std::string shortName(const std::string& name) {
    if (name == uikit::UIApplicationWillEnterForegroundNotification) return "foreground";
    if (name == uikit::UIApplicationDidBecomeActiveNotification) return "active";
    if (name == uikit::UIApplicationWillResignActiveNotification) return "resign";
    return "background";
  }

  // Port 0 lets the system choose a free port. The presence clock adds `slept` to monotonic time,
  // so a Sleep step moves what presence sees while dispatch timers stand still.
  ServerOptions options(bool drives = true) {
    ServerOptions out;
    out.port = 0;
    out.drivesApplicationActivity = drives;
    out.presenceClock = [this] { return clock->monotonic() + slept; };
    return out;
  }

  // Posts a presence body; the answer's status.
  int postPresence(Server& server, const std::string& body) {
    // A status of -1 stands for no answer at all. Draining the main queue afterwards runs the work
    // the report queued, so its notifications are in `seen` before this returns.
    const int status = whileServing([&] {
      httplib::Client client("127.0.0.1", server.port());
      auto res = client.Post("/api/presence", body, "application/json");
      return res ? res->status : -1;
    });
    dispatch::drainMainQueue();
    return status;
  }

  void run(Server& server, const std::vector<PresenceStep>& steps) {
    for (const auto& step : steps) {
      switch (step.kind) {
        case PresenceStep::Show:
        case PresenceStep::Hide:
          // An answer other than 200 ends this case's script here, because ASSERT returns from
          // `run`.
          ASSERT_EQ(postPresence(server, presenceBody(step.page, step.kind == PresenceStep::Show)), 200);
          break;
        case PresenceStep::Ask: {
          const int status = whileServing([&] {
            httplib::Client client("127.0.0.1", server.port());
            // Only the page header matters here; the tree's content is not checked.
            auto res = client.Get("/api/tree", {{kPageHeader, presencePageID(step.page)}});
            return res ? res->status : -1;
          });
          ASSERT_EQ(status, 200);
          dispatch::drainMainQueue();  // the request is noted without the answer waiting
          break;
        }
        case PresenceStep::Wait:
          // Timers that fall due within `seconds` fire during the advance.
          dispatch::advance(step.seconds);
          break;
        case PresenceStep::Sleep:
          // Seconds are converted to nanoseconds. No timer fires, so a lapsed lease is noticed
          // only at the page's next request.
          slept += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(step.seconds));
          break;
      }
    }
  }

  // The same clock is installed by Clock::setCurrent in SetUp.
  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>();
  std::chrono::nanoseconds slept{0};
  std::shared_ptr<uikit::UIWindow> window;
  std::vector<foundation::NotificationCenter::ObserverToken> tokens;
  std::vector<std::string> seen;
};

// These two sequences are the expected results shared by most cases.
const std::vector<std::string> kPresenceForward = {"foreground", "active"};
const std::vector<std::string> kPresenceForwardAndBack = {"foreground", "active", "resign", "background"};

// With the default lease of 10 s and grace of 1 s: a page silent for 9.9 s stays, while one silent
// for 10 s sends the application back. A hide at t=2 followed by 0.9 s stays foreground, but
// followed by 1 s it goes to the background.
TEST_F(PresenceTest, PageScriptsDriveTheApplicationsActivity) {
  struct Case {
    const char* what;
    std::vector<PresenceStep> steps;
    std::vector<std::string> expected;
  };
  // Worked case "a request brings a lapsed page back": 11 s of silence passes the 10 s lease,
  // giving resign and background; the Ask then gives foreground and active again.
  const std::vector<Case> cases = {
      {"one page shown", {pageShows(1)}, kPresenceForward},
      {"a second page shown, the first hidden", {pageShows(1), pageShows(2), pageHides(1), timePasses(5)}, kPresenceForward},
      {"the last page hidden, inside the grace", {pageShows(1), timePasses(2), pageHides(1), timePasses(0.9)}, kPresenceForward},
      {"the last page hidden, the grace later", {pageShows(1), timePasses(2), pageHides(1), timePasses(1)}, kPresenceForwardAndBack},
      {"hidden, another shown within the grace", {pageShows(1), pageHides(1), timePasses(0.5), pageShows(2), timePasses(5)}, kPresenceForward},
      {"a reload: hidden and shown again", {pageShows(1), pageHides(1), pageShows(1), timePasses(5)}, kPresenceForward},
      {"silent just inside the lease", {pageShows(1), timePasses(9.9)}, kPresenceForward},
      {"silent for the lease", {pageShows(1), timePasses(10)}, kPresenceForwardAndBack},
      {"requests renew the lease", {pageShows(1), timePasses(6), pageAsks(1), timePasses(6), pageAsks(1), timePasses(6)}, kPresenceForward},
      {"a request brings a lapsed page back", {pageShows(1), timePasses(11), pageAsks(1)},
       {"foreground", "active", "resign", "background", "foreground", "active"}},
      {"a hidden page's requests do not show it", {pageShows(1), pageHides(1), timePasses(2), pageAsks(1), timePasses(5)}, kPresenceForwardAndBack},
      {"an unknown page's requests show nothing", {pageAsks(3), timePasses(20)}, {}},
      {"the machine slept: nothing until a request", {pageShows(1), machineSleeps(60)}, kPresenceForward},
      {"the machine slept: background, then foreground at the next request", {pageShows(1), machineSleeps(60), pageAsks(1)},
       {"foreground", "active", "resign", "background", "foreground", "active"}},
      {"shown again in the background", {pageShows(1), pageHides(1), timePasses(1), pageShows(1)},
       {"foreground", "active", "resign", "background", "foreground", "active"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh server, so no page or timer carries over from the one before.
    Server server(options(), window);
    ASSERT_TRUE(server.start());
    // `seen` is cleared after start, so anything the start or the previous case's cleanup posted
    // does not count.
    seen.clear();
    run(server, c.steps);
    EXPECT_EQ(seen, c.expected);
    server.stop();
    // Each case starts in the background again.
    if (uikit::UIApplication::shared()->applicationState() == uikit::UIApplicationState::Active) {
      // Each case expects to begin from the background.
      uikit::UIApplication::shared()->enterBackground();
    }
    // This lets the backgrounding's notifications and any remaining timers finish before the next
    // case clears `seen`.
    dispatch::runUntilIdle();
  }
}

TEST_F(PresenceTest, MalformedReportsAreRefusedAndChangeNothing) {
  Server server(options(), window);
  ASSERT_TRUE(server.start());
  const std::string id = presencePageID(1);
  // This builds 100 nested empty arrays.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  // Each body is wrong in one way: not JSON, an array, an empty object, deep nesting, a short id,
  // uppercase hex, 33 digits, `visible` as a string or a number, a missing key, or an extra key.
  const std::vector<std::string> bodies = {std::string("not json"), std::string("[]"), std::string("{}"), deep,
                                  R"({"page":"abc","visible":true})",
                                  R"({"page":")" + std::string(32, 'A') + R"(","visible":true})",
                                  R"({"page":")" + id + "0" + R"(","visible":true})",
                                  R"({"page":")" + id + R"(","visible":"yes"})",
                                  R"({"page":")" + id + R"(","visible":1})", R"({"page":")" + id + R"("})",
                                  R"({"visible":true})", R"({"page":")" + id + R"(","visible":true,"focus":true})"};
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(postPresence(server, body), 400);
  }
  // The refusals left no page counted and posted no notification.
  EXPECT_EQ(server.presence()->visiblePageCount(), 0u);
  EXPECT_TRUE(seen.empty());
  // A valid report still works afterwards, so the refused ones left no state behind.
  EXPECT_EQ(postPresence(server, presenceBody(1, true)), 200);
  EXPECT_EQ(seen, kPresenceForward);
}

TEST_F(PresenceTest, ReportsChangeNothingUnlessTheServerDrivesTheApplication) {
  Server server(options(false), window);
  ASSERT_TRUE(server.start());
  // Even 20 s of time and several reports produce no notification, and the state stays Background.
  run(server, {pageShows(1), timePasses(20), pageShows(2), pageHides(2)});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(uikit::UIApplication::shared()->applicationState(), uikit::UIApplicationState::Background);
}

TEST_F(PresenceTest, StoppingTheServerStopsDrivingTheApplication) {
  Server server(options(), window);
  ASSERT_TRUE(server.start());
  run(server, {pageShows(1), pageHides(1)});
  // After the stop, the grace timer that the hide started would have sent the application back,
  // but in 30 s nothing more is posted.
  server.stop();
  dispatch::advance(30);
  EXPECT_EQ(seen, kPresenceForward);
  EXPECT_EQ(server.presence(), nullptr);
}

// Pages 0 through 32, 33 in all, are reported visible 100 ms apart, so page 0 is the longest
// silent and is the one dropped.
TEST(PagePresence, KeepsAtMostThirtyTwoPagesDroppingTheLongestSilent) {
  std::chrono::nanoseconds now{0};
  // The clock lambda reads `now`, so time moves only when the loop adds to it.
  auto presence = PagePresence::create(nullptr, {}, [&now] { return now; });
  for (int page = 0; page <= 32; ++page) {
    ASSERT_TRUE(presence->report(presencePageID(page), true));
    now += std::chrono::milliseconds(100);
  }
  EXPECT_EQ(presence->visiblePageCount(), 32u);
  // Page 0 was dropped: a request of it does not bring it back.
  presence->noteRequest(presencePageID(0));
  // Hiding pages 1 through 32 leaves no visible page, which shows that the request of page 0 did
  // not bring it back.
  for (int page = 1; page <= 32; ++page) ASSERT_TRUE(presence->report(presencePageID(page), false));
  EXPECT_EQ(presence->visiblePageCount(), 0u);
  presence->stop();
}

TEST(PagePresence, SettingsOutsideTheirBoundsTakeTheirDefaults) {
  struct Case {
    double lease, grace, boundedLease, boundedGrace;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Lease 4 and 3600 are kept, while 3.9 and 3601 become 10. Grace 0 and 60 are kept, while -0.1
  // and 61 become 1. NaN takes both defaults.
  for (const auto& c : std::vector<Case>{{10, 1, 10, 1},
                                        {4, 0, 4, 0},
                                        {3600, 60, 3600, 60},
                                        {3.9, -0.1, 10, 1},
                                        {3601, 61, 10, 1},
                                        {nan, nan, 10, 1}}) {
    const auto bounded = PresenceSettings{c.lease, c.grace}.bounded();
    EXPECT_EQ(bounded.lease, c.boundedLease) << c.lease;
    EXPECT_EQ(bounded.grace, c.boundedGrace) << c.grace;
  }
}

}  // namespace
}  // namespace web
