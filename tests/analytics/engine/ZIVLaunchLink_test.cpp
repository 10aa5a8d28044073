#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVDeepLinkStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "tests/analytics/engine/InstallTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::InstallTest;
using testing::StoredEvent;

constexpr const char* kLaunchCustomLink = "tallify://trip/1?utm_source=news&utm_medium=mail&utm_campaign=spring";
constexpr const char* kLaunchWebLink = "https://tallify.app/t/1?utm_source=web&utm_medium=page";

// The app's delegate: runs `onLaunch` while launching, handles every link and counts them.
class LinkCountingAppDelegate : public uikit::UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(const LaunchOptions&) override {
    if (onLaunch) onLaunch();
    return true;
  }
  bool openURL(const std::string&, const OpenURLOptions&) override {
    ++opened;
    return true;
  }
  bool continueUserActivity(const uikit::NSUserActivity&, const RestorationHandler&) override {
    ++continued;
    return true;
  }
  std::function<void()> onLaunch;
  int opened = 0;
  int continued = 0;
};

// The program's launch, in memory: a fresh application whose launch notification reaches
// the engine's launch handler, as loading the library arranges.
class LaunchLinkTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    application = std::make_shared<uikit::UIApplication>();
    uikit::UIApplication::setShared(application);
    application->setDelegate(delegate);
    launchObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        uikit::UIApplicationDidFinishLaunchingNotification, nullptr, &ZIVMeasurement::handleAppDidFinishLaunching);
  }
  void TearDown() override {
    launchObserver_.remove();
    dispatch::runUntilIdle();
    uikit::UIApplication::setShared(nullptr);
    InstallTest::TearDown();
  }

  // What the host's configuration does when the app starts the library: the front starts
  // and makes the engine on its own queue, and asks for the interceptor, which is
  // registered later on the main queue. Nothing settles here.
  void startLibrary() {
    hostframework::RAVOptions host;
    host.vorareAppID = kAppID;
    hostframework::RAVApp::configureWithOptions(host);
    ZIVAnalytics::setLoadTimestamp(now());
    ZIVAnalytics::startWithAppID(kAppID, "fa", {});
    ZIVAnalytics::createAppDelegateProxy();
  }
  void settle() {
    dispatch::runUntilIdle();
    engine = ZIVMeasurement::currentInstance();
  }
  std::vector<StoredEvent> campaignEvents() {
    std::vector<StoredEvent> events;
    for (auto& event : stored()) {
      if (event.name() == "_cmp" || event.name() == "_cmpx") events.push_back(std::move(event));
    }
    return events;
  }

  std::shared_ptr<uikit::UIApplication> application;
  std::shared_ptr<LinkCountingAppDelegate> delegate = std::make_shared<LinkCountingAppDelegate>();

 private:
  foundation::NotificationCenter::ObserverToken launchObserver_;
};

// When the library starts relative to the launch's notification.
enum class LibraryStart { DuringLaunch, SetUpBeforeLaunch, CollectionOffAtLaunch };

struct LaunchLinkCase {
  const char* what;
  std::optional<std::string> url;                    // the launch URL option
  std::optional<uikit::NSUserActivity> activity;     // the launch activity
  bool laterStart;                                   // an earlier run already reported the first open
  LibraryStart start;
  std::string source;                                // of the one campaign event
};

class LaunchLinkOnceTest : public LaunchLinkTest, public ::testing::WithParamInterface<LaunchLinkCase> {};

TEST_P(LaunchLinkOnceTest, ALaunchLinkIsReportedExactlyOnce) {
  const auto& row = GetParam();
  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  if (row.laterStart) {
    startApp();
    dispatch::runUntilIdle();
    engine.reset();
    resetProcessState();
  }
  switch (row.start) {
    case LibraryStart::DuringLaunch:
      delegate->onLaunch = [this] { startLibrary(); };
      break;
    case LibraryStart::SetUpBeforeLaunch:
      startLibrary();
      settle();
      ASSERT_EQ(uikit::UIApplication::delegateInterceptors().size(), 1u);
      break;
    case LibraryStart::CollectionOffAtLaunch:
      ZIVPersistedConfig::sharedInstance()->setMeasurementEnabledState(2);
      delegate->onLaunch = [this] { startLibrary(); };
      break;
  }
  uikit::UIApplicationDelegate::LaunchOptions options;
  if (row.url) options[uikit::UIApplicationLaunchOptionsURLKey] = *row.url;
  const double launchTime = now();
  ASSERT_TRUE(application->launch(options, row.activity));
  settle();
  ASSERT_TRUE(engine);

  if (row.start == LibraryStart::CollectionOffAtLaunch) {
    EXPECT_FALSE(engine->didInitializeComponents());
    EXPECT_TRUE(defaults.objectForKey(kZIVDeepLinkKey)) << "kept for the start that collects";
    ZEDEzodurure::setAnalyticsCollectionEnabled(true);
    settle();
  }
  auto events = campaignEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "_cmp");
  EXPECT_EQ(events[0].parameter("source"), row.source);
  EXPECT_EQ(events[0].parameter("_cc"), std::to_string(previousHourStartMillis(static_cast<int64_t>(launchTime * 1000))));
  // The launch of a first open gives its link the first open's click time, even when the
  // link is stored after the set-up has reported that first open.
  const bool firstOpen = !row.laterStart;
  const int64_t firstOpenMs = engine->persistedConfig()->firstOpenTimestampMilliseconds();
  EXPECT_EQ(events[0].parameter("click_timestamp"), firstOpen ? std::to_string(firstOpenMs - 1) : "(none)");
  EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkKey));
  EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkTimestampKey));
  EXPECT_EQ(delegate->opened, row.url ? 1 : 0);
  EXPECT_EQ(delegate->continued, row.activity ? 1 : 0);
  // Set up with its interceptor before the launch: the interceptor leaves the launch's
  // delivery alone and the launch handling reports the link. Otherwise which of the paths
  // reports it depends on the threads' timing; either way it is reported once.
  if (row.start == LibraryStart::SetUpBeforeLaunch) {
    EXPECT_EQ(messagesWithCode(kZIVLaunchLinkReportedLaunch), std::vector<std::string>{"Launch link is reported from the launch options"});
    EXPECT_EQ(messagesWithCode(kZIVLaunchLinkStoredAfterSet), std::vector<std::string>{"Launch link stored after the set-up. Reporting it now"});
  }

  // A link opened after the launch goes through the interceptor, once.
  ASSERT_TRUE(application->deliverOpenURL("tallify://trip/2?utm_source=later"));
  settle();
  events = campaignEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].parameter("source"), "later");
}

