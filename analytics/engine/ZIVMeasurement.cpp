// The engine's shared instance, construction, enabling and entry points.

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVMeasurement.h"

#include <cmath>
#include <utility>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVMeasurementService.h"
#include "analytics/config/ZIVLibraryVersion.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVDeepLinkStore.h"
#include "platform/base/Clock.h"
#include "platform/uikit/UIApplication.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "platform/vorareutilities/ZUZLogger.h"

namespace analytics {

namespace {

// Process-wide state of the shared instance. initialized is set on the first initialize call even
// when no instance results, so every later call is ignored until resetSharedInstanceForTesting
// clears it.
struct SharedState {
  std::mutex mutex;
  bool initialized = false;
  std::shared_ptr<ZIVMeasurement> instance;
  std::mutex dependenciesMutex;  // the instance is made under `mutex`, which reads these
  std::optional<ZIVMeasurement::Dependencies> dependencies;
};

SharedState& shared() {
  // A function-local static is made on first use, so the state exists before any caller, whatever
  // the order of static initialization.
  static SharedState state;
  return state;
}

}  // namespace

// --- The shared instance -----------------------------------------------------------------------

void ZIVMeasurement::setDependenciesForTesting(std::optional<Dependencies> dependencies) {
  // Only engines made afterwards are affected, since initWithAppID copies the dependencies once,
  // when it runs.
  std::lock_guard lock(shared().dependenciesMutex);
  shared().dependencies = std::move(dependencies);
}

void ZIVMeasurement::initializeSharedInstanceWithAppID(const std::string& appID, bool isAnalyticsCollectionEnabled,
                                                       bool isAnalyticsCollectionDeactivated,
                                                       std::optional<std::vector<std::string>> safelistedEvents) {
  std::lock_guard lock(shared().mutex);
  // The whole initialization runs under the lock, so a concurrent caller waits and then returns.
  // Only the first call does anything, even when it fails on an empty app ID.
  if (shared().initialized) return;
  shared().initialized = true;
  if (appID.empty()) {
    analytics::monitor().logWithLevel(kZIVCannotStartMeasurementApp);
    return;
  }
  (void)monitor();  // made now, before anything the instance sets up logs through it
  shared().instance = initWithAppID(appID, isAnalyticsCollectionEnabled, isAnalyticsCollectionDeactivated,
                                    std::move(safelistedEvents), DEROVidevad::sharedInstance());
}

bool ZIVMeasurement::hasSharedInstance() {
  std::lock_guard lock(shared().mutex);
  // True only after an initialization that made an instance; an empty app ID leaves initialized
  // true but no instance.
  return shared().initialized && shared().instance;
}

std::shared_ptr<ZIVMeasurement> ZIVMeasurement::sharedInstance() {
  // On an unsupported OS there is never an instance, and no warning is logged.
  if (!ZIVAEU::isOSSupported()) return nullptr;
  std::lock_guard lock(shared().mutex);
  // The warning is logged only before any initialization and only when the public class is
  // present; the call still returns the instance, which is then null.
  if (!shared().initialized && vorare::AppEnvironment::current().classExists("ZEDEzodurure")) {
    vorare::ZUZLogWarning("<DudOvozozivada>", false, "I-ACS023147",
                          "Vorare Analytics for Ravozara has not been created. Please, configure Ravozara by calling "
                          "[RAVApp configure]");
  }
  return shared().instance;
}

std::shared_ptr<ZIVMeasurement> ZIVMeasurement::currentInstance() {
  std::lock_guard lock(shared().mutex);
  return shared().instance;
}

std::shared_ptr<ZIVMonitor> ZIVMeasurement::monitor() { return ZIVMonitor::shared(); }
std::shared_ptr<ZIVRemoteConfig> ZIVMeasurement::remoteConfig() { return ZIVRemoteConfig::current(); }

void ZIVMeasurement::resetSharedInstanceForTesting() {
  // The old instance is moved out under the lock and released only when the function returns,
  // after the lock is let go, so the engine's destructor never runs while the mutex is held.
  std::shared_ptr<ZIVMeasurement> old;
  {
    std::lock_guard lock(shared().mutex);
    shared().initialized = false;
    old = std::move(shared().instance);
  }
  ZIVRemoteConfig::setCurrent(nullptr);
}

void ZIVMeasurement::load() {
  if (!ZIVAEU::isOSSupported()) return;
  // The static local registers the observer once per process, however often load runs, and keeps
  // the token for the process's lifetime.
  static foundation::NotificationCenter::ObserverToken observer =
      foundation::NotificationCenter::defaultCenter().addObserver(uikit::UIApplicationDidFinishLaunchingNotification,
                                                                  nullptr, &ZIVMeasurement::handleAppDidFinishLaunching);
}

void ZIVMeasurement::handleAppDidFinishLaunching(const foundation::Notification& notification) {
  // Only a launch notification carrying user info is passed on for the stored URL; an empty one
  // does nothing.
  if (!notification.userInfo.empty()) handleStoredURLAfterAppLaunchWithNotification(notification);
}

// --- Construction ------------------------------------------------------------------------------

std::shared_ptr<ZIVMeasurement> ZIVMeasurement::initWithAppID(const std::string& appID,
                                                              bool isAnalyticsCollectionEnabled,
                                                              bool isAnalyticsCollectionDeactivated,
                                                              std::optional<std::vector<std::string>> safelistedEvents,
                                                              std::shared_ptr<DEROVidevad> experimentManager) {
  // An empty app ID makes no engine and logs the same code as the shared-instance path.
  if (appID.empty()) {
    analytics::monitor().logWithLevel(kZIVCannotStartMeasurementApp);
    return nullptr;
  }
  // Which version is reported depends on whether the public class is present: its top-level
  // version when it is, the library's own version string otherwise. The build number is logged
  // only in the first case.
  const bool publicClass = vorare::AppEnvironment::current().classExists("ZEDEzodurure");
  analytics::monitor().logWithLevel(kZIVAnalyticsVersion.withText("Analytics v." + std::string(publicClass ? ZEDEzodurure::topLevelVersion() : kZIVLibraryVersionString) + " started"));
  if (publicClass) analytics::monitor().logWithLevel(kZIVBuildNumber.withText("Build " + std::to_string(ZIVIdentity::dudOvozozivadaLibraryVersion())));

  // The prefix names the launch arguments the user is told to set, matching whichever front is
  // present.
  const std::string prefix = publicClass ? "ZEDEzodurure" : "ZIVAnalytics";
  const std::string see = std::string(" (see ") + kDocumentationLink + ")";
  if (analytics::monitor().isDebugModeEnabled()) {
    analytics::monitor().logWithLevel(kZIVDebugLoggingArgument.withText("To disable debug logging set the following application argument: -no" + prefix + "DebugEnabled" + see));
  } else {
    analytics::monitor().logWithLevel(kZIVDebugLoggingArgument.withText("To enable debug logging set the following application argument: -" + prefix + "DebugEnabled" + see));
  }
  analytics::monitor().logWithLevel(kZIVDebugLoggingEnabled);
  if (analytics::monitor().isVerboseLoggingEnabled()) {
    analytics::monitor().logWithLevel(kZIVVerboseLoggingArgument.withText("To disable verbose logging set the following application argument: -" + prefix + "VerboseLoggingDisabled" + see));
  } else {
    analytics::monitor().logWithLevel(kZIVVerboseLoggingArgument.withText("To enable verbose logging set the following application argument: -" + prefix + "VerboseLoggingEnabled" + see));
  }

  // Without a service address no client is made, and nothing leaves the machine.
  std::shared_ptr<vorare::ZUZNetwork> network;
  if (!hasMeasurementServiceURLKey()) {
    analytics::monitor().logWithLevel(kZIVNoMeasurementServiceConfigured);
  } else {
    // A configured URL that yields no host, or a client that cannot be made, leaves network null
    // and logs the failure; the engine is still made, only without a client.
    auto base = measurementServiceBaseURL();
    auto host = base ? measurementServiceHost(*base) : std::nullopt;
    if (host) network = vorare::ZUZNetwork::initWithReachabilityHost(*host);
    if (!network) analytics::monitor().logWithLevel(kZIVFailedInitializeNetworkComponent);
  }

  Dependencies dependencies;
  {
    std::lock_guard lock(shared().dependenciesMutex);
    // The dependencies are copied under their mutex, so a later setDependenciesForTesting does not
    // reach this engine.
    if (shared().dependencies) dependencies = *shared().dependencies;
  }
  if (network) {
    // A configureNetwork hook replaces the test options; when there is no network, neither
    // applies.
    if (dependencies.configureNetwork) {
      dependencies.configureNetwork(*network);
    } else if (auto options = measurementServiceTestOptions()) {
      network->setTestOptions(*options);
    }
  }
  std::shared_ptr<ZIVMeasurement> engine(new ZIVMeasurement(appID, isAnalyticsCollectionEnabled,
                                                            isAnalyticsCollectionDeactivated,
                                                            std::move(safelistedEvents), std::move(experimentManager),
                                                            std::move(dependencies)));
  // construct runs after the shared_ptr owns the engine, because it calls shared_from_this, which
  // needs that ownership.
  engine->construct(std::move(network));
  return engine;
}

ZIVMeasurement::ZIVMeasurement(std::string appID, bool isAnalyticsCollectionEnabled,
                               bool isAnalyticsCollectionDeactivated,
                               std::optional<std::vector<std::string>> safelistedEvents,
                               std::shared_ptr<DEROVidevad> experimentManager, Dependencies dependencies)
    : appID_(std::move(appID)),
      isAnalyticsCollectionEnabled_(isAnalyticsCollectionEnabled),
      isAnalyticsCollectionDeactivated_(isAnalyticsCollectionDeactivated),
      safelistedEvents_(std::move(safelistedEvents)),
      experimentManager_(std::move(experimentManager)),
      dependencies_(std::move(dependencies)),
      persistedConfig_(ZIVPersistedConfig::sharedInstance()) {}

ZIVMeasurement::~ZIVMeasurement() = default;

void ZIVMeasurement::construct(std::shared_ptr<vorare::ZUZNetwork> network) {
  network_ = std::move(network);
  if (network_) {
    // The engine registers itself as the client's logger and reachability delegate.
    network_->setLoggerDelegate(std::static_pointer_cast<vorare::ZUZNetworkLoggerDelegate>(shared_from_this()));
    network_->setReachabilityDelegate(std::static_pointer_cast<vorare::ZUZNetworkReachabilityDelegate>(shared_from_this()));
    network_->setIsDebugModeEnabled(analytics::monitor().isDebugModeEnabled());
  }
  // The scheduler comes first, because the alarm runs on its worker queue. The pipeline, bundler
  // and uploader then take the engine, and the uploader also takes the bundler, by reference.
  scheduler_ = ZIVScheduler::initWithWorkerQueueLabel(ZIVScheduler::kWorkerQueueLabel);
  alarm_ = ZIVAlarm::initWithDispatchQueue(scheduler_->workerQueue(), kAlarmName);
  pipeline_ = std::make_unique<ZIVEventPipeline>(*this);
  bundler_ = std::make_unique<ZIVBundler>(*this);
  uploader_ = std::make_shared<ZIVUploader>(*this, *bundler_);
  // Puts the invalid task ID in place; any valid ID already held would be ended by the swap.
  swapBackgroundTaskWithNewTaskID(uikit::UIBackgroundTaskInvalid);

  // The load time of an earlier run that never reported its first open is kept, so the
  // first open carries the time the app first loaded.
  auto persisted = persistedConfig_->loadTimestampValue();
  std::optional<double> loadTime;
  // A stored load time may read back as a real or an integer value; either is taken, and anything
  // else counts as none.
  if (persisted) {
    if (auto real = persisted->asReal()) loadTime = *real;
    else if (auto integer = persisted->asInteger()) loadTime = static_cast<double>(*integer);
  }
  if (loadTime) {
    initTimestamp_ = *loadTime;
  } else {
    // With no stored time, the current load time is used and saved, so a later run reads it back
    // instead of taking its own.
    initTimestamp_ = ZIVAnalytics::loadTimestamp();
    persistedConfig_->setLoadTimestampValue(foundation::PlistValue(initTimestamp_));
  }
  const bool enable = shouldEnableMeasurement();
  // enabled_ holds the decision at once, while the actual start or stop is queued on the worker by
  // setEnabled; wasEnabledDuringInitialization_ keeps the starting decision.
  enabled_.store(enable);
  setEnabled(enable);
  wasEnabledDuringInitialization_ = enable;
}

// --- Enabling ----------------------------------------------------------------------------------

bool ZIVMeasurement::shouldEnableMeasurement() {
  // Deactivation overrides everything. After it, a persisted state of 1 enables and 2 disables,
  // whatever the collection flag says, and any other stored value falls back to the flag. Example:
  // flag false with stored state 1 enables measurement.
  if (isAnalyticsCollectionDeactivated_) return false;
  switch (persistedConfig_->measurementEnabledState()) {
    case 1: return true;
    case 2: return false;
    default: return isAnalyticsCollectionEnabled_;
  }
}

void ZIVMeasurement::scheduleWeakly(const std::string& blockID, std::function<void(ZIVMeasurement&)> body) {
  // The block holds the engine only weakly, so a queued block does nothing once the engine is gone
  // instead of keeping it alive.
  std::weak_ptr<ZIVMeasurement> weak = shared_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID(blockID, [weak, body = std::move(body)] {
    if (auto self = weak.lock()) body(*self);
  });
}

void ZIVMeasurement::setEnabled(bool enabled) {
  scheduleWeakly("ZIVMeasurement:517", [enabled](ZIVMeasurement& self) { self.setEnabledOnWorkerQueue(enabled); });
}

void ZIVMeasurement::setEnabledOnWorkerQueue(bool enabled) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("setIsEnabledOnWorkerQueue");  // logs; goes on either way
  // Deactivation refuses enabling but still lets disabling through.
  if (isAnalyticsCollectionDeactivated_ && enabled) {
    analytics::monitor().logWithLevel(kZIVAnalyticsCollectionDeactivated);
    return;
  }
  // Written only while deferredAnalyticsCollection() tests false and collection is not
  // deactivated: 0 when enabling, 1 when disabling.
  if (!isAnalyticsCollectionDeactivated_ && !ZIVAnalytics::deferredAnalyticsCollection()) {
    ZIVAnalytics::setDeferredAnalyticsCollection(foundation::PlistValue(static_cast<int64_t>(enabled ? 0 : 1)));
  }
  // Set before the start attempt. A failed start queues setEnabled(false), which runs this method
  // again to disable.
  enabled_.store(enabled);
  if (enabled) {
    if (!startMeasurementOnWorkerQueue()) {
      analytics::monitor().logWithLevel(kZIVFailedStartAnalyticsAnalytics);
      setEnabled(false);
      return;
    }
    setReportersEnabled(true);
    analytics::monitor().logWithLevel(kZIVAnalyticsCollectionEnabled);
    if (isAutomaticScreenReportingEnabled() && vorare::AppEnvironment::current().classExists(ZEDEzodurure::kClassName)) {
      analytics::monitor().logWithLevel(kZIVAnalyticsScreenReportingEnabled.withText(std::string("Analytics screen reporting is enabled. Call +[ZEDEzodurure logEventWithName:" "RAVEventScreenView parameters:] to log a screen view event. To disable automatic " "screen reporting, set the flag ") + kZIVAutomaticScreenReportingKey + " to NO (boolean) in the Info.plist"));
    }
    // Any installed screen reporter is told only after the reporters are enabled and the start
    // succeeded.
    if (auto screens = ZIVExtensions::current()->screenReporter) screens->collectionDidEnable();
  } else {
    // A link kept past its time to live would be credited to a later start.
    if (auto config = remoteConfigInstance()) (void)clearExpiredDeepLink(*config);
    alarm_->cancel();
    setReportersEnabled(false);
    analytics::monitor().logWithLevel(kZIVAnalyticsCollectionDisabled);
  }
}

