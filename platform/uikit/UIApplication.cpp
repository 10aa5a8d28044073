/*
 * Implements the shared application: a lazily made, mutex-guarded instance; a process-wide
 * interceptor list that sees incoming links before the delegate; the launch, background and
 * foreground sequences, each delegate call followed by a notification on the default center;
 * opening of http and https addresses only; and a mutex-guarded table of background tasks whose
 * last end fires a handler. Delivery methods copy the interceptor list and the delegate pointer
 * before calling out, so callbacks may register interceptors or replace the delegate without
 * disturbing the call in progress.
 */
#include "platform/uikit/UIApplication.h"

#include <any>
#include <atomic>
#include <utility>
#include <mutex>

#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"

namespace uikit {
namespace {

// Function-local statics are built on first call, so any static initializer may use them
// regardless of file order.
std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<UIApplication>& sharedSlot() {
  static std::shared_ptr<UIApplication> application;
  return application;
}

std::mutex& interceptorMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::shared_ptr<UIApplicationDelegate>>& interceptorList() {
  static std::vector<std::shared_ptr<UIApplicationDelegate>> interceptors;
  return interceptors;
}

// Posts with no sender object; user info is empty unless given.
void postLifeCycle(const char* name, std::map<std::string, std::any> userInfo = {}) {
  foundation::NotificationCenter::defaultCenter().post(name, {}, std::move(userInfo));
}

}  // namespace

// A null interceptor is ignored; registering the same one twice makes it called twice per
// delivery.
void UIApplication::registerDelegateInterceptor(std::shared_ptr<UIApplicationDelegate> interceptor) {
  if (!interceptor) return;
  std::lock_guard lock(interceptorMutex());
  interceptorList().push_back(std::move(interceptor));
}

// Returns a copy, so the lock is released before callbacks run; an interceptor registering another
// mid-delivery neither deadlocks nor is called for that delivery.
std::vector<std::shared_ptr<UIApplicationDelegate>> UIApplication::delegateInterceptors() {
  std::lock_guard lock(interceptorMutex());
  return interceptorList();
}

void UIApplication::removeAllDelegateInterceptors() {
  std::lock_guard lock(interceptorMutex());
  interceptorList().clear();
}

bool UIApplication::deliverOpenURL(const std::string& url, const UIApplicationDelegate::OpenURLOptions& options) {
  // Interceptor answers are discarded; only the delegate's answer is returned.
  for (const auto& interceptor : delegateInterceptors()) (void)interceptor->openURL(url, options);
  // The local copy keeps the delegate alive during its own call even if it installs a new
  // delegate.
  auto delegate = delegate_;
  return delegate ? delegate->openURL(url, options) : false;
}

bool UIApplication::deliverUserActivity(const NSUserActivity& activity,
                                        const UIApplicationDelegate::RestorationHandler& restorationHandler) {
  for (const auto& interceptor : delegateInterceptors()) {
    (void)interceptor->continueUserActivity(activity, restorationHandler);
  }
  auto delegate = delegate_;
  return delegate ? delegate->continueUserActivity(activity, restorationHandler) : false;
}

void UIApplication::deliverBackgroundURLSessionEvents(const std::string& identifier,
                                                      const std::function<void()>& completion) {
  for (const auto& interceptor : delegateInterceptors()) {
    interceptor->handleEventsForBackgroundURLSession(identifier, completion);
  }
  if (auto delegate = delegate_) delegate->handleEventsForBackgroundURLSession(identifier, completion);
}

std::shared_ptr<UIApplication> UIApplication::shared() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  // After setShared(nullptr) the next call makes a fresh application.
  if (!slot) slot = std::make_shared<UIApplication>();
  return slot;
}

void UIApplication::setShared(std::shared_ptr<UIApplication> application) {
  std::lock_guard lock(sharedMutex());
  sharedSlot() = std::move(application);
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
  std::vector<std::shared_ptr<UIWindow>> alive;
  // Windows are held weakly; destroyed ones are skipped and the rest keep their order.
  for (const auto& weak : windows_) {
    if (auto window = weak.lock()) alive.push_back(std::move(window));
  }
  return alive;
}

void UIApplication::addWindow(const std::shared_ptr<UIWindow>& window) {
  // Prunes dead entries first, then ignores a window already listed, so it keeps its first
  // position.
  std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : windows_) {
    if (weak.lock() == window) return;
  }
  windows_.push_back(window);
}

