#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSUserActivity.h"

namespace uikit {

class UITextInput;
class UIWindow;

// The names of the life-cycle notifications UIApplication posts on the default
// notification center, on the main thread, each after the delegate's matching method.
// Launching carries the launch options as user info.
inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
// The launch option holding the address the app was opened with.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
// The launch notification's entry for the activity the app was launched to continue: a
// std::map<std::string, std::any> holding the activity's type (std::string) and the
// NSUserActivity itself.
inline constexpr const char* UIApplicationLaunchOptionsUserActivityDictionaryKey =
    "UIApplicationLaunchOptionsUserActivityDictionaryKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityTypeKey =
    "UIApplicationLaunchOptionsUserActivityTypeKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityKey = "UIApplicationLaunchOptionsUserActivityKey";

// A background task: work the app asks to finish before it is suspended (here: before the
// program exits). UIBackgroundTaskInvalid (0) is no task.
using UIBackgroundTaskIdentifier = unsigned long;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// Whether the app is in front of the user (Active) or not (Background).
enum class UIApplicationState { Active, Inactive, Background };

// The pointing device the user works the screens with, as the page reports it: a touch
// screen first (Coarse: phones and tablets, which have cameras a file input can open) or a
// mouse or touchpad (Fine). Unknown until the page says.
enum class UIPointerKind { Unknown, Fine, Coarse };

// The application's life-cycle callbacks. Every method has the platform's default.
class UIApplicationDelegate {
 public:
  using LaunchOptions = std::map<std::string, std::string>;
  using OpenURLOptions = std::map<std::string, std::string>;
  // Receives the objects that continue an activity; this platform has none to restore.
  using RestorationHandler = std::function<void()>;
  virtual ~UIApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(const LaunchOptions& options) {
    (void)options;
    return true;
  }
  virtual void applicationWillResignActive() {}
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationWillTerminate() {}
  // Whether this delegate handles links given to it through openURL. A delegate that does
  // answers true; callers that must know whether a link was taken ask this first.
  virtual bool respondsToOpenURL() const { return false; }
  // The app is asked to open `url`; answers whether it did.
  virtual bool openURL(const std::string& url, const OpenURLOptions& options) {
    (void)url;
    (void)options;
    return false;
  }
  // The app is asked to continue `activity`; answers whether it did.
  virtual bool continueUserActivity(const NSUserActivity& activity, const RestorationHandler& restorationHandler) {
    (void)activity;
    (void)restorationHandler;
    return false;
  }
  // Events of a background transfer session arrived; `completion` is to be called once
  // they are handled.
  virtual void handleEventsForBackgroundURLSession(const std::string& identifier,
                                                   const std::function<void()>& completion) {
    (void)identifier;
    (void)completion;
  }
};

// The running application (the platform's shared UIApplication): its delegate, key window,
// first responder, the addresses it opened, and the end-of-event step.
//
// One user event runs as: the event's own handling -> the pending-changes hook (the app
// plugs in the store's processPendingChanges, so fetched-results reports arrive while
// flags set during the event still hold) -> the main queue's blocks (blocks the event
// queued, such as a deferred flag reset, run last). finishEvent() runs the last two steps;
// the driver calls it after each action, so tests and the browser share the order.
//
// Main thread only, except the background tasks.
class UIApplication {
 public:
  UIApplication() = default;
  UIApplication(const UIApplication&) = delete;
  UIApplication& operator=(const UIApplication&) = delete;

  // The application. Made on first use; setShared installs another (tests install a fresh
  // one per test so no state leaks between them).
  static std::shared_ptr<UIApplication> shared();
  static void setShared(std::shared_ptr<UIApplication> application);

  // The delegate is held strongly: the application keeps it for its life.
  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  // --- Delegate interceptors ------------------------------------------------------------
  // Objects that see the open-URL, user-activity and background-session callbacks before
  // the delegate does (libraries that learn of links without the app's help). Process-wide,
  // kept for the process, called in registration order; their answers are ignored: the
  // delegate's answer is the answer. Thread-safe.
  static void registerDelegateInterceptor(std::shared_ptr<UIApplicationDelegate> interceptor);
  static std::vector<std::shared_ptr<UIApplicationDelegate>> delegateInterceptors();
  // Forgets every interceptor (tests).
  static void removeAllDelegateInterceptors();

  // --- Life cycle ------------------------------------------------------------------------
  // Sends didFinishLaunchingWithOptions, then (when it answered true) deliverOpenURL for a
  // UIApplicationLaunchOptionsURLKey option, then deliverUserActivity for `launchActivity`,
  // then applicationDidBecomeActive, or, when not `startsActive` (an app launched in the
  // background), applicationDidEnterBackground. Answers the delegate's answer (true without
  // a delegate). Each step's notification is posted after the delegate's method, also
  // without a delegate; the did-finish-launching notification carries the options and,
  // under UIApplicationLaunchOptionsUserActivityDictionaryKey, the launch activity, so
  // observers learn of both links before they are delivered.
  [[nodiscard]] bool launch(const UIApplicationDelegate::LaunchOptions& options = {}, bool startsActive = true) {
    return launch(options, std::nullopt, startsActive);
  }
  [[nodiscard]] bool launch(const UIApplicationDelegate::LaunchOptions& options,
                            const std::optional<NSUserActivity>& launchActivity, bool startsActive = true);
  // True while launch delivers the launch URL and the launch activity (main thread), so
  // that interceptors that learn of launch links from the notification count them once.
  bool isDeliveringLaunchOptions() const { return deliveringLaunchOptions_; }
  // Resign-active then background; foreground then become-active; terminate.
  void enterBackground();
  void enterForeground();
  void terminate();
  // Active from a launch in front and from enterForeground, Background from a launch in
  // the background and from enterBackground; Inactive before the launch.
  UIApplicationState applicationState() const { return applicationState_; }

