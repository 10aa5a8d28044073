#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVUserDefaults.h"
#include "analytics/engine/ZIVEventEntry.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVValue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/NSUserActivity.h"

namespace uikit {
class UIViewController;
}

namespace analytics {

// The front of the measurement engine: every public call, every call of the interop
// connector and of the reporters passes through it. It starts the engine once, holds the
// calls made before the start and releases them in their order after it, stamps events
// in the order they arrive, and hands each call to the engine.
//
// Queues: a call that reaches the engine is added to the operation queue
// "ZIVAnalyticsOperationQueue" (serial, suspended until the start), whose operations only
// pass the calls on to the serial queue "ZIVAnalyticsQueue", where the last hop into the
// engine runs. Calls made while an operation waits to run join it, so a burst of calls
// wakes that queue once and each caller only appends under a lock. Event timestamps are
// taken under one lock in the same step that queues the event, so events are queued in
// timestamp order. Open URL, user activity, the open-URL listener, the enabled state and
// the engine's creation go straight to the serial queue. Before the start at most
// kMaximumHeldCalls calls are held; later ones are dropped and counted (3/kZIVAnalyticsNotStarted once per
// 1,000).
//
// The front's state (enabled, interceptor, listeners, open-URL listener) lives on the
// serial queue. On an unsupported OS the front does nothing at all.
//
// All-static, plus a shared instance (Shared) with the calls the connector and the
// reporters make on it. Thread-safe.
class ZIVAnalytics {
 public:
  static constexpr const char* kOperationQueueName = "ZIVAnalyticsOperationQueue";
  static constexpr const char* kSerialQueueLabel = "ZIVAnalyticsQueue";
  static constexpr const char* kSuiteName = "ZIVAnalyticsSuiteName";
  static constexpr size_t kMaximumHeldCalls = 10000;

  // Start options.
  static constexpr const char* kCollectionEnabledKey = "RAVOZARA_ANALYTICS_COLLECTION_ENABLED";
  static constexpr const char* kCollectionDeactivatedKey = "RAVOZARA_ANALYTICS_COLLECTION_DEACTIVATED";
  static constexpr const char* kConfigurationKey = "RAVOZARA_ANALYTICS_CONFIGURATION";
  static constexpr const char* kSafelistedEventsKey = "safelisted_events";
  static constexpr const char* kLogTagKey = "dud_ovozozivada_log_tag";
  static constexpr const char* kWillStartNotification = "kZEDEzodurureWillStartNotification";
  static constexpr const char* kSetEnabledNotification = "ZEDEzodurureConfigurationSetEnabledNotification";

  // Keys of the suite.
  static constexpr const char* kResetRetryCountKey = "reset_retry_count";
  static constexpr const char* kNeedFirstOpenAfterResetKey = "need_first_open_after_reset";
  static constexpr const char* kAppInstanceIDAfterResetKey = "app_instance_id_after_reset";
  static constexpr const char* kDeferredAnalyticsCollectionKey = "deferred_analytics_collection";
  static constexpr const char* kConsentSettingsKey = "consent_settings";
  static constexpr const char* kConsentSettings3PKey = "consent_settings_3p";
  static constexpr const char* kConsentSourceKey = "consent_source";
  static constexpr const char* kConsentSettingsOnStartKey = "consent_settings_on_start";
  static constexpr const char* kDeferredConsentResetKey = "deferred_consent_reset";

  using Options = foundation::PlistValue::Dictionary;
  // Hears every event the engine logs, on the serial queue.
  using LogEventListener = std::function<void(const std::shared_ptr<ZIVEvent>& event)>;
  // A listener's token; 0 is none.
  using ListenerToken = uint64_t;
  using OpenURLListener = std::function<void(const std::string& url)>;

  ZIVAnalytics() = delete;

  // --- Start and queues.
  // The checks in order (unsupported OS, an older library, another starter, a service
  // plist without the public class, the advertising library, the log tag), then, once per
  // process, the start block: persisted consent, the app ID, the will-start notice, the
  // origin, the options, the engine's creation on the serial queue, and last the release
  // of the held calls. A "RAVOZARA_ANALYTICS_CONFIGURATION" option names the host's
  // configuration object: the front follows the set-enabled notices posted with that value
  // as their object.
  static void startWithAppID(const std::string& appID, const std::string& origin, const Options& options);
  static void queueOperationWithBlock(dispatch::Block block);
  static void dispatchAsyncOnSerialQueue(dispatch::Block block);
  static void unsuspendOperationQueue();
  static bool isCurrentQueueSerialQueue();
  static std::shared_ptr<dispatch::Queue> queue();
  static double loadTimestamp();
  static void setLoadTimestamp(double timestamp);
  // Registers the application-delegate interceptor, once per process.
  static void createAppDelegateProxy();
  static void maybeEnableTagManager();
  // Calls held before the start, and calls dropped beyond the cap.
  static size_t heldCallCount();
  static uint64_t droppedCallCount();
  static bool isDeactivated();
  static bool isEnabled();

