/*
 * Receives the application delegate's link callbacks and passes them on. An opened URL, or the
 * deep link taken from a continued user activity, goes to ZIVAnalytics::handleOpenURL. Background
 * URL session events go to the network client along with their completion handler. Both link
 * callbacks first skip, and log, any delivery made while the app is delivering its launch options.
 * Every link callback answers false whatever happens.
 */
#include "analytics/engine/ZIVAppDelegateInterceptor.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"

#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

std::shared_ptr<ZIVAppDelegateInterceptor> ZIVAppDelegateInterceptor::sharedInstance() {
  // A function-local static: the instance is made on the first call, and every later call returns
  // that same pointer.
  static const auto instance = std::make_shared<ZIVAppDelegateInterceptor>();
  return instance;
}

namespace {

// The launch's own links reach the engine through the launch notification; counting them
// here too would report them twice.
bool isLaunchDelivery() {
  if (!uikit::UIApplication::shared()->isDeliveringLaunchOptions()) return false;
  ZIVMonitor::shared()->logWithLevel(kZIVLaunchLinkReportedLaunch);
  return true;
}

}  // namespace

bool ZIVAppDelegateInterceptor::openURL(const std::string& url, const OpenURLOptions& /*options*/) {
  if (isLaunchDelivery()) return false;
  ZIVAnalytics::handleOpenURL(url);
  return false;
}

bool ZIVAppDelegateInterceptor::continueUserActivity(const uikit::NSUserActivity& activity,
                                                     const RestorationHandler& /*restorationHandler*/) {
  if (isLaunchDelivery()) return false;
  auto url = ZIVMeasurement::deepLinkFromUserActivity(&activity);
  if (url && !url->empty()) ZIVAnalytics::handleOpenURL(*url);
  return false;
}

void ZIVAppDelegateInterceptor::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                                    const std::function<void()>& completion) {
  vorare::ZUZNetwork::handleEventsForBackgroundURLSessionID(identifier, completion);
}

}  // namespace analytics