bool UIApplication::launch(const UIApplicationDelegate::LaunchOptions& options,
                           const std::optional<NSUserActivity>& launchActivity, bool startsActive) {
  auto delegate = delegate_;
  // Without a delegate the launch counts as accepted.
  const bool launched = delegate ? delegate->didFinishLaunchingWithOptions(options) : true;
  std::map<std::string, std::any> userInfo;
  for (const auto& [key, value] : options) userInfo.emplace(key, value);
  if (launchActivity) {
    userInfo.emplace(UIApplicationLaunchOptionsUserActivityDictionaryKey,
                     std::map<std::string, std::any>{
                         {UIApplicationLaunchOptionsUserActivityTypeKey, launchActivity->activityType},
                         {UIApplicationLaunchOptionsUserActivityKey, *launchActivity}});
  }
  postLifeCycle(UIApplicationDidFinishLaunchingNotification, std::move(userInfo));
  // The launch notification is posted even when the delegate refused; the refused app delivers no
  // links and stays Inactive.
  if (!launched) return false;
  {
    deliveringLaunchOptions_ = true;
    // Links no one handles are dropped, as at any other time.
    if (auto url = options.find(UIApplicationLaunchOptionsURLKey); url != options.end()) {
      (void)deliverOpenURL(url->second);
    }
    if (launchActivity) (void)deliverUserActivity(*launchActivity);
    deliveringLaunchOptions_ = false;
  }
  // A background launch never sends will-resign-active: it was never active.
  if (!startsActive) {
    applicationState_ = UIApplicationState::Background;
    if (delegate) delegate->applicationDidEnterBackground();
    postLifeCycle(UIApplicationDidEnterBackgroundNotification);
    return true;
  }
  applicationState_ = UIApplicationState::Active;
  if (delegate) delegate->applicationDidBecomeActive();
  postLifeCycle(UIApplicationDidBecomeActiveNotification);
  return true;
}

void UIApplication::enterBackground() {
  auto delegate = delegate_;
  if (delegate) delegate->applicationWillResignActive();
  postLifeCycle(UIApplicationWillResignActiveNotification);
  applicationState_ = UIApplicationState::Background;
  if (delegate) delegate->applicationDidEnterBackground();
  postLifeCycle(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
  auto delegate = delegate_;
  if (delegate) delegate->applicationWillEnterForeground();
  postLifeCycle(UIApplicationWillEnterForegroundNotification);
  applicationState_ = UIApplicationState::Active;
  if (delegate) delegate->applicationDidBecomeActive();
  postLifeCycle(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::terminate() {
  if (auto delegate = delegate_) delegate->applicationWillTerminate();
  postLifeCycle(UIApplicationWillTerminateNotification);
}

bool UIApplication::canOpenURL(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

void UIApplication::openURL(const std::string& url, const std::map<std::string, std::string>& options,
                            std::function<void(bool)> completion) {
  (void)options;
  // Even an http address is refused if it contains a space, tab, CR, LF, double quote, angle
  // bracket or backslash; options are ignored.
  const bool ok = canOpenURL(url) && url.find_first_of(" \r\n\t\"<>\\") == std::string::npos;
  if (ok) {
    openedURLs_.push_back(url);
    if (urlOpener_) urlOpener_(url);
  }
  // Completion is queued even on refusal and runs only when the main queue drains, for example in
  // finishEvent.
  if (completion) dispatch::Queue::main()->async([completion = std::move(completion), ok] { completion(ok); });
}

void UIApplication::finishEvent() {
  if (pendingChangesHook_) {
    // Calls a copy so a hook that replaces itself through setPendingChangesHook does not destroy
    // the function while it runs.
    auto hook = pendingChangesHook_;
    hook();
  }
  dispatch::drainMainQueue();
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTask(const std::string& name,
                                                             std::function<void()> expirationHandler) {
  // One counter for the whole process, starting at 0 and pre-incremented, so the first task is 1
  // and identifiers are never reused even across setShared.
  static std::atomic<UIBackgroundTaskIdentifier> lastIdentifier{UIBackgroundTaskInvalid};
  const UIBackgroundTaskIdentifier identifier = ++lastIdentifier;
  std::lock_guard lock(tasksMutex_);
  backgroundTasks_.emplace(identifier, BackgroundTask{name, std::move(expirationHandler)});
  return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
  std::function<void()> ended;
  {
    std::lock_guard lock(tasksMutex_);
    // Returns for an unknown identifier or while other tasks remain: with tasks 1 and 2 held,
    // ending 1 does nothing more, ending 2 fires the handler.
    if (backgroundTasks_.erase(identifier) == 0 || !backgroundTasks_.empty()) return;
    ended = backgroundTasksEnded_;
  }
  // Called outside the lock, so the handler may begin or end tasks without deadlocking.
  if (ended) ended();
}

bool UIApplication::hasBackgroundTasks() const {
  std::lock_guard lock(tasksMutex_);
  return !backgroundTasks_.empty();
}

void UIApplication::expireBackgroundTasks() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(tasksMutex_);
    for (auto& [identifier, task] : backgroundTasks_) {
      // Clearing the handler means a second expiry call queues nothing for this task, while the
      // task itself stays held.
      if (task.expirationHandler) handlers.push_back(std::exchange(task.expirationHandler, nullptr));
    }
  }
  // Queued after the lock is released, so handlers that end their tasks can take it.
  for (auto& handler : handlers) dispatch::Queue::main()->async(std::move(handler));
}

void UIApplication::setBackgroundTasksEndedHandler(std::function<void()> handler) {
  std::lock_guard lock(tasksMutex_);
  backgroundTasksEnded_ = std::move(handler);
}

void logWarning(const std::string& message) { console::writeLine(console::Channel::StandardError, "uikit: " + message); }

}  // namespace uikit