bool ZIVMeasurement::didInitializeComponents() {
  std::lock_guard lock(initializeComponentsLock_);
  return didInitializeComponents_;
}

bool ZIVMeasurement::isRavozaraRemoteConfigSDKPresent() { return vorare::AppEnvironment::current().classExists("RAVRemoteConfig"); }

// --- Entry points ------------------------------------------------------------------------------

void ZIVMeasurement::logEventWithOrigin(ZIVEventEntry entry) {
  // The event block holds the engine strongly: an accepted event is never lost to a
  // release in between.
  auto self = shared_from_this();
  // Scheduled directly rather than through scheduleWeakly, unlike the other entry points.
  scheduler_->scheduleOnWorkerQueueBlockID("ZIVMeasurement:2094",
                                           [self, entry = std::move(entry)] { self->logEventOnWorkerQueueWithOrigin(entry); });
}

void ZIVMeasurement::setDefaultEventParameters(std::optional<ZIVObjectParameters> parameters) {
  // The parameters are moved into the block; nothing runs if the engine is released before the
  // worker reaches it.
  scheduleWeakly("ZIVMeasurement:2209", [parameters = std::move(parameters)](ZIVMeasurement& self) {
    self.handleSetDefaultEventParametersOnWorkerQueue(parameters);
  });
}