const uikit::NSUserActivity kLaunchWebActivity{uikit::NSUserActivityTypeBrowsingWeb, kLaunchWebLink};

INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchLinkOnceTest,
    ::testing::Values(
        LaunchLinkCase{"custom scheme at a first open", kLaunchCustomLink, {}, false, LibraryStart::DuringLaunch,
                       "news"},
        LaunchLinkCase{"web link at a first open", {}, kLaunchWebActivity, false, LibraryStart::DuringLaunch, "web"},
        LaunchLinkCase{"both: the activity wins", kLaunchCustomLink, kLaunchWebActivity, false,
                       LibraryStart::DuringLaunch, "web"},
        LaunchLinkCase{"a later start", kLaunchCustomLink, {}, true, LibraryStart::DuringLaunch, "news"},
        LaunchLinkCase{"custom scheme, set up before the launch", kLaunchCustomLink, {}, true,
                       LibraryStart::SetUpBeforeLaunch, "news"},
        LaunchLinkCase{"first open set up before the launch", kLaunchCustomLink, {}, false,
                       LibraryStart::SetUpBeforeLaunch, "news"},
        LaunchLinkCase{"web link, set up before the launch", {}, kLaunchWebActivity, true,
                       LibraryStart::SetUpBeforeLaunch, "web"},
        LaunchLinkCase{"collection off at launch", kLaunchCustomLink, {}, false, LibraryStart::CollectionOffAtLaunch,
                       "news"}),
    [](const ::testing::TestParamInfo<LaunchLinkCase>& info) { return "Row" + std::to_string(info.index); });

// What the launch notification keeps, before any engine exists.
TEST_F(LaunchLinkTest, TheLaunchNotificationKeepsOneLink) {
  struct NotificationCase {
    const char* what;
    std::optional<std::string> url;
    std::optional<uikit::NSUserActivity> activity;
    const char* osVersion;
    std::optional<std::string> stored;
  };
  const NotificationCase cases[] = {
      {"URL only", "tallify://a?utm_source=x", {}, "17.0", "tallify://a?utm_source=x"},
      {"browsing activity and URL", "tallify://a", uikit::NSUserActivity{uikit::NSUserActivityTypeBrowsingWeb, "https://t.app/b"},
       "17.0", "https://t.app/b"},
      {"another activity type", "tallify://a", uikit::NSUserActivity{"other", "https://t.app/b"}, "17.0", "tallify://a"},
      {"no web page", "tallify://a", uikit::NSUserActivity{uikit::NSUserActivityTypeBrowsingWeb, std::nullopt}, "17.0",
       "tallify://a"},
      {"OS 8.4", "tallify://a", uikit::NSUserActivity{uikit::NSUserActivityTypeBrowsingWeb, "https://t.app/b"}, "8.4",
       "tallify://a"},
      {"an activity alone", {}, uikit::NSUserActivity{uikit::NSUserActivityTypeBrowsingWeb, "https://t.app/b"}, "17.0",
       "https://t.app/b"},
      {"nothing", {}, {}, "17.0", std::nullopt},
      // The link and its time are one write: no time is left without its link.
      {"a link that cannot be stored", std::string("tallify://a?utm_source=\xFF"), {}, "17.0", std::nullopt},
  };
  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  for (const auto& row : cases) {
    writeAppEnvironment({{"OSVersion", PlistValue(row.osVersion)}});
    clearDeepLink(defaults);
    foundation::Notification notification{uikit::UIApplicationDidFinishLaunchingNotification, {}, {}};
    if (row.url) notification.userInfo[uikit::UIApplicationLaunchOptionsURLKey] = *row.url;
    if (row.activity) {
      notification.userInfo[uikit::UIApplicationLaunchOptionsUserActivityDictionaryKey] =
          std::map<std::string, std::any>{{uikit::UIApplicationLaunchOptionsUserActivityTypeKey, row.activity->activityType},
                                          {uikit::UIApplicationLaunchOptionsUserActivityKey, *row.activity}};
    }
    ZIVMeasurement::handleStoredURLAfterAppLaunchWithNotification(notification);
    auto stored = defaults.objectForKey(kZIVDeepLinkKey);
    if (!row.stored) {
      EXPECT_FALSE(stored) << row.what;
      EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkTimestampKey)) << row.what;
      continue;
    }
    ASSERT_TRUE(stored && stored->asString()) << row.what;
    EXPECT_EQ(*stored->asString(), *row.stored) << row.what;
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(kZIVDeepLinkTimestampKey), now()) << row.what;
  }
  EXPECT_TRUE(messagesWithCode(kZIVDeepLinkOnlySupported).empty()) << "before OS 9 the activity is not read at all";
}

}  // namespace
}  // namespace analytics
