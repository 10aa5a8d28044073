#include "platform/uikit/UIApplication.h"

#include <mutex>

#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace uikit {
namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<UIApplication>& sharedSlot() {
  static std::shared_ptr<UIApplication> application;
  return application;
}

}  // namespace

std::shared_ptr<UIApplication> UIApplication::shared() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<UIApplication>();
  return slot;
}

void UIApplication::setShared(std::shared_ptr<UIApplication> application) {
  std::lock_guard lock(sharedMutex());
  sharedSlot() = std::move(application);
}

bool UIApplication::launch(const UIApplicationDelegate::LaunchOptions& options) {
  auto delegate = delegate_;
  if (!delegate) return true;
  const bool launched = delegate->didFinishLaunchingWithOptions(options);
  if (launched) delegate->applicationDidBecomeActive();
  return launched;
}

void UIApplication::enterBackground() {
  if (auto delegate = delegate_) {
    delegate->applicationWillResignActive();
    delegate->applicationDidEnterBackground();
  }
}

void UIApplication::enterForeground() {
  if (auto delegate = delegate_) {
    delegate->applicationWillEnterForeground();
    delegate->applicationDidBecomeActive();
  }
}

void UIApplication::terminate() {
  if (auto delegate = delegate_) delegate->applicationWillTerminate();
}

bool UIApplication::canOpenURL(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

void UIApplication::openURL(const std::string& url, const std::map<std::string, std::string>& options,
                            std::function<void(bool)> completion) {
  (void)options;
  const bool ok = canOpenURL(url) && url.find_first_of(" \r\n\t\"<>\\") == std::string::npos;
  if (ok) {
    openedURLs_.push_back(url);
    if (urlOpener_) urlOpener_(url);
  }
  if (completion) dispatch::Queue::main()->async([completion = std::move(completion), ok] { completion(ok); });
}

void UIApplication::finishEvent() {
  if (pendingChangesHook_) {
    auto hook = pendingChangesHook_;
    hook();
  }
  dispatch::drainMainQueue();
}

void logWarning(const std::string& message) { console::writeLine(console::Channel::StandardError, "uikit: " + message); }

}  // namespace uikit