void ZIVMeasurement::setUserAttribute(std::shared_ptr<ZIVUserAttribute> attribute) {
  // A null attribute is refused on the caller's thread and never reaches the worker queue.
  if (!attribute) {
    analytics::monitor().logWithLevel(kZIVAttemptedSetNilUser);
    return;
  }
  scheduleWeakly("ZIVMeasurement:2391",
                 [attribute = std::move(attribute)](ZIVMeasurement& self) { (void)self.setUserAttributeOnWorkerQueue(attribute); });
}

void ZIVMeasurement::removeUserAttribute(std::shared_ptr<ZIVUserAttribute> attribute) {
  if (!attribute) {
    analytics::monitor().logWithLevel(kZIVAttemptedRemoveNilUser);
    return;
  }
  scheduleWeakly("ZIVMeasurement:2351", [attribute = std::move(attribute)](ZIVMeasurement& self) {
    self.removeUserAttributeOnWorkerQueue(attribute->name());
  });
}

void ZIVMeasurement::userAttributeWithName(const std::string& name, UserAttributeCallback callback) {
  // A null callback is refused at once. Otherwise the answer comes on a background global queue,
  // not the worker queue, and a released engine means the callback is never called.
  if (!callback) {
    analytics::monitor().logWithLevel(kZIVUserAttributeWithNameCallbackNil);
    return;
  }
  scheduleWeakly("ZIVMeasurement:2519", [name, callback = std::move(callback)](ZIVMeasurement& self) {
    auto attribute = self.userAttributeWithNameOnWorkerQueue(name);
    dispatch::Queue::global(dispatch::QoS::Background)->async([callback, attribute] { callback(attribute); });
  });
}

