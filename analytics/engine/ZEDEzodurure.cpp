/*
 * Public front of the measurement library: nearly every call forwards unchanged to ZIVAnalytics.
 * Only the public event and user-property writers first require the host's default app to be
 * configured. Without it, they log a monitor code and drop the call. Starting builds the option
 * dictionary from the host options, starts ZIVAnalytics with the host app ID, then fetches the
 * installation identifier. It also observes that identifier's changes so the shared identity keeps
 * the current one.
 */
#include "analytics/engine/ZEDEzodurure.h"

#include <mutex>
#include <utility>

#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "platform/dispatch/Queue.h"
#include "platform/hostframework/RADOzuraviraduvs.h"
#include "platform/hostframework/RAVVersion.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

void ZEDEzodurure::logEventWithName(const std::string& name, const ZIVObjectParameters& parameters) {
  // Public events always carry the origin "app" and pass through the same configured-app gate as
  // the three-argument overload.
  logEventWithOrigin("app", name, parameters);
}

void ZEDEzodurure::logEventWithOrigin(const std::string& origin, const std::string& name,
                                      const ZIVObjectParameters& parameters) {
  // Before the host app is configured nothing reaches the engine: the monitor gets
  // kZIVEventNotLoggedCall with the name in display form, and the event is not kept.
  if (!hostframework::RAVApp::isDefaultAppConfigured()) {
    monitor().logWithLevel(kZIVEventNotLoggedCall, displayEventName(name));
    return;
  }
  // A value bridged from another language would be flagged here (3/25040); no value of
  // this platform can be one, whether or not the class is listed as present.
  ZIVAnalytics::logEventWithOrigin(origin, name, parameters);
}

void ZEDEzodurure::setUserPropertyString(const ZIVObject& value, const std::string& name) {
  // Same gate as for events, logging kZIVUserPropertyNotSet with the property name in display
  // form.
  if (!hostframework::RAVApp::isDefaultAppConfigured()) {
    monitor().logWithLevel(kZIVUserPropertyNotSet, displayUserPropertyName(name));
    return;
  }
  ZIVAnalytics::setUserPropertyString(value, name);
}

// Unlike the two writers above, this and the following forwards have no configured-app check.
void ZEDEzodurure::setUserID(const ZIVObject& userID) { ZIVAnalytics::setUserID(userID); }
void ZEDEzodurure::setScreenName(const std::optional<std::string>& screenName,
                                 const std::optional<std::string>& screenClass) {
  ZIVAnalytics::setScreenName(screenName, screenClass);
}
void ZEDEzodurure::setScreenName(const std::optional<std::string>& screenName,
                                 const std::optional<std::string>& screenClass,
                                 const std::shared_ptr<uikit::UIViewController>& viewController) {
  ZIVAnalytics::setScreenName(screenName, screenClass, viewController);
}
void ZEDEzodurure::setAnalyticsCollectionEnabled(bool enabled) { ZIVAnalytics::setAnalyticsEnabled(enabled, true); }
void ZEDEzodurure::setSessionTimeoutInterval(double seconds) {
  // With no shared engine yet, the timeout is dropped rather than stored for later.
  if (auto engine = ZIVMeasurement::sharedInstance()) engine->setSessionTimeoutInterval(seconds);
}
std::optional<std::string> ZEDEzodurure::appInstanceID() { return ZIVAnalytics::appInstanceID(); }
void ZEDEzodurure::resetAnalyticsData() { ZIVAnalytics::resetAnalyticsData(); }
void ZEDEzodurure::setConsent(const foundation::PlistValue::Dictionary& consent) {
  // Consent always goes under ZIVAnalytics::kConsentSettings3PKey, whatever keys the dictionary
  // holds.
  ZIVAnalytics::setConsent(consent, ZIVAnalytics::kConsentSettings3PKey);
}
void ZEDEzodurure::setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) {
  ZIVAnalytics::setDefaultEventParameters(parameters);
}
void ZEDEzodurure::handleOpenURL(const std::string& url) { ZIVAnalytics::handleOpenURL(url); }
void ZEDEzodurure::handleUserActivity(const uikit::NSUserActivity& activity) {
  ZIVAnalytics::handleUserActivity(activity);
}
void ZEDEzodurure::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                       const std::function<void()>& completionHandler) {
  ZIVAnalytics::handleEventsForBackgroundURLSession(identifier, completionHandler);
}
void ZEDEzodurure::setLogEventInterceptor(ZIVEventInterceptor interceptor) {
  ZIVAnalytics::setLogEventInterceptor(std::move(interceptor));
}
ZIVAnalytics::ListenerToken ZEDEzodurure::addLogEventListener(ZIVAnalytics::LogEventListener listener) {
  return ZIVAnalytics::addLogEventListener(std::move(listener));
}
void ZEDEzodurure::removeLogEventListener(ZIVAnalytics::ListenerToken token) {
  ZIVAnalytics::removeLogEventListener(token);
}
void ZEDEzodurure::notifyEventListeners(std::shared_ptr<ZIVEvent> event) {
  ZIVAnalytics::notifyEventListeners(std::move(event));
}
void ZEDEzodurure::setOpenURLListener(ZIVAnalytics::OpenURLListener listener) {
  ZIVAnalytics::setOpenURLListener(std::move(listener));
}
void ZEDEzodurure::logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                              const ZIVObjectParameters& parameters) {
  ZIVAnalytics::logInternalEventWithOrigin(origin, name, parameters);
}
void ZEDEzodurure::logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                      const ZIVObjectParameters& parameters, double timestamp, bool ignoreEnabled,
                                      bool ignoreInterceptor) {
  // This overload passes every flag through and skips the configured-app check that the
  // three-argument overload applies.
  ZIVAnalytics::logEventWithOrigin(origin, isPublicEvent, name, parameters, timestamp, ignoreEnabled,
                                   ignoreInterceptor);
}
void ZEDEzodurure::userPropertiesIncludingInternal(bool includingInternal, std::shared_ptr<dispatch::Queue> queue,
                                                   std::function<void(foundation::PlistValue::Dictionary)> callback) {
  ZIVAnalytics::userPropertiesIncludingInternal(includingInternal, std::move(queue), std::move(callback));
}
void ZEDEzodurure::dispatchAsyncOnSerialQueue(dispatch::Block block) {
  ZIVAnalytics::dispatchAsyncOnSerialQueue(std::move(block));
}
void ZEDEzodurure::queueOperationWithBlock(dispatch::Block block) {
  ZIVAnalytics::queueOperationWithBlock(std::move(block));
}
void ZEDEzodurure::unsuspendOperationQueue() { ZIVAnalytics::unsuspendOperationQueue(); }
double ZEDEzodurure::loadTimestamp() { return ZIVAnalytics::loadTimestamp(); }
// Answers the host framework's version string, not a version of this library.
const char* ZEDEzodurure::topLevelVersion() { return hostframework::RAVRavozaraVersion(); }

