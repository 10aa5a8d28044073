#include "analytics/engine/ZIVAppDelegateInterceptor.h"

#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

std::shared_ptr<ZIVAppDelegateInterceptor> ZIVAppDelegateInterceptor::sharedInstance() {
  static const auto instance = std::make_shared<ZIVAppDelegateInterceptor>();
  return instance;
}

bool ZIVAppDelegateInterceptor::openURL(const std::string& url, const OpenURLOptions& /*options*/) {
  ZIVAnalytics::handleOpenURL(url);
  return false;
}

bool ZIVAppDelegateInterceptor::continueUserActivity(const uikit::NSUserActivity& activity,
                                                     const RestorationHandler& /*restorationHandler*/) {
  auto url = ZIVMeasurement::deepLinkFromUserActivity(&activity);
  if (url && !url->empty()) ZIVAnalytics::handleOpenURL(*url);
  return false;
}

void ZIVAppDelegateInterceptor::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                                    const std::function<void()>& completion) {
  vorare::ZUZNetwork::handleEventsForBackgroundURLSessionID(identifier, completion);
}

}  // namespace analytics