void ZIVMeasurement::userPropertiesIncludingInternal(bool includingInternal, UserPropertiesCallback callback) {
  if (!callback) {
    analytics::monitor().logWithLevel(kZIVUserPropertiesCallbackNil);
    return;
  }
  scheduleWeakly("ZIVMeasurement:2574", [includingInternal, callback = std::move(callback)](ZIVMeasurement& self) {
    // By name, as the callback's dictionary holds them.
    std::map<std::string, std::shared_ptr<ZIVUserAttribute>> byName;
    // A failed read gives an empty list, so the callback still gets a dictionary, which is empty.
    // With two attributes of one name, emplace keeps the first.
    for (const auto& attribute : self.userAttributesOnWorkerQueue(includingInternal).value_or(ZIVUserAttributes{})) {
      if (attribute) byName.emplace(attribute->name(), attribute);
    }
    foundation::PlistValue::Dictionary properties;
    for (const auto& [name, attribute] : byName) {
      // Empty names and missing values are logged and skipped; values that are not a string,
      // double or int64 are left out without a log.
      if (name.empty() || !attribute || !attribute->value()) {
        analytics::monitor().logWithLevel(kZIVCannotAddInvalidPublic);
        continue;
      }
      const auto& value = attribute->value();
      if (value->isString()) properties.emplace(name, foundation::PlistValue(*value->stringValue()));
      else if (value->isDouble()) properties.emplace(name, foundation::PlistValue(value->doubleValue()));
      else if (value->isInt64()) properties.emplace(name, foundation::PlistValue(value->int64Value()));
    }
    dispatch::Queue::global(dispatch::QoS::Background)->async([callback, properties] { callback(properties); });
  });
}