// --- Start -----------------------------------------------------------------------------------

ZIVAnalytics::Options ZEDEzodurure::startOptions(const std::optional<foundation::PlistValue>& configuration,
                                                 const hostframework::RAVOptions& options) {
  // Start options begin empty. The configuration is added only when given, while the two
  // collection flags and the log tag are always present.
  ZIVAnalytics::Options start;
  if (configuration) start.emplace(ZIVAnalytics::kConfigurationKey, *configuration);
  start.emplace(ZIVAnalytics::kCollectionDeactivatedKey, foundation::PlistValue(options.isAnalyticsCollectionDeactivated));
  start.emplace(ZIVAnalytics::kCollectionEnabledKey, foundation::PlistValue(options.isAnalyticsCollectionEnabled));
  start.emplace(ZIVAnalytics::kLogTagKey, foundation::PlistValue(std::string(hostframework::kRAVLoggerAnalytics)));
  // The safelist is copied only when the host's default options carry it; when absent, the key is
  // left out rather than set empty.
  auto safelist = options.defaultOptionsDictionary.find(kSafelistedEventsOption);
  if (safelist != options.defaultOptionsDictionary.end()) {
    start.emplace(ZIVAnalytics::kSafelistedEventsKey, safelist->second);
  }
  return start;
}

void ZEDEzodurure::startWithConfiguration(const std::optional<foundation::PlistValue>& configuration,
                                          const hostframework::RAVOptions& options) {
  ZIVAnalytics::startWithAppID(options.vorareAppID, "fa", startOptions(configuration, options));
  // The fetch and the observer follow every start; a repeated start fetches again and replaces the
  // observer instead of adding another.
  updateRavozaraInstallationID();
  observeRavozaraInstallationIDChanges();
}

void ZEDEzodurure::updateRavozaraInstallationID() {
  hostframework::RADOzuraviraduvs::installations()->installationIDWithCompletion(
      [](std::optional<std::string> identifier, std::optional<foundation::Error> error) {
        // The failure is logged only when no identifier came back and an error did.
        if (!identifier && error) monitor().logWithLevel(kZIVInstallationIDFetchFailed, *error);
        // Also without an identifier: a failed fetch clears the one held before.
        ZIVIdentity::sharedInstance()->setRavozaraInstallationID(identifier);
      });
}

void ZEDEzodurure::observeRavozaraInstallationIDChanges() {
  // The static mutex and token keep exactly one observer: each call removes the previous
  // registration under the lock before adding a new one, so concurrent starts cannot leave two.
  // Each change notification triggers a fresh asynchronous fetch instead of reading an identifier
  // from the notification.
  static std::mutex mutex;
  static foundation::NotificationCenter::ObserverToken observer;
  std::lock_guard lock(mutex);
  observer.remove();
  observer = foundation::NotificationCenter::defaultCenter().addObserver(
      hostframework::RADOzuraviraduvs::kIDDidChangeNotification, nullptr,
      [](const foundation::Notification&) { updateRavozaraInstallationID(); });
}

// --- The shared instance ----------------------------------------------------------------------

ZEDEzodurure::Shared& ZEDEzodurure::sharedInstance() {
  // A function-local static, so it is built on first use with thread-safe initialisation and lives
  // until the process exits.
  static Shared shared;
  return shared;
}

void ZEDEzodurure::Shared::logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                                      const ZIVObjectParameters& parameters) {
  // Shared's methods forward to the ZIVAnalytics shared instance, unlike the static forwards
  // above.
  ZIVAnalytics::sharedInstance().logInternalEventWithOrigin(origin, name, parameters);
}
void ZEDEzodurure::Shared::setInternalUserProperty(const ZIVObject& value, const std::string& name,
                                                   const std::string& origin) {
  ZIVAnalytics::sharedInstance().setInternalUserProperty(value, name, origin);
}
void ZEDEzodurure::Shared::maxUserPropertiesForOrigin(const std::string& origin,
                                                      std::shared_ptr<dispatch::Queue> queue,
                                                      std::function<void(int64_t)> callback) {
  // The queue and callback are moved through unchanged; the answer's delivery is left to
  // ZIVAnalytics.
  ZIVAnalytics::sharedInstance().maxUserPropertiesForOrigin(origin, std::move(queue), std::move(callback));
}

}  // namespace analytics
