#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIApplication.h"

namespace analytics {

// The library's view of the application delegate's link callbacks: opened URLs and
// continued web-browsing activities go to the front, background-session events to the
// network client. It claims nothing (answers NO), so the app's own delegate answers for
// the app, and it never calls an activity's restoration handler. Stateless; one shared
// instance, registered once per process by the front. The launch's own deliveries
// (UIApplication::isDeliveringLaunchOptions) are left to the launch notification, which
// stores their link for the engine's start.
class ZIVAppDelegateInterceptor : public uikit::UIApplicationDelegate {
 public:
  static std::shared_ptr<ZIVAppDelegateInterceptor> sharedInstance();

  bool openURL(const std::string& url, const OpenURLOptions& options) override;
  bool continueUserActivity(const uikit::NSUserActivity& activity,
                            const RestorationHandler& restorationHandler) override;
  void handleEventsForBackgroundURLSession(const std::string& identifier,
                                           const std::function<void()>& completion) override;
};

}  // namespace analytics