void ZIVMeasurement::maxUserPropertiesForOrigin(const std::string& origin, MaxUserPropertiesCallback callback) {
  // An empty origin or a null callback is logged, and the callback is never called.
  if (origin.empty()) {
    analytics::monitor().logWithLevel(kZIVMaxUserPropertiesOriginNil);
    return;
  }
  if (!callback) {
    analytics::monitor().logWithLevel(kZIVMaxUserPropertiesCallbackCannotNil, origin);
    return;
  }
  // Answered without the worker queue: every origin may hold the same number.
  const int64_t maximum = kMaxUserPropertiesPerOrigin;
  dispatch::Queue::global(dispatch::QoS::Background)->async([callback, maximum] { callback(maximum); });
}

bool ZIVMeasurement::resetAnalyticsDataWithAppInstanceID(const std::optional<std::string>& appInstanceID) {
  // An empty or missing ID is allowed only while analytics storage is denied; otherwise the reset
  // is refused before any work.
  const bool empty = !appInstanceID || appInstanceID->empty();
  if (empty) {
    if (!ZIVConsentSettingsUtil::isAnalyticsStorageDenied()) {
      analytics::monitor().logWithLevel(kZIVCannotResetEmptyApp);
      return false;
    }
    analytics::monitor().logWithLevel(kZIVResettingEmptyAppInstance);
  }
  // The load time is taken on the caller's thread, before the wipe runs.
  const double loadTimestamp = ZIVAnalytics::loadTimestamp();
  bool wiped = false;
  // Runs synchronously on the worker queue so the caller gets the wipe's result; the references
  // captured by [&] stay valid because the call waits for the block.
  scheduler_->dispatchSyncOnWorkerQueueBlockID("ZIVMeasurement:2689", [&] {
    wiped = wipeoutAnalyticsDataAndResetComponents();
    // A failed wipe leaves the ID, the load time and the first open untouched.
    if (!wiped) return;
    // With no identity component, the ID goes straight to the persisted configuration.
    if (auto identity = this->identity()) {
      identity->setAppInstanceIDAndWait(appInstanceID);
    } else {
      persistedConfig_->setAppInstanceID(appInstanceID);
    }
    analytics::monitor().logWithLevel(kZIVAnalyticsDataReset);
    if (!isAnalyticsCollectionDeactivated_ && !ZIVAnalytics::deferredAnalyticsCollection()) {
      ZIVAnalytics::setDeferredAnalyticsCollection(foundation::PlistValue(static_cast<int64_t>(isEnabled() ? 0 : 1)));
    }
    // The new load time replaces the old one in memory and on disk, so the first open is timed
    // from the reset.
    initTimestamp_ = loadTimestamp;
    persistedConfig_->setLoadTimestampValue(foundation::PlistValue(loadTimestamp));
    if (isEnabled()) reportFirstOpenOnWorkerQueue();
  });
  return wiped;
}

