#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZIVScreenViewReporting.h"
#include "analytics/reporters/ZIVScreen.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

namespace uikit {
class UIViewController;
}

namespace analytics {

// An observer of the controllers' appearances (a performance library's screen traces).
// Main thread.
class ZIVScreenPerformanceDelegate {
 public:
  virtual ~ZIVScreenPerformanceDelegate() = default;
  virtual void viewControllerDidAppear(uikit::UIViewController& controller, bool trackedByAnalytics) = 0;
  virtual void viewControllerDidDisappear(uikit::UIViewController& controller) = 0;
};

// The screen-view reporter ("VURUScreenViewReporter"): knows which screen the user looks
// at and logs "_vs" each time it changes, gives every other event the screen's "_sn",
// "_sc" and "_si", and is the source of truth for whether the app is active.
//
// Screens come from the tracked view controller (setCurrentViewController), from the app
// naming them (setScreenName), and from the app's own "screen_view" events
// (trackScreenWithParameters). Before the first activation screens are reported as at
// launch; after it only while the app is active, and a screen missed while inactive is
// reported at the next activation.
//
// It hands the app's activation and resignation, and every screen change while the app
// is active, to the engine's session reporter and to the shared ad exposure reporter.
//
// The serial queue "ZIVScreenViewReporter" guards the screens and the tracked controller:
// screen changes, their "_vs" and the calls into the two reporters for a change happen on
// it (the ad exposure reporter's cut waits on its own queue from here, which never waits
// on this one). screenParameters and getScreenName read a copy kept under a mutex and never
// wait on the queue, so an event logged while a screen changes cannot deadlock. The
// activity flags are set on the main thread and read anywhere. Handled through
// std::shared_ptr.
class ZIVScreenViewReporter : public ZIVScreenViewReporting,
                              public std::enable_shared_from_this<ZIVScreenViewReporter> {
 public:
  static constexpr const char* kClassName = "VURUScreenViewReporter";
  static constexpr const char* kQueueLabel = "ZIVScreenViewReporter";
  // The key of a controller's screen among its associated objects.
  static constexpr const char* kScreenKey = "zivScreen";

  // A reporter observing the activity notifications from now on.
  static std::shared_ptr<ZIVScreenViewReporter> create();
  ~ZIVScreenViewReporter() override;

  // --- ZIVScreenViewReporting.
  // The app's "screen_view" (its "screen_name"/"screen_class" name the screen, the rest
  // goes with "_vs", origin "app", at `timestamp`). 3/kZIVCannotLogScreenView while inactive after having
  // been active; 3/kZIVReceivedInvalidNameScreen or 3/kZIVReceivedInvalidClassScreen for an invalid name or class.
  void trackScreenWithParameters(const ZIVObjectParameters& parameters, double timestamp) override;
  // Names the screen of the top controller of the key window's stack. Main thread.
  // 3/kZIVIgnoringCallSetScreenNameScreenClass with automatic reporting off; 3/kZIVScreenNameInvalid, 3/kZIVScreenClassInvalid for invalid values; 3/kZIVScreenSetBeforeViewAppeared
  // before any controller appeared; 7/kZIVIgnoringDuplicateScreenName for the current name and class again.
  void setScreenName(const std::optional<std::string>& screenName,
                     const std::optional<std::string>& screenClass) override;
  std::optional<ZIVObjectParameters> screenParameters() override;
  void collectionDidEnable() override;
  bool isAppActive() override { return isAppActive_.load(); }

  // Names `controller`'s screen for when it is tracked next; the current screen does not
  // change. Main thread. 3/kZIVScreenCallReportingDisabled, 3/kZIVScreenCallInvalidName, 3/kZIVScreenCallInvalidClass refused; 7/kZIVIgnoringDuplicateScreenNameScreen for its screen again.
  void setScreenName(const std::optional<std::string>& screenName, const std::optional<std::string>& screenClass,
                     const std::shared_ptr<uikit::UIViewController>& controller) override;
  // Makes `controller`'s screen the current one (a new screen of its default class the
  // first time), and logs "_vs" when that changes the screen and automatic reporting is
  // on. Only while an enabled engine exists. Main thread.
  void setCurrentViewController(const std::shared_ptr<uikit::UIViewController>& controller);
  // The current screen's name and class.
  std::pair<std::optional<std::string>, std::optional<std::string>> getScreenName() override;

  bool appHasBeenInitialized() const { return appHasBeenInitialized_.load(); }
  void handleApplicationDidBecomeActive();
  void handleApplicationWillResignActive();

  // --- View-controller tracking (ZIVViewControllerTracking.h). Main thread.
  // Updates the key window's stack with `controller` and tracks its top visible controller.
  void viewControllerDidAppear(uikit::UIViewController& controller);
  void viewControllerDidDisappear(uikit::UIViewController& controller);
  // Another window became key: its stack's top visible controller is tracked.
  void handleWindowDidResign();
  // Hands every completed appearance and disappearance of the process's controllers to
  // this reporter (held weakly) from now on, replacing the appearance observer before.
  void observeAppearances();
  // Held weakly; a second one while one is alive is refused (3/kZIVTriedOverrideScreenReporter).
  void setPerformanceDelegate(const std::shared_ptr<ZIVScreenPerformanceDelegate>& delegate);
  // The screen attached to `controller`; nullptr when none (a value of another type is
  // logged, 4/kZIVScreenReporterUnknownObject, and removed). Main thread or the reporter's queue.
  static std::shared_ptr<ZIVScreen> attachedScreen(uikit::UIViewController& controller);

  // Waits for the blocks queued on the reporter's queue so far (tests).
  void waitForQueue();

 private:
  ZIVScreenViewReporter();
  // The next instance ID (wrapping as unsigned).
  int64_t incrementScreenInstanceID() { return static_cast<int64_t>(++currentScreenInstanceID_); }
  // Runs `block` on the queue, inline when already on it.
  void onQueue(const std::function<void()>& block);
  // On the queue.
  void postScreenDidChange(const std::shared_ptr<ZIVScreen>& previous, const std::shared_ptr<ZIVScreen>& next);
  // Logs "_vs" for the change; `automaticReporting` is the Info.plist switch as the caller
  // read it for this change (off: marked "_mst"), so one change reads it once.
  void logViewScreenEvent(const std::shared_ptr<ZIVScreen>& previous, const std::shared_ptr<ZIVScreen>& next,
                          const ZIVObjectParameters& parameters, bool automaticReporting);
  // Makes `screen` current and reports the change (on the queue).
  void changeToScreenLocked(std::shared_ptr<ZIVScreen> screen);
  // Sets the current screen and its snapshot (on the queue).
  void setCurrentScreenLocked(std::shared_ptr<ZIVScreen> screen);
  std::optional<ZIVScreen> snapshot();

  std::shared_ptr<dispatch::Queue> queue_;
  std::atomic<bool> isAppActive_{false};
  std::atomic<bool> appHasBeenInitialized_{false};
  std::atomic<uint64_t> currentScreenInstanceID_;
  // Guarded by the queue.
  std::weak_ptr<uikit::UIViewController> currentViewController_;
  std::shared_ptr<ZIVScreen> currentScreen_;
  std::shared_ptr<ZIVScreen> previousScreen_;
  // A copy of the current screen for the readers that must not wait on the queue (an
  // event logged from the queue, or from a queue the reporter itself waits on).
  std::mutex mutex_;
  // Screens are never changed once made, so the current one is shared, not copied.
  std::shared_ptr<const ZIVScreen> snapshot_;  // under mutex_
  std::optional<ZIVObjectParameters> snapshotParameters_;  // the snapshot's "_si"/"_sc"/"_sn", once asked for; under mutex_
  std::weak_ptr<ZIVScreenPerformanceDelegate> performanceDelegate_;  // main thread
  std::vector<foundation::NotificationCenter::ObserverToken> observers_;
};

}  // namespace analytics