  // --- Events.
  static void logEventWithName(const std::string& name, const ZIVObjectParameters& parameters);
  static void logEventWithOrigin(const std::string& origin, const std::string& name,
                                 const ZIVObjectParameters& parameters);
  // These three take their parameters by value: a caller that has no further use for its
  // parameters hands them over (std::move) and the event is queued without copying them.
  static void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                         ZIVObjectParameters parameters);
  static void logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                 ZIVObjectParameters parameters);
  static void logInternalEventWithOrigin(const std::string& origin, const std::string& name, double timestamp,
                                         ZIVObjectParameters parameters);
  static void logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                 const ZIVObjectParameters& parameters, double timestamp, bool ignoreEnabled,
                                 bool ignoreInterceptor);
  // An internal event whose parameters `make` builds on the serial queue, in the event's
  // place among the calls: the caller's thread only takes the time (unless `timestamp` is
  // given) and queues the event. What `make` returns must carry the screen's own
  // parameters ("_si"), so the reporter's current screen is not added to them.
  using ParametersMaker = std::function<ZIVObjectParameters()>;
  static void logInternalEventMadeOnSerialQueue(const std::string& origin, const std::string& name,
                                                std::optional<double> timestamp, ParametersMaker make);
  // The last hop; on the serial queue.
  static void logEventOnSerialQueue(ZIVEventEntry entry);

  // --- Screens (main thread; elsewhere 3/kZIVSetScreenNameScreenClassMustCalled and 3/kZIVInstallationIDFetchFailed, and nothing else happens).
  static void setScreenName(const std::optional<std::string>& screenName,
                            const std::optional<std::string>& screenClass);
  static void setScreenName(const std::optional<std::string>& screenName,
                            const std::optional<std::string>& screenClass,
                            const std::shared_ptr<uikit::UIViewController>& viewController);

  // --- Interceptor, listeners, URLs.
  static void setLogEventInterceptor(ZIVEventInterceptor interceptor);
  // 0 after 2/kZIVAttemptedAdditionNilLog for an empty listener.
  static ListenerToken addLogEventListener(LogEventListener listener);
  static void removeLogEventListener(ListenerToken token);
  static void notifyEventListeners(std::shared_ptr<ZIVEvent> event);
  // Whether a listener was added and not removed, as far as the serial queue has run the
  // additions and removals. The engine asks before it copies and hands on each event.
  static bool hasLogEventListeners();
  static void handleOpenURL(const std::string& url);
  static void handleUserActivity(const uikit::NSUserActivity& activity);
  static void setOpenURLListener(OpenURLListener listener);
  static void handleEventsForBackgroundURLSession(const std::string& identifier,
                                                  const std::function<void()>& completionHandler);

  // --- Collection state, consent, reset (the second half, ZIVAnalyticsState.cpp).
  static void setAnalyticsEnabled(bool enabled, bool persistSetting = false);
  static void handleSetEnabled(const foundation::Notification& notification);
  static void setConsent(const foundation::PlistValue::Dictionary& consent, const std::string& key);
  static void setConsent(const foundation::PlistValue::Dictionary& consent) { setConsent(consent, kConsentSettingsKey); }
  static void loadPersistedConsentSettings();
  static void persistConsentSettings(const std::optional<foundation::PlistValue::Dictionary>& settings, int64_t source);
  static void clearConsent();
  static void resetAnalyticsData();
  static std::optional<std::string> appInstanceID();

  // --- User ID and properties.
  static void setUserID(const ZIVObject& userID);
  static void setUserPropertyString(const ZIVObject& value, const std::string& name);
  static void setUserAttributeNumber(const ZIVObject& value, const std::string& name);
  static void removeUserAttributeForName(const std::string& name);
  static void removeInternalUserAttributeForName(const std::string& name);
  static void userPropertiesIncludingInternal(bool includingInternal, std::shared_ptr<dispatch::Queue> queue,
                                              std::function<void(foundation::PlistValue::Dictionary)> callback);
  static void setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters);

  // --- The suite's accessors.
  static ZIVUserDefaults& userDefaults();
  static int64_t resetRetryCount();
  static void setResetRetryCount(int64_t count);
  static bool needFirstOpenAfterReset();
  static void setNeedFirstOpenAfterReset(bool need);
  static void removeNeedFirstOpenAfterReset();
  static std::optional<std::string> appInstanceIDAfterReset();
  static void setAppInstanceIDAfterReset(const std::optional<std::string>& appInstanceID);
  static std::optional<foundation::PlistValue> deferredAnalyticsCollection();
  static void setDeferredAnalyticsCollection(const std::optional<foundation::PlistValue>& value);
  static std::optional<foundation::PlistValue::Dictionary> consentSettings3P();
  static std::optional<foundation::PlistValue::Dictionary> consentSettings1P();
  static std::optional<foundation::PlistValue::Dictionary> consentSettings1PStart();
  static bool deferredResetOnDeniedConsent();
  static void removeStartUpConsentSettings();
  static void removeDeferredResetOnDeniedConsent();
  static int64_t persistedConsentSource();

  // The calls of the shared instance.
  class Shared : public storekit::SKPaymentTransactionObserver {
   public:
    // For origin "am", a decimal string "_aeid" becomes an int64 (else 2/kZIVAdEventIDStringNotNumber); then
    // the class method.
    void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                    const ZIVObjectParameters& parameters);
    void setInternalUserProperty(const ZIVObject& value, const std::string& name, const std::string& origin);
    void maxUserPropertiesForOrigin(const std::string& origin, std::shared_ptr<dispatch::Queue> queue,
                                    std::function<void(int64_t)> callback);
    // The default payment queue's updated transactions, observed from the start on: while
    // enabled, those the engine has not reported before go on to the purchase reporter
    // (through the operation queue); disabled, they are dropped.
    void paymentQueueUpdatedTransactions(const std::shared_ptr<storekit::SKPaymentQueue>& queue,
                                         const std::vector<storekit::SKPaymentTransactionPtr>& transactions) override;
  };
  static Shared& sharedInstance();
  // The shared instance as the payment queue holds its observers (never freed).
  static std::shared_ptr<Shared> sharedObserver();

  // --- Test hooks.
  // Forgets everything the front holds (tests; let the queues go idle first).
  static void resetForTesting();
};

}  // namespace analytics