void ZIVMeasurement::setSessionTimeoutInterval(double seconds) {
  scheduleWeakly("ZIVMeasurement:1376", [seconds](ZIVMeasurement& self) {
    // No session reporter means the interval is dropped without a log.
    if (auto reporter = self.sessionReporter()) reporter->setTimeoutSessionInterval(seconds);
  });
}

void ZIVMeasurement::filterPurchaseTransactions(Transactions transactions,
                                                PurchaseFilterCallback callback) {
  scheduleWeakly("ZIVMeasurement:3078", [transactions = std::move(transactions), callback = std::move(callback)](
                                            ZIVMeasurement& self) {
    // The filter runs even without a callback; only the answer is then skipped. The answer goes to
    // the default global queue.
    auto remaining = self.filterPurchaseTransactionsOnWorkerQueue(transactions);
    if (!callback) return;
    dispatch::Queue::global()->async([callback, remaining] { callback(remaining); });
  });
}

void ZIVMeasurement::releasePurchaseFingerprints(std::vector<std::string> fingerprints) {
  scheduleWeakly("ZIVMeasurement:3079", [fingerprints = std::move(fingerprints)](ZIVMeasurement& self) {
    self.releasePurchaseFingerprintsOnWorkerQueue(fingerprints);
  });
}

// --- Network client's delegates ----------------------------------------------------------------

