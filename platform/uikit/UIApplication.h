#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uikit {

class UITextField;
class UIWindow;

// The application's life-cycle callbacks. Every method has the platform's default.
class UIApplicationDelegate {
 public:
  using LaunchOptions = std::map<std::string, std::string>;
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
// Main thread only.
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

  // --- Life cycle ------------------------------------------------------------------------
  // Sends didFinishLaunchingWithOptions, then applicationDidBecomeActive when it answered
  // true. Answers the delegate's answer (true without a delegate).
  [[nodiscard]] bool launch(const UIApplicationDelegate::LaunchOptions& options = {});
  // Resign-active then background; foreground then become-active; terminate.
  void enterBackground();
  void enterForeground();
  void terminate();

  // --- Windows -------------------------------------------------------------------------
  // The window last made key (UIWindow::makeKeyAndVisible), or nullptr.
  std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
  void setKeyWindow(const std::shared_ptr<UIWindow>& window) { keyWindow_ = window; }

  // --- First responder ------------------------------------------------------------------
  // The text field being edited, or nullptr. Set by UITextField's become/resign calls.
  std::shared_ptr<UITextField> firstResponder() const { return firstResponder_.lock(); }
  void setFirstResponder(const std::shared_ptr<UITextField>& field) { firstResponder_ = field; }

  // --- Opening addresses ------------------------------------------------------------------
  // Opens `url` when it is an http or https address: appends it to openedURLs(), hands it
  // to the URL opener (the renderer opens it in a new tab), and answers true to
  // `completion` on the main queue. Any other address is refused: completion gets false.
  void openURL(const std::string& url, const std::map<std::string, std::string>& options = {},
               std::function<void(bool)> completion = {});
  static bool canOpenURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  void setURLOpener(std::function<void(const std::string&)> opener) { urlOpener_ = std::move(opener); }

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
  std::weak_ptr<UITextField> firstResponder_;
  std::vector<std::string> openedURLs_;
  std::function<void(const std::string&)> urlOpener_;
  std::function<void()> pendingChangesHook_;
};

// Writes "uikit: <message>" to the console's standard error: the platform's warnings for
// misuse it tolerates (presenting on a controller that already presents, popping during
// a transition).
void logWarning(const std::string& message);

}  // namespace uikit
