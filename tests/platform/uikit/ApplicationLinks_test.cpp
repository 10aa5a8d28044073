/*
 * Checks the order in which the shared UIApplication reaches its delegate, the registered delegate
 * interceptors and the default notification center. It covers launch, link delivery and life-cycle
 * changes. RecordingDelegate and the fixture's notification observers append to one shared log, so
 * one expected vector fixes the interleaving of delegate calls and posted notifications.
 * Interceptors are registered through static calls, so the fixture removes them both before and
 * after each test. The tests cover a launch URL, a launch user activity, answers with and without
 * a delegate, and the background, foreground and terminate transitions.
 */
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit {
namespace {

// Writes every callback it receives into a shared log as "<name>.<callback>".
class RecordingDelegate : public UIApplicationDelegate {
 public:
  // answer is what both link callbacks return, so a test chooses whether this delegate claims a
  // link.
  RecordingDelegate(std::string name, std::shared_ptr<std::vector<std::string>> log, bool answer)
      : name_(std::move(name)), log_(std::move(log)), answer_(answer) {}
  bool didFinishLaunchingWithOptions(const LaunchOptions&) override {
    log_->push_back(name_ + ".didFinishLaunching");
    // Launch always reports success, so a failed launch in a test comes from the application
    // itself.
    return true;
  }
  void applicationWillResignActive() override { log_->push_back(name_ + ".willResignActive"); }
  void applicationDidEnterBackground() override { log_->push_back(name_ + ".didEnterBackground"); }
  void applicationWillEnterForeground() override { log_->push_back(name_ + ".willEnterForeground"); }
  void applicationDidBecomeActive() override { log_->push_back(name_ + ".didBecomeActive"); }
  void applicationWillTerminate() override { log_->push_back(name_ + ".willTerminate"); }
  bool openURL(const std::string& url, const OpenURLOptions&) override {
    log_->push_back(name_ + ".openURL " + url);
    return answer_;
  }
  bool continueUserActivity(const NSUserActivity& activity, const RestorationHandler&) override {
    // A missing webpageURL is logged as -, so its absence is visible in the log.
    log_->push_back(name_ + ".continue " + activity.activityType + " " + activity.webpageURL.value_or("-"));
    return answer_;
  }
  void handleEventsForBackgroundURLSession(const std::string& identifier, const std::function<void()>&) override {
    log_->push_back(name_ + ".background " + identifier);
  }

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
  bool answer_;
};

class ApplicationLinksTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    UIApplication::removeAllDelegateInterceptors();
    // Every life-cycle notification is observed. Each log entry is "posted" plus the name, with
    // the launch URL appended when userInfo carries one.
    for (const char* name : {UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification,
                             UIApplicationWillResignActiveNotification, UIApplicationWillEnterForegroundNotification,
                             UIApplicationDidEnterBackgroundNotification, UIApplicationWillTerminateNotification}) {
      tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const foundation::Notification& note) {
            std::string entry = "posted " + note.name;
            if (auto url = note.userInfo.find(UIApplicationLaunchOptionsURLKey); url != note.userInfo.end()) {
              // any_cast to std::string throws if the URL was stored as another type, which fails
              // the test.
              entry += " " + std::any_cast<std::string>(url->second);
            }
            log_->push_back(entry);
          }));
    }
  }
  void TearDown() override {
    tokens_.clear();
    UIApplication::removeAllDelegateInterceptors();
    UIKitTest::TearDown();
  }

  // Held by shared pointer so delegates created in a test can write into it without referring to
  // the fixture.
  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
  std::vector<foundation::NotificationCenter::ObserverToken> tokens_;
};

TEST_F(ApplicationLinksTest, ALaunchURLReachesTheInterceptorThenTheDelegateBeforeBecomingActive) {
  auto app = UIApplication::shared();
  app->setDelegate(std::make_shared<RecordingDelegate>("app", log_, true));
  UIApplication::registerDelegateInterceptor(std::make_shared<RecordingDelegate>("interceptor", log_, false));
  // The URL goes out after didFinishLaunching and its notification: interceptors first, the
  // delegate second, then the app becomes active. The interceptor's NO does not keep the delegate
  // from being asked.
  ASSERT_TRUE(app->launch({{UIApplicationLaunchOptionsURLKey, "tallify://trip/1"}}));
  EXPECT_EQ(*log_, (std::vector<std::string>{
                       "app.didFinishLaunching",
                       "posted UIApplicationDidFinishLaunchingNotification tallify://trip/1",
                       "interceptor.openURL tallify://trip/1",
                       "app.openURL tallify://trip/1",
                       "app.didBecomeActive",
                       "posted UIApplicationDidBecomeActiveNotification",
                   }));
}

// Tells, for each link it sees, whether the application was delivering its launch options.
class LaunchDeliveryWatcher : public UIApplicationDelegate {
 public:
  // Both link callbacks record the flag at the moment they run and answer NO, so they never decide
  // the result.
  bool openURL(const std::string&, const OpenURLOptions&) override { return note(); }
  bool continueUserActivity(const NSUserActivity&, const RestorationHandler&) override { return note(); }
  std::vector<bool> seen;

 private:
  bool note() {
    seen.push_back(UIApplication::shared()->isDeliveringLaunchOptions());
    return false;
  }
};