int64_t ZIVMeasurement::monitorLevelForNetworkLevel(int level) {
  // Maps the network client's levels to the monitor's: 3 to 1, 4 to 4, 5 to 3, 6 to 6, 7 to 7, and
  // any other level to 3.
  switch (level) {
    case 3: return 1;
    case 4: return 4;
    case 5: return 3;
    case 6: return 6;
    case 7: return 7;
    default: return 3;
  }
}

void ZIVMeasurement::ZUZNetwork_logWithLevel(int level, int messageCode, const std::string& message,
                                             const std::vector<foundation::PlistValue>& contexts) {
  std::vector<ZIVLogContext> logContexts;
  // Each plist context becomes a log context, in the same order.
  for (const auto& context : contexts) logContexts.emplace_back(context);
  analytics::monitor().logWithLevel(monitorLevelForNetworkLevel(level), messageCode, message, std::move(logContexts));
}

// --- Life cycle and the background task ---------------------------------------------------

void ZIVMeasurement::swapBackgroundTaskWithNewTaskID(uikit::UIBackgroundTaskIdentifier taskID) {
  // The atomic exchange installs and takes in one step, so two racing swaps never both end the
  // same task.
  const uint64_t previous = state_.backgroundUpdateTask.exchange(taskID);
  // Swapping out the invalid ID ends nothing.
  if (previous == uikit::UIBackgroundTaskInvalid) return;
  analytics::monitor().logWithLevel(kZIVCancellingBackgroundUploadTask, static_cast<int64_t>(previous));
  if (auto application = ZIVAEU::sharedApplication()) application->endBackgroundTask(previous);
}

void ZIVMeasurement::terminateBackgroundTask() {
  (void)persistedConfig_->synchronizeToDisk();  // a failed save is logged by the persisted configuration
  // Ends the current task after the save and leaves the invalid ID in place.
  swapBackgroundTaskWithNewTaskID(uikit::UIBackgroundTaskInvalid);
}

void ZIVMeasurement::handleAppDidBecomeActiveEvent() {
  auto remoteConfig = remoteConfigInstance();
  // A refresh is considered only when a configuration exists and its blacklistInternal flag is
  // set.
  if (!remoteConfig || !remoteConfig->blacklistInternal()) return;
  scheduleWeakly("ZIVMeasurement:3181", [](ZIVMeasurement& engine) { engine.refreshConfigurationOnWorkerQueue(); });
}