  // --- Background tasks --------------------------------------------------------------------
  // Thread-safe. The shutdown keeps the program running while a task is held, up to its
  // limit, then expires those left.
  //
  // Holds a task named `name` and answers its identifier (counting up from 1 in the
  // process). `expirationHandler` (may be empty) runs if the task is still held when the
  // time runs out; it should end the task.
  UIBackgroundTaskIdentifier beginBackgroundTask(const std::string& name, std::function<void()> expirationHandler);
  // Ends a held task; an unknown or already ended identifier does nothing.
  void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
  bool hasBackgroundTasks() const;
  // Queues the expiration handler of every task held now on the main queue (each at most
  // once); the tasks stay held until their handlers end them.
  void expireBackgroundTasks();
  // Called (on the ending thread) each time the last held task ends; empty for none.
  void setBackgroundTasksEndedHandler(std::function<void()> handler);

  // --- Incoming links and events ----------------------------------------------------------
  // The system hands the app an address, an activity to continue, or background-session
  // events: the interceptors see it first, then the delegate, whose answer is the answer
  // (false without a delegate).
  [[nodiscard]] bool deliverOpenURL(const std::string& url, const UIApplicationDelegate::OpenURLOptions& options = {});
  [[nodiscard]] bool deliverUserActivity(const NSUserActivity& activity,
                                         const UIApplicationDelegate::RestorationHandler& restorationHandler = {});
  void deliverBackgroundURLSessionEvents(const std::string& identifier, const std::function<void()>& completion);

  // --- Windows -------------------------------------------------------------------------
  // The window last made key (UIWindow::makeKeyAndVisible), or nullptr.
  std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
  void setKeyWindow(const std::shared_ptr<UIWindow>& window) { keyWindow_ = window; }
  // Every window made key and visible that still exists, in the order they were first made key.
  std::vector<std::shared_ptr<UIWindow>> windows() const;
  void addWindow(const std::shared_ptr<UIWindow>& window);

  // --- First responder ------------------------------------------------------------------
  // The text field or text view being edited, or nullptr. Set by UITextInput's
  // become/resign calls.
  std::shared_ptr<UITextInput> firstResponder() const { return firstResponder_.lock(); }
  void setFirstResponder(const std::shared_ptr<UITextInput>& input) { firstResponder_ = input; }

  // --- Opening addresses ------------------------------------------------------------------
  // Opens `url` when it is an http or https address: appends it to openedURLs(), hands it
  // to the URL opener (the renderer opens it in a new tab), and answers true to
  // `completion` on the main queue. Any other address is refused: completion gets false.
  void openURL(const std::string& url, const std::map<std::string, std::string>& options = {},
               std::function<void(bool)> completion = {});
  static bool canOpenURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  void setURLOpener(std::function<void(const std::string&)> opener) { urlOpener_ = std::move(opener); }

  // --- The device ---------------------------------------------------------------------------
  // The pointer kind the page last reported (see Driver::setPointerKind).
  UIPointerKind pointerKind() const { return pointerKind_; }
  void setPointerKind(UIPointerKind kind) { pointerKind_ = kind; }

  // --- Events -------------------------------------------------------------------------------
  // The step between an event and the main queue's blocks; empty for none.
  void setPendingChangesHook(std::function<void()> hook) { pendingChangesHook_ = std::move(hook); }
  // Runs the pending-changes hook, then drains the main queue.
  void finishEvent();

  // --- Transitions (used by the controllers) ---------------------------------------------
  // Non-zero while a push, pop, presentation or dismissal runs its callbacks; a second
  // one asked for meanwhile is refused, as on the platform.
  int transitionDepth = 0;

 private:
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::weak_ptr<UIWindow> keyWindow_;
  std::vector<std::weak_ptr<UIWindow>> windows_;
  UIApplicationState applicationState_ = UIApplicationState::Inactive;
  std::weak_ptr<UITextInput> firstResponder_;
  std::vector<std::string> openedURLs_;
  std::function<void(const std::string&)> urlOpener_;
  std::function<void()> pendingChangesHook_;
  UIPointerKind pointerKind_ = UIPointerKind::Unknown;
  bool deliveringLaunchOptions_ = false;

  struct BackgroundTask {
    std::string name;
    std::function<void()> expirationHandler;
  };
  mutable std::mutex tasksMutex_;
  std::map<UIBackgroundTaskIdentifier, BackgroundTask> backgroundTasks_;
  std::function<void()> backgroundTasksEnded_;
};

// Writes "uikit: <message>" to the console's standard error: the platform's warnings for
// misuse it tolerates (presenting on a controller that already presents, popping during
// a transition).
void logWarning(const std::string& message);

}  // namespace uikit