TEST_F(ApplicationLinksTest, TheLaunchActivityTravelsWithTheLaunchAndIsDeliveredAfterTheURL) {
  auto app = UIApplication::shared();
  app->setDelegate(std::make_shared<RecordingDelegate>("app", log_, true));
  UIApplication::registerDelegateInterceptor(std::make_shared<RecordingDelegate>("interceptor", log_, false));
  auto watcher = std::make_shared<LaunchDeliveryWatcher>();
  UIApplication::registerDelegateInterceptor(watcher);
  std::string carriedType;
  std::optional<NSUserActivity> carried;
  // Unpacks the user-activity dictionary from the launch notification; the type string and the
  // activity sit under separate keys inside it.
  tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
      UIApplicationDidFinishLaunchingNotification, nullptr, [&](const foundation::Notification& note) {
        auto found = note.userInfo.find(UIApplicationLaunchOptionsUserActivityDictionaryKey);
        if (found == note.userInfo.end()) return;
        // Cast by reference so the map is not copied; a different stored type would throw.
        const auto& entry = std::any_cast<const std::map<std::string, std::any>&>(found->second);
        carriedType = std::any_cast<std::string>(entry.at(UIApplicationLaunchOptionsUserActivityTypeKey));
        carried = std::any_cast<NSUserActivity>(entry.at(UIApplicationLaunchOptionsUserActivityKey));
      }));

  // The activity passed beside the options travels in the launch notification and is delivered
  // after the URL.
  ASSERT_TRUE(app->launch({{UIApplicationLaunchOptionsURLKey, "tallify://trip/1"}},
                          NSUserActivity{NSUserActivityTypeBrowsingWeb, "https://tallify.app/t/1"}));
  EXPECT_EQ(*log_, (std::vector<std::string>{
                       "app.didFinishLaunching",
                       "posted UIApplicationDidFinishLaunchingNotification tallify://trip/1",
                       "interceptor.openURL tallify://trip/1",
                       "app.openURL tallify://trip/1",
                       "interceptor.continue NSUserActivityTypeBrowsingWeb https://tallify.app/t/1",
                       "app.continue NSUserActivityTypeBrowsingWeb https://tallify.app/t/1",
                       "app.didBecomeActive",
                       "posted UIApplicationDidBecomeActiveNotification",
                   }));
  EXPECT_EQ(carriedType, NSUserActivityTypeBrowsingWeb);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->webpageURL, "https://tallify.app/t/1");
  // Only the launch's own deliveries count as delivering the launch options.
  EXPECT_FALSE(app->isDeliveringLaunchOptions());
  (void)app->deliverOpenURL("tallify://later");
  // The URL and the activity, both delivered by the launch, saw the flag set; the later
  // deliverOpenURL saw it cleared.
  EXPECT_EQ(watcher->seen, (std::vector<bool>{true, true, false}));
}

TEST_F(ApplicationLinksTest, TheDelegatesAnswerIsTheAnswer) {
  auto app = UIApplication::shared();
  UIApplication::registerDelegateInterceptor(std::make_shared<RecordingDelegate>("interceptor", log_, true));
  NSUserActivity activity{NSUserActivityTypeBrowsingWeb, "https://example.org/x"};
  // No delegate: the interceptors still see everything, the answer is NO.
  EXPECT_FALSE(app->deliverOpenURL("tallify://a"));
  EXPECT_FALSE(app->deliverUserActivity(activity));
  app->setDelegate(std::make_shared<RecordingDelegate>("app", log_, false));
  // The interceptor answers YES here, yet the result is the delegate's NO: interceptors are called
  // but do not decide the answer.
  EXPECT_FALSE(app->deliverOpenURL("tallify://b"));
  app->setDelegate(std::make_shared<RecordingDelegate>("app", log_, true));
  EXPECT_TRUE(app->deliverUserActivity(activity));
  // Background session events also reach interceptors first, then the delegate, with the
  // identifier unchanged.
  app->deliverBackgroundURLSessionEvents("session-1", [] {});
  EXPECT_EQ(*log_, (std::vector<std::string>{
                       "interceptor.openURL tallify://a",
                       "interceptor.continue NSUserActivityTypeBrowsingWeb https://example.org/x",
                       "interceptor.openURL tallify://b",
                       "app.openURL tallify://b",
                       "interceptor.continue NSUserActivityTypeBrowsingWeb https://example.org/x",
                       "app.continue NSUserActivityTypeBrowsingWeb https://example.org/x",
                       "interceptor.background session-1",
                       "app.background session-1",
                   }));
}

TEST_F(ApplicationLinksTest, LifeCycleNotificationsFollowTheDelegatesMethods) {
  auto app = UIApplication::shared();
  app->setDelegate(std::make_shared<RecordingDelegate>("app", log_, true));
  // enterBackground resigns active before entering the background, and each delegate call precedes
  // its notification.
  app->enterBackground();
  // enterForeground also makes the app active again, giving two delegate calls and two
  // notifications.
  app->enterForeground();
  app->terminate();
  EXPECT_EQ(*log_, (std::vector<std::string>{
                       "app.willResignActive",
                       "posted UIApplicationWillResignActiveNotification",
                       "app.didEnterBackground",
                       "posted UIApplicationDidEnterBackgroundNotification",
                       "app.willEnterForeground",
                       "posted UIApplicationWillEnterForegroundNotification",
                       "app.didBecomeActive",
                       "posted UIApplicationDidBecomeActiveNotification",
                       "app.willTerminate",
                       "posted UIApplicationWillTerminateNotification",
                   }));
  // Without a delegate the notifications still come.
  log_->clear();
  app->setDelegate(nullptr);
  // An empty launch posts the launch notification with no URL suffix; with no delegate, only
  // notifications reach the log.
  ASSERT_TRUE(app->launch({}));
  EXPECT_EQ(*log_, (std::vector<std::string>{"posted UIApplicationDidFinishLaunchingNotification",
                                             "posted UIApplicationDidBecomeActiveNotification"}));
}

}  // namespace
}  // namespace uikit