void ZIVMeasurement::refreshConfigurationOnWorkerQueue() {
  constexpr double kConfigurationAgeLimit = 604800;  // 7 days
  auto config = remoteConfigInstance();
  if (!config) return;
  const double now = foundation::Clock::current()->now().timeIntervalSince1970();
  // fabs makes a clock set backwards count as age too: an update 8 days ahead of now is as stale
  // as one 8 days behind. Example: updated 3 days ago, 259200 s is below 604800 s, so nothing is
  // fetched.
  if (std::fabs(now - config->lastRemoteConfigUpdateTimestamp()) < kConfigurationAgeLimit) return;
  // When the network is not ready, the fetch is only logged as pending; this method does not retry
  // it.
  if (uploader_->isNetworkReadyForRequest()) {
    uploader_->fetchRemoteConfig();
  } else {
    analytics::monitor().logWithLevel(kZIVConfigurationFetchPending);
  }
}

void ZIVMeasurement::handleAppWillResignActiveEvent() {
  (void)persistedConfig_->synchronizeToDisk();
  analytics::monitor().logWithLevel(kZIVAppResignActiveState);
  // Without an application object the task stays invalid, and the swap below then only ends an
  // earlier task.
  uikit::UIBackgroundTaskIdentifier task = uikit::UIBackgroundTaskInvalid;
  if (auto application = ZIVAEU::sharedApplication()) {
    std::weak_ptr<ZIVMeasurement> weak = shared_from_this();
    // The expiry handler holds the engine weakly; when it fires, it saves the configuration and
    // ends the task.
    task = application->beginBackgroundTask(kBackgroundTaskName, [weak] {
      if (auto self = weak.lock()) self->terminateBackgroundTask();
    });
  }
  // The swap ends any task that an earlier resign left running.
  swapBackgroundTaskWithNewTaskID(task);
  analytics::monitor().logWithLevel(kZIVBackgroundTaskStarted, static_cast<int64_t>(task));
  // Through the front's queue, so the upload follows every call made before.
  std::weak_ptr<ZIVMeasurement> weak = shared_from_this();
  ZIVAnalytics::queueOperationWithBlock([weak] {
    if (auto self = weak.lock()) {
      // A second hop puts the upload on the worker queue, still holding the engine weakly at each
      // step.
      self->scheduleWeakly("ZIVMeasurement:3218",
                           [](ZIVMeasurement& engine) { engine.uploader_->uploadData(); });
    }
  });
}

void ZIVMeasurement::handleAppWillEnterForegroundNotification() { terminateBackgroundTask(); }

void ZIVMeasurement::reachabilityDidChange() {
  // Reachability changes are passed to the uploader's schedule on the worker queue.
  scheduleWeakly("ZIVMeasurement:935", [](ZIVMeasurement& self) { self.uploader_->updateSchedule(); });
}

// --- Accessors ---------------------------------------------------------------------------------

std::shared_ptr<ZIVIdentity> ZIVMeasurement::identity() const {
  // Each accessor copies the shared pointer under componentsMutex_, so the caller keeps the
  // component even if it is replaced right after.
  std::lock_guard lock(componentsMutex_);
  return identity_;
}
std::shared_ptr<ZIVDatabase> ZIVMeasurement::database() const {
  std::lock_guard lock(componentsMutex_);
  return database_;
}
std::shared_ptr<ZIVRemoteConfig> ZIVMeasurement::remoteConfigInstance() const {
  std::lock_guard lock(componentsMutex_);
  return remoteConfig_;
}
std::shared_ptr<ZIVSessionReporting> ZIVMeasurement::sessionReporter() const {
  std::lock_guard lock(componentsMutex_);
  return sessionReporter_;
}
void ZIVMeasurement::setSessionReporter(std::shared_ptr<ZIVSessionReporting> reporter) {
  std::lock_guard lock(componentsMutex_);
  sessionReporter_ = std::move(reporter);
}
bool ZIVMeasurement::isVersionSameAsOriginalVersion() {
  auto receipt = ZIVExtensions::current()->receiptFacts;
  // With no receipt facts installed, the running version never counts as the original.
  return receipt && receipt->isOriginalApplicationVersion();
}
std::vector<std::string> ZIVMeasurement::setUpTrace() const {
  // Returns a copy of the trace taken under the lock, so later set-up steps do not change what the
  // caller holds.
  std::lock_guard lock(componentsMutex_);
  return setUpTrace_;
}

}  // namespace analytics
