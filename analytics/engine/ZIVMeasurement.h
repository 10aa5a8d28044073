#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/DEROVidevad.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/engine/ZIVAlarm.h"
#include "analytics/engine/ZIVBundler.h"
#include "analytics/engine/ZIVEventPipeline.h"
#include "analytics/engine/ZIVEventSampling.h"
#include "analytics/engine/ZIVMeasurementState.h"
#include "platform/uikit/UIApplication.h"
#include "analytics/engine/ZIVEventEntry.h"
#include "analytics/engine/ZIVScheduler.h"
#include "analytics/engine/ZIVSessionReporting.h"
#include "analytics/engine/ZIVUploader.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/storekit/SKPaymentTransaction.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/NSUserActivity.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

// The measurement engine: one shared instance, made by the front when the host starts the
// library. Construction is cheap and runs on the caller's thread: it takes the collection
// decision, makes the network client, the worker queue, the upload alarm "Measurement
// timer", the event pipeline, the bundler and the uploader, and schedules the enabling. The
// first enabling sets the components up once, on the worker queue (ZIVMeasurementSetUp.cpp):
// identity, consent and wipe, the database (two attempts), the remote configuration
// (installed as the process's), audiences, backup exclusion, stale-data deletion, the
// session number, the session reporter, the first open, the stored or deferred link, app
// and OS updates, Search Ads and the life-cycle observers. A failed set-up switches
// collection off; the next enabling tries again.
//
// Entry points called by the front hop once onto the worker queue, where the engine does
// the work itself or through the part it owns. Queries answer through callbacks on a
// background global queue, never on the worker queue. Every block carries an ID
// "ZIVMeasurement:<n>" for the scheduler's log lines. Handled through std::shared_ptr;
// thread-safe.
//
// Where the bodies live: entry on the worker queue (ZIVMeasurementEntry.cpp), the set-up
// (ZIVMeasurementSetUp.cpp), consent and wipe (ZIVMeasurementConsent.cpp), the moments of an
// install's life (ZIVMeasurementInstall.cpp), purchases (ZIVMeasurementPurchases.cpp),
// campaign links (ZIVMeasurementDeepLinks.cpp, ZIVDeferredDeepLink.cpp), the rest here.
//
// The worker-queue entries (names ending in "OnWorkerQueue", and the pipeline's calls for
// bundling) must run on the worker queue; each first checks that it is not on the main
// thread (ZIVScheduler::checkOnBackgroundThreadWithMethodName, which only logs).
//
// Where the deferred deep link is asked, on the measurement service's base address, and
// the Info.plist switch that must be a true number for it to be asked at all.
inline constexpr const char* kZIVDeferredDeepLinkPath = "/pagead/conversion/app/deeplink";
inline constexpr const char* kZIVDeferredDeepLinkInfoPlistKey = "VORARE_ANALYTICS_DEFERRED_DEEP_LINK_ENABLED";

// What a deferred-deep-link answer holds once checked: the link, the click IDs given as
// strings, and the answer's time as text.
struct ZIVDeferredDeepLinkInfo {
  std::string deeplink;
  std::optional<std::string> gclid;
  std::optional<std::string> gbraid;
  std::optional<std::string> timestamp;
};

// What became of a user property handed to the database: stored; refused because its name
// is new and its origin holds its limit (3/kZIVUserPropertiesOverLimit and the error event 9
// logged), a refusal that holds until a property of that origin goes; or not stored for
// another reason (collection off, a failed query or write, its transaction rolled back),
// which a later try may not meet.
enum class ZIVUserPropertyWrite { Stored, Refused, NotStored };

