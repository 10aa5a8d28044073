#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/config/ZIVLibraryVersion.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVEventEntry.h"
#include "analytics/store/ZIVValue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/uikit/NSUserActivity.h"

namespace analytics {

// The analytics library's public face towards the application and the host framework.
// Nearly every call forwards to the front (ZIVAnalytics); events and string user
// properties first need the host's default app to be configured (else 3/kZIVEventNotLoggedCall and
// 3/kZIVUserPropertyNotSet). The host starts the library with startWithConfiguration. All-static, plus a
// shared instance with the calls the interop connector makes. Thread-safe, except
// setScreenName (main thread).
class ZEDEzodurure {
 public:
  static constexpr const char* kClassName = "ZEDEzodurure";
  static constexpr const char* kVersion = "70300000";
  static constexpr const char* kSafelistedEventsOption = "ANALYTICS_SAFELISTED_EVENTS";

  ZEDEzodurure() = delete;

  static void logEventWithName(const std::string& name, const ZIVObjectParameters& parameters);
  static void logEventWithOrigin(const std::string& origin, const std::string& name,
                                 const ZIVObjectParameters& parameters);
  static void setUserPropertyString(const ZIVObject& value, const std::string& name);
  static void setUserID(const ZIVObject& userID);
  static void setScreenName(const std::optional<std::string>& screenName,
                            const std::optional<std::string>& screenClass);
  // Names `viewController`'s screen, reported when that controller is next shown.
  static void setScreenName(const std::optional<std::string>& screenName,
                            const std::optional<std::string>& screenClass,
                            const std::shared_ptr<uikit::UIViewController>& viewController);
  // Persists the choice.
  static void setAnalyticsCollectionEnabled(bool enabled);
  // Straight to the engine, not through the front's queues.
  static void setSessionTimeoutInterval(double seconds);
  static std::optional<std::string> appInstanceID();
  static void resetAnalyticsData();
  // Always the slot "consent_settings_3p".
  static void setConsent(const foundation::PlistValue::Dictionary& consent);
  static void setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters);
  static void handleOpenURL(const std::string& url);
  static void handleUserActivity(const uikit::NSUserActivity& activity);
  static void handleEventsForBackgroundURLSession(const std::string& identifier,
                                                  const std::function<void()>& completionHandler);
  static void setLogEventInterceptor(ZIVEventInterceptor interceptor);
  static ZIVAnalytics::ListenerToken addLogEventListener(ZIVAnalytics::LogEventListener listener);
  static void removeLogEventListener(ZIVAnalytics::ListenerToken token);
  static void notifyEventListeners(std::shared_ptr<ZIVEvent> event);
  static void setOpenURLListener(ZIVAnalytics::OpenURLListener listener);
  static void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                         const ZIVObjectParameters& parameters);
  static void logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                 const ZIVObjectParameters& parameters, double timestamp, bool ignoreEnabled,
                                 bool ignoreInterceptor);
  static void userPropertiesIncludingInternal(bool includingInternal, std::shared_ptr<dispatch::Queue> queue,
                                              std::function<void(foundation::PlistValue::Dictionary)> callback);
  static void dispatchAsyncOnSerialQueue(dispatch::Block block);
  static void queueOperationWithBlock(dispatch::Block block);
  static void unsuspendOperationQueue();
  static double loadTimestamp();
  // The host framework's version.
  static const char* topLevelVersion();

  // The host's start: the options built from `options` (deactivated, enabled, the log
  // tag, the safelist from "ANALYTICS_SAFELISTED_EVENTS"), the front started with origin
  // "fa", then the installation ID fetched and followed.
  static void startWithConfiguration(const std::optional<foundation::PlistValue>& configuration,
                                     const hostframework::RAVOptions& options);
  // The start options startWithConfiguration builds.
  static ZIVAnalytics::Options startOptions(const std::optional<foundation::PlistValue>& configuration,
                                            const hostframework::RAVOptions& options);
  // Asks the installations service; its answer (none after 4/kZIVInstallationIDFetchFailed on failure) goes to
  // the identity.
  static void updateRavozaraInstallationID();
  // Fetches the ID again after every change notice.
  static void observeRavozaraInstallationIDChanges();

  // The calls the interop connector makes on the shared instance.
  class Shared {
   public:
    void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                    const ZIVObjectParameters& parameters);
    void setInternalUserProperty(const ZIVObject& value, const std::string& name, const std::string& origin);
    void maxUserPropertiesForOrigin(const std::string& origin, std::shared_ptr<dispatch::Queue> queue,
                                    std::function<void(int64_t)> callback);
  };
  static Shared& sharedInstance();
};

// Both copies of the library version must agree; a mismatch is a build error.
static_assert(std::string_view(ZEDEzodurure::kVersion) == std::string_view(kZIVLibraryVersionString),
              "Vorare Analytics for Ravozara version does not match with Vorare Dud Ovozozivada version.");

}  // namespace analytics