class ZIVMeasurement : public vorare::ZUZNetworkLoggerDelegate,
                       public vorare::ZUZNetworkReachabilityDelegate,
                       public std::enable_shared_from_this<ZIVMeasurement> {
 public:
  static constexpr const char* kDatabaseName = "vorare-app-measurement.sql";
  // The user properties one origin may hold, every origin but the public one.
  static constexpr int64_t kMaxUserPropertiesPerOrigin = 25;
  static constexpr const char* kAlarmName = "Measurement timer";
  // Where the debug and verbose hints send the reader.
  static constexpr const char* kDocumentationLink = "README.md, Configuration";

  // What the engine is built with besides its arguments; tests replace parts of it.
  struct Dependencies {
    // Opens the database; ZIVDatabase::initWithDatabaseName when empty.
    std::function<std::shared_ptr<ZIVDatabase>(const std::string& name, foundation::Error* error)> openDatabase;
    // Adjusts the network client once it is made (tests: trust a loopback service's
    // authority). When empty, the client gets measurementServiceTestOptions() if any.
    std::function<void(vorare::ZUZNetwork& network)> configureNetwork;
    // Caps the request timeout the configuration sets (whose minimum is 30 s), so a test
    // of a stalled service ends sooner. No cap when empty.
    std::optional<double> maximumRequestTimeout;
    // Called at the named points of the upload (ZIVUploadPoint.h) and of the first open
    // ("after _fi", "after _fot", "after the commit", "after the keychain bump", "after the
    // launch session") on the worker queue, so a test's child process can be killed there.
    std::function<void(const char* point)> hook;
    // The file-system calls of a wipe that deletes the database file before it is opened.
    ZIVSqliteStore::FileSystem fileSystem;
  };

  using UserPropertiesCallback = std::function<void(foundation::PlistValue::Dictionary properties)>;
  using UserAttributeCallback = std::function<void(std::shared_ptr<ZIVUserAttribute> attribute)>;
  using MaxUserPropertiesCallback = std::function<void(int64_t maximum)>;
  using Transactions = std::vector<storekit::SKPaymentTransactionPtr>;
  using PurchaseFilterCallback = std::function<void(Transactions transactions)>;

  // --- The shared instance.
  // Only the first call of the process does anything: it marks the engine as initialized
  // and, for a non-empty app ID, makes the shared instance with the process's experiments
  // manager. An empty app ID logs 1/kZIVCannotStartMeasurementApp and leaves the process without an engine.
  static void initializeSharedInstanceWithAppID(const std::string& appID, bool isAnalyticsCollectionEnabled,
                                                bool isAnalyticsCollectionDeactivated,
                                                std::optional<std::vector<std::string>> safelistedEvents);
  static bool hasSharedInstance();
  // The engine, or nullptr. Before the start, with the class "ZEDEzodurure" present, it
  // warns through the host logger (I-ACS023147). nullptr on an unsupported OS.
  static std::shared_ptr<ZIVMeasurement> sharedInstance();
  // The same without the warning, for the components that only ask whether one exists.
  static std::shared_ptr<ZIVMeasurement> currentInstance();
  // The process's monitor (ZIVMonitor::shared()).
  static std::shared_ptr<ZIVMonitor> monitor();
  // The engine's configuration, else the default instance (ZIVRemoteConfig::current()).
  static std::shared_ptr<ZIVRemoteConfig> remoteConfig();

  // When the OS is supported: observes the launch notification (handleAppDidFinishLaunching).
  static void load();
  // The launch notification's handler: makes the screen-view reporter, and keeps the
  // launch's link (handleStoredURLAfterAppLaunchWithNotification) when it has user info.
  static void handleAppDidFinishLaunching(const foundation::Notification& notification);
  // Stores the launch's link for the engine's start (ZIVDeepLinkStore.h), on the caller's
  // thread: the launch activity's link (read from OS 9 on), else the launch URL. An engine
  // whose set-up has already passed its stored-link step reports it at once, on the worker
  // queue ("ZIVMeasurement:301", 7/kZIVLaunchLinkStoredAfterSet); otherwise that step will.
  // Either way a launch whose start reported the first open gives the link that first
  // open's click time (its time minus 1 ms); other launches give none.
  static void handleStoredURLAfterAppLaunchWithNotification(const foundation::Notification& notification);
  // Whether the running build is the one the user first obtained, as the app's store
  // receipt says (ZIVReceiptFacts::isOriginalApplicationVersion); the first open's "_fi"
  // reads it. NO until the library installs the receipt reader.
  static bool isVersionSameAsOriginalVersion();

  // --- Construction. nullptr after 1/kZIVCannotStartMeasurementApp for an empty app ID.
  static std::shared_ptr<ZIVMeasurement> initWithAppID(const std::string& appID, bool isAnalyticsCollectionEnabled,
                                                       bool isAnalyticsCollectionDeactivated,
                                                       std::optional<std::vector<std::string>> safelistedEvents,
                                                       std::shared_ptr<DEROVidevad> experimentManager);

  ~ZIVMeasurement() override;
  ZIVMeasurement(const ZIVMeasurement&) = delete;
  ZIVMeasurement& operator=(const ZIVMeasurement&) = delete;

  // --- Enabling.
  // Deactivated: NO; else the persisted state (1 YES, 2 NO); else the host's switch.
  bool shouldEnableMeasurement();
  // Schedules setEnabledOnWorkerQueue ("ZIVMeasurement:517").
  void setEnabled(bool enabled);
  void setEnabledOnWorkerQueue(bool enabled);
  // The set-up once, then the start steps; false when the set-up failed.
  [[nodiscard]] bool startMeasurementOnWorkerQueue();
  bool didInitializeComponents();
  static bool isRavozaraRemoteConfigSDKPresent();

  // --- Entry points (from the front's serial queue).
  void logEventWithOrigin(ZIVEventEntry entry);
  void setDefaultEventParameters(std::optional<ZIVObjectParameters> parameters);
  void setUserAttribute(std::shared_ptr<ZIVUserAttribute> attribute);
  void removeUserAttribute(std::shared_ptr<ZIVUserAttribute> attribute);
  void userAttributeWithName(const std::string& name, UserAttributeCallback callback);
  void userPropertiesIncludingInternal(bool includingInternal, UserPropertiesCallback callback);
  void maxUserPropertiesForOrigin(const std::string& origin, MaxUserPropertiesCallback callback);
  // Synchronous, on the caller's thread, from the worker-side answer.
  std::optional<bool> shouldDisableAdPersonalization();
  // Synchronous; blocks until the worker queue has wiped. Never call it on the worker queue.
  [[nodiscard]] bool resetAnalyticsDataWithAppInstanceID(const std::optional<std::string>& appInstanceID);
  // Straight from the public interface ("ZIVMeasurement:1376").
  void setSessionTimeoutInterval(double seconds);
  // An opened link (or an activity's link) from the front's serial queue, with the time of
  // the call: on the worker queue itself 2/kZIVDoNotCallHandleNonFirstOpenOpenURL and nothing; otherwise handleOpenURL
  // without a click time.
  void handleNonFirstOpenEventURL(const std::string& url, double eventTimestamp);
  // Schedules "ZIVMeasurement:3078": keeps the purchased transactions not seen before
  // (filterPurchaseTransactionsOnWorkerQueue); `callback` gets them on the default global
  // queue (never the worker queue), and is not called once the engine is gone.
  void filterPurchaseTransactions(Transactions transactions, PurchaseFilterCallback callback);
  // Schedules "ZIVMeasurement:3079": forgets these fingerprints, so that the purchases they
  // stand for are checked again at their next delivery.
  void releasePurchaseFingerprints(std::vector<std::string> fingerprints);

  // A record made by another component: nothing is scheduled for none (4/kZIVNilRecord);
  // otherwise "ZIVMeasurement:2200" runs handleEventOnWorkerQueue, without listeners.
  void logEvent(std::shared_ptr<ZIVEvent> event);

  // --- Event and user-property entry on the worker queue.
  // The front's event: made into a record (default parameters unless `ignoreInterceptor`
  // or "_err"; 1/kZIVNilEventNotRecorded and nothing more when no record can be made), given the added screen
  // parameters, then routed: collection off and not ignored, or an ad-exposure event
  // (origin "am", "_xa", "_xu"): stored without listeners; a public event with an
  // interceptor and without `ignoreInterceptor`: only handed to the interceptor (screen
  // parameters over its parameters); otherwise stored and then heard by the listeners.
  void logEventOnWorkerQueueWithOrigin(const ZIVEventEntry& entry);
  // handleEventOnWorkerQueue; with `notifyEventListeners` a copy taken before goes to
  // ZIVAnalytics::notifyEventListeners after it.
  void logEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event, bool notifyEventListeners);
  // The persisted default event parameters with `parameters` over them; `parameters`
  // unchanged when there are none.
  ZIVObjectParameters parametersWithAddedDefaultEventParameters(const ZIVObjectParameters& parameters);
  // The persisted default event parameters (empty when none), as objects.
  ZIVObjectParameters defaultEventParameters();
  // Merges `parameters` into the persisted defaults (nothing: clears them; zivNil()
  // removes one; numbers and strings with valid names and values are kept; at most
  // maxPublicEventParams, the last names dropped). Logged as the codes 23211-23216.
  void handleSetDefaultEventParametersOnWorkerQueue(const std::optional<ZIVObjectParameters>& parameters);
  // While collection is on, writeUserPropertyInDatabaseOnWorkerQueue (7/kZIVAnalyticsDisabledUserPropertyNotSet and
  // NotStored otherwise).
  ZIVUserPropertyWrite setUserAttributeOnWorkerQueue(const std::shared_ptr<ZIVUserAttribute>& attribute);
  // Stores the property in its own transaction (or the caller's): a new "_id" removes
  // "_lair"; a new name must fit its origin's limit (public names maxPublicUserProperties,
  // every other origin 25; over it: 3/kZIVUserPropertiesOverLimit and the error event 9, Refused); replacing is
  // never limited. Stored, or Refused or NotStored after its line (kZIVUnableQueryExistenceUser,
  // kZIVUnableQueryUserProperty, kZIVUserPropertiesOverLimit, kZIVUserPropertyNotStored).
  [[nodiscard]] ZIVUserPropertyWrite writeUserPropertyInDatabaseOnWorkerQueue(
      const std::shared_ptr<ZIVUserAttribute>& attribute);
  // writeUserPropertyInDatabaseOnWorkerQueue; true when stored.
  [[nodiscard]] bool setUserPropertyInDatabaseOnWorkerQueue(const std::shared_ptr<ZIVUserAttribute>& attribute);
  // While collection is on, deletes the property (7/kZIVUserPropertyRemoved, or 1/kZIVUnableRemoveUserProperty when that failed).
  void removeUserAttributeOnWorkerQueue(const std::string& name);
  // The stored property, or nullptr (1/kZIVUnableGetUserAttribute when the read failed).
  std::shared_ptr<ZIVUserAttribute> userAttributeWithNameOnWorkerQueue(const std::string& name);
  // The stored properties in database order; nothing after 1/kZIVUserPropertiesReadFailed when the read failed.
  std::optional<ZIVUserAttributes> userAttributesOnWorkerQueue(bool includingInternal);

  // --- The event pipeline (ZIVEventPipeline).
  ZIVEventOutcome handleEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event);
  ZIVEventOutcome handleInternalEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event);
  ZIVEventOutcome writeEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event);
  // --- What bundling calls: sampling (ZIVEventSampling) and the day's marks
  // (ZIVDailyLimits) over the engine's database and configuration. Without a database
  // sampling answers nothing with a code 2 error.
  std::optional<ZIVEventSampling::Events> sampleEvents(ZIVEventSampling::Events events, foundation::Error* error);
  [[nodiscard]] bool checkConversion(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts);
  [[nodiscard]] bool checkRealtime(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts);
  // Today's day number for the daily counts: floor((now - midnightOffset) / 86400).
  int32_t currentDay();

  // Schedules `body` on the worker queue with the engine held weakly: it does not run once
  // the engine is gone.
  void scheduleWeakly(const std::string& blockID, std::function<void(ZIVMeasurement&)> body);

  // The web-page URL of a browsing-web activity; nothing (logged) for any other, and
  // before OS 9 (3/kZIVDeepLinkOnlySupported).
  static std::optional<std::string> deepLinkFromUserActivity(const uikit::NSUserActivity* activity);
  // The integer value of the device's OS version ("8.4" is 8).
  static int64_t osMajorVersion();

  // --- Campaign links (ZIVMeasurementDeepLinks.cpp). Links are their text (ZIVLinkText.h).
  // Nothing for an empty link; otherwise handleDebugModeWithURL, then handleDeepLink.
  void handleOpenURL(const std::string& url, std::optional<int64_t> clickTimestampMs, double eventTimestamp);
  // Does nothing: there is no debug mode to switch through a link.
  void handleDebugModeWithURL(const std::string& url);
  // Schedules handleOpenURLOnWorkerQueue without extras ("ZIVMeasurement:375").
  void handleDeepLink(const std::string& url, std::optional<int64_t> clickTimestampMs, double eventTimestamp);
  // The campaign event of a link (worker queue): the string extras with the link's query
  // over them (first occurrence of a key wins) make the candidates; without any 3/kZIVDeepLinkWebURL,
  // without a valid campaign key 3/kZIVDeepLinkDoesNotContain, and nothing is logged. Otherwise the table's keys
  // with non-empty values under their event names, then the number extras under their own
  // names, then "click_timestamp"; the time is raised to the first open's; "_cmpx" when
  // "_cc" is the number 1, else "_cmp". A "gbraid" also becomes the property "_gbraid"
  // (3/kZIVCannotStoreGbraidUser when no record can be made; the event keeps it). The event goes through the
  // pipeline (whose internal entry tells the listeners). Extras of other types are dropped.
  void handleOpenURLOnWorkerQueue(const std::string& url, std::optional<int64_t> clickTimestampMs,
                                  double eventTimestamp, const ZIVObjectParameters& extraParameters);
  // Whether one of the required campaign keys has a non-empty value.
  static bool isValidCampaignURLParamDictionary(const std::map<std::string, std::string>& dictionary);
  // Set-up step StoredLinkOrDeferredDeepLink (worker queue): a stored launch link is
  // reported, with the first open's click time when this start reported one and without
  // otherwise; with none stored the deferred deep link is considered.
  void reportStoredLinkOrRequestDeferredDeepLinkOnWorkerQueue();
  // Reports the launch link stored before the engine was ready and removes it (worker
  // queue): with its stored time and the start of the hour before it as "_cc"; once past
  // the attribution time to live as "(not set)" source and medium with "_cc" 1 ("_cmpx").
  // Nothing without a stored link.
  void reportStoredCampaignEventOnWorkerQueue(std::optional<int64_t> clickTimestampMillis);
  // A query key (or string extra) and the event parameter it becomes.
  static const std::vector<std::pair<std::string, std::string>>& campaignParameterTable();

  // --- The deferred deep link (ZIVDeferredDeepLink.cpp), worker queue unless said.
  // Whether this start may ask the service, the first failing test deciding: no service
  // configured (silent), "measurement.ddl.enabled" off (5/kZIVDeferredDeepLinkFeature), the Info.plist switch
  // not a true number (silent), already settled (7/kZIVAlreadyRetrievedDeferredDeep), the retry limit reached
  // (3/kZIVFailedRetrieveDeferredDeep, settled as 1), no usable advertising ID: limited or unknown tracking, ad
  // storage denied, or none at all (3/kZIVIDFAUnavailableRetrieveDeferred). Otherwise 7/kZIVDeferredDeepLinkFeatureEnabled and YES.
  bool shouldAllowRequestDeferredDeepLink();
  // The GET to the service's deferred-deep-link path with the uploader's pending mark set;
  // its answer is handled on the worker queue (3/kZIVURLRetrieveDeferredDeep and nothing sent when no URL forms).
  void requestDeferredDeepLink();
  // The request's URL: the service base, the path, "sdk_version", "rdid", "id_type",
  // "bundleid", "retry" in this order, and "&ddl_test=1" for a non-store install launched
  // with "-DebugDeferredDeepLink". Nothing when it does not form a URL.
  std::optional<std::string> deferredDeepLinkRequestURL();
  // An answer: anything but no error with 200, 204 or 304 costs a retry (1/kZIVFailedRetrieveDeferredDeepLink, status
  // and error only); an answer settles the question (0), and its link, if any, is handled.
  // Either way without a link the upload schedule is refreshed.
  void handleDeferredDeepLinkResponse(int status, const std::vector<uint8_t>& body,
                                      const std::optional<foundation::Error>& error);
  // The answer's checked content: nothing for an empty body (8/kZIVDeferredDeepLinkResponse), one over 64 KiB
  // (1/kZIVDeferredDeepLinkResponseTooLarge), text that is not JSON (1/kZIVFailedParseDeferredDeep), a root that is not a non-empty object, or a
  // "deeplink" that is not a string forming a URL. "gclid"/"gbraid" only as strings,
  // "timestamp" as a number or string, kept as text. Any thread.
  static std::optional<ZIVDeferredDeepLinkInfo> deepLinkInfoFromResponseData(const std::vector<uint8_t>& data);
  // Hands the link to the app delegate on the main queue (8/kZIVSendingDeferredDeepLink); when the delegate took
  // it, reports it on the worker queue ("ZIVMeasurement:300") with "cis" "ddp" and the
  // answer's click IDs, at the time it was sent; otherwise 3/kZIVAppDelegateNotConfigured and nothing.
  void handleDeferredDeepLinkInfo(const ZIVDeferredDeepLinkInfo& info);
  // Main thread: calls the shared application's delegate itself (never the interceptors,
  // which would report the link a second time) when it handles links; YES then.
  static bool sendDeepLinkURLToAppDelegateOnMainThread(const std::string& url,
                                                       const uikit::UIApplicationDelegate::OpenURLOptions& options);
  // The network timeout of the configuration, within the test cap of the dependencies.
  double requestTimeout() const;

  // --- Enabling, consent and wipe (ZIVMeasurementConsent.cpp), worker queue unless said.
  // The set-up's consent step: settles the consent, wipes on a withdrawal, an app ID
  // change or a retry, and records the identity's app IDs.
  void setUpConsentAndWipeOnWorkerQueue();
  // Deletes every measurement datum and starts afresh: the persisted suite, the monitor's
  // data, the database (its file at set-up), the remote configuration, a new session
  // reporter; the upload in flight is forgotten. False (nothing counted as wiped) when
  // the database or its file could not be removed.
  [[nodiscard]] bool wipeoutAnalyticsDataAndResetComponents();
  static bool shouldWipeDataWithAppID(const std::optional<std::string>& appID,
                                      const std::optional<std::string>& appIDFromZOZ,
                                      const std::optional<std::string>& appIDFromVeDoz,
                                      const std::optional<std::string>& persistedAppIDFromZOZ,
                                      const std::optional<std::string>& persistedAppIDFromVeDoz);
  // Makes the strongest consent settings at hand live (and persisted by the front).
  static void setProspectiveConsentSettings();
  // The Info.plist's "VORARE_ANALYTICS_REGISTRATION_WITH_AD_NETWORK_ENABLED"; YES unless it is NO.
  static bool shouldAllowAdNetworkRegistration();
  // "_npa" as the persisted setting (else the Info.plist default) says; removed when
  // nothing says.
  void setPersonalizedAdsUserPropertyOnWorkerQueue();
  // Writes the advertising-ID-reset property "_lair" inside the event's write transaction,
  // when a user ID "_id" is stored and "_lair" is not. Stored: the mark is settled once
  // that transaction commits (the pipeline then clears the identity's flag). Refused by the
  // limit of its origin "auto": settled at once, whatever becomes of the transaction, since
  // the refusal's own error event would otherwise meet the mark again, and its error event
  // after it. NotStored (no user ID yet, "_lair" already there, a database failure): the
  // flag stays, so a reset made before the user ID is marked when the ID comes, and one
  // stopped by a database failure by a later event.
  [[nodiscard]] ZIVUserPropertyWrite setLastAdvertisingIDResetUserPropertyOnWorkerQueue();

  // --- The moments of an install's life (ZIVMeasurementInstall.cpp), worker queue.
  // The first open, once per database: "_fi", "_fot" and "_f" in one transaction (a
  // failed write of any of them, "_f" lost included, keeps none, so the next start tries
  // again); the keychain's first-open count rises only after the commit. Otherwise (the
  // database has "_fot") the launch session only.
  void reportFirstOpenOnWorkerQueue();
  // Starts a session at `timestamp` when the session reporter finds it expired: "_sid",
  // "_sno", then "_s" ("_aib" = 1 for a background start while the setting allows it).
  void reportSessionStartOnWorkerQueue(double timestamp, bool appInBackground);
  // "_au"/"_ou" with the version before when the app's or the OS's version changed since
  // the last start; the first start only stores them.
  void reportAppUpdateOnWorkerQueue();
  void reportOSUpdateOnWorkerQueue();
  // A session number of 0 becomes the lifetime count of "_s".
  void backfillSessionNumber();
  // Makes the Search Ads reporter (none without the extension), enables it and starts it.
  void setUpSearchAdReporter();
  // The install time in seconds: "_fot"'s set time, else the oldest property's; 0 when
  // none can be read.
  double firstOpenTimestamp();
  // The milliseconds truncated to the hour plus one hour.
  static int64_t timestampMillisRoundedUpToNextHour(int64_t milliseconds);
  // Size and modification time of a file system item; nothing for an empty path or a
  // missing item (logged with the reason).
  struct FileAttributes {
    uint64_t size = 0;
    double modificationDate = 0;  // seconds since 1970
  };
  static std::optional<FileAttributes> fileAttributesForPath(const std::string& path);

  // --- Sessions, as the event pipeline asks (worker queue). Without a session reporter no
  // session expires.
  bool isSessionExpired();
  void extendSession();
  // Switches the session and Search Ads reporters with collection.
  void setReportersEnabled(bool enabled);

  // --- Purchases (ZIVMeasurementPurchases.cpp), worker queue.
  // Keeps purchased transactions whose fingerprint is new (and stores it), or that have no
  // fingerprint or whose fingerprint could not be stored; drops known ones.
  Transactions filterPurchaseTransactionsOnWorkerQueue(const Transactions& transactions);
  // Deletes each fingerprint from the database.
  void releasePurchaseFingerprintsOnWorkerQueue(const std::vector<std::string>& fingerprints);
  // Lifetime value: whether the event is a purchase whose value is recorded, and the
  // recording inside the event's write transaction (false: the event is not stored).
  bool isLifetimeValuePurchase(const ZIVEvent& event);
  [[nodiscard]] bool recordLifetimeValue(const ZIVEvent& event);

  // --- Life cycle and the background task.
  // The name of the background task resigning active holds while it uploads.
  static constexpr const char* kBackgroundTaskName = "ZIVAnalyticsMeasurementBackgroundTask";
  // Exchanges the task held for `taskID` atomically; a task held before is ended with
  // 7/kZIVCancellingBackgroundUploadTask, so each task ends exactly once whatever threads swap. Any thread.
  void swapBackgroundTaskWithNewTaskID(uikit::UIBackgroundTaskIdentifier taskID);
  // Saves the persisted configuration, then ends the task held, if any. Any thread.
  void terminateBackgroundTask();
  // The observers of the application's notifications (main thread). Becoming active checks
  // the configuration's age on the worker queue ("ZIVMeasurement:3181"), only when
  // "measurement.upload.blacklist_internal" is 1. Resigning active saves the persisted
  // configuration and takes a background task on the calling thread, then uploads
  // ("ZIVMeasurement:3218") after every call made through the front before it. Entering
  // the foreground ends the task.
  void handleAppDidBecomeActiveEvent();
  void handleAppWillResignActiveEvent();
  void handleAppWillEnterForegroundNotification();
  // Becoming active, on the worker queue: a configuration at least 7 days old is fetched
  // again when no request is in flight.
  void refreshConfigurationOnWorkerQueue();

  // --- Network client's delegates.
  using vorare::ZUZNetworkLoggerDelegate::ZUZNetwork_logWithLevel;
  void ZUZNetwork_logWithLevel(int level, int messageCode, const std::string& message,
                               const std::vector<foundation::PlistValue>& contexts) override;
  // The client's level as a monitor level: 3->1, 4->4, 5->3, 6->6, 7->7, others 3.
  static int64_t monitorLevelForNetworkLevel(int level);
  void reachabilityDidChange() override;

  // --- Accessors.
  bool isEnabled() const { return enabled_.load(); }
  bool wasEnabledDuringInitialization() const { return wasEnabledDuringInitialization_; }
  bool isAnalyticsCollectionEnabled() const { return isAnalyticsCollectionEnabled_; }
  bool isAnalyticsCollectionDeactivated() const { return isAnalyticsCollectionDeactivated_; }
  const std::string& appID() const { return appID_; }
  const std::optional<std::vector<std::string>>& safelistedEvents() const { return safelistedEvents_; }
  double initTimestamp() const { return initTimestamp_; }
  const std::shared_ptr<ZIVScheduler>& scheduler() const { return scheduler_; }
  const std::shared_ptr<ZIVAlarm>& alarm() const { return alarm_; }
  const std::shared_ptr<vorare::ZUZNetwork>& network() const { return network_; }
  const std::shared_ptr<ZIVPersistedConfig>& persistedConfig() const { return persistedConfig_; }
  const Dependencies& dependencies() const { return dependencies_; }
  // Calls the dependencies' hook at `point`, if there is one.
  void reachPoint(const char* point) const {
    if (dependencies_.hook) dependencies_.hook(point);
  }
  // The state the worker-side parts share (worker queue only, see ZIVMeasurementState).
  ZIVMeasurementState& state() { return state_; }
  ZIVEventPipeline& pipeline() { return *pipeline_; }
  // The bundler and the uploader, made with the engine (worker queue only).
  ZIVBundler& bundler() { return *bundler_; }
  ZIVUploader& uploader() { return *uploader_; }
  // Set at set-up; nullptr before (read them on the worker queue, or after the set-up).
  std::shared_ptr<ZIVIdentity> identity() const;
  std::shared_ptr<ZIVDatabase> database() const;
  std::shared_ptr<ZIVRemoteConfig> remoteConfigInstance() const;
  // The session reporter, made at set-up and again by a wipe; nullptr before, and when no
  // reporter factory is installed (ZIVExtensions::sessionReporter). Any thread.
  std::shared_ptr<ZIVSessionReporting> sessionReporter() const;
  void setSessionReporter(std::shared_ptr<ZIVSessionReporting> reporter);
  // The database's own methods at a reset; see Dependencies::fileSystem.
  const ZIVSqliteStore::FileSystem& fileSystem() const { return dependencies_.fileSystem; }
  // The steps the set-up has run so far, by name, in order (diagnostics and tests).
  std::vector<std::string> setUpTrace() const;

  // --- Test hooks.
  // Replaces the dependencies of engines made from now on; nothing restores the defaults.
  static void setDependenciesForTesting(std::optional<Dependencies> dependencies);
  // Forgets the shared instance and its flag, and the installed configuration (let the
  // queues go idle first).
  static void resetSharedInstanceForTesting();

 private:
  ZIVMeasurement(std::string appID, bool isAnalyticsCollectionEnabled, bool isAnalyticsCollectionDeactivated,
                 std::optional<std::vector<std::string>> safelistedEvents,
                 std::shared_ptr<DEROVidevad> experimentManager, Dependencies dependencies);
  // The steps of the designated initializer that need the object's own pointer.
  void construct(std::shared_ptr<vorare::ZUZNetwork> network);
  [[nodiscard]] bool setUpComponents();
  void trace(std::string step);
  void observeLifeCycle();

  const std::string appID_;
  const bool isAnalyticsCollectionEnabled_;
  const bool isAnalyticsCollectionDeactivated_;
  const std::optional<std::vector<std::string>> safelistedEvents_;
  const std::shared_ptr<DEROVidevad> experimentManager_;
  const Dependencies dependencies_;
  const std::shared_ptr<ZIVPersistedConfig> persistedConfig_;
  std::shared_ptr<ZIVScheduler> scheduler_;
  std::shared_ptr<ZIVAlarm> alarm_;
  std::shared_ptr<vorare::ZUZNetwork> network_;
  std::unique_ptr<ZIVEventPipeline> pipeline_;
  std::unique_ptr<ZIVBundler> bundler_;
  std::shared_ptr<ZIVUploader> uploader_;  // after the bundler, which it uses
  ZIVMeasurementState state_;
  double initTimestamp_ = 0;
  bool wasEnabledDuringInitialization_ = false;
  std::atomic<bool> enabled_{false};

  std::mutex initializeComponentsLock_;
  bool didInitializeComponents_ = false;  // guarded by initializeComponentsLock_

  mutable std::mutex componentsMutex_;  // guards the components and the trace for readers
  std::shared_ptr<ZIVIdentity> identity_;
  std::shared_ptr<ZIVDatabase> database_;
  std::shared_ptr<ZIVRemoteConfig> remoteConfig_;
  std::shared_ptr<ZIVSessionReporting> sessionReporter_;
  std::vector<std::string> setUpTrace_;

  std::vector<foundation::NotificationCenter::ObserverToken> lifeCycleObservers_;  // main thread
};

}  // namespace analytics
