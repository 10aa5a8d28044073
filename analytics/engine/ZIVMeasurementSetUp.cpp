// The engine's component set-up, run once on the worker queue at the first enabling.

#include <filesystem>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVBackwardCompatibilityUtil.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/UIApplication.h"

namespace analytics {

// Component set-up runs at most once successfully: the flag becomes true only when setUpComponents
// returns true, so after a failure the next call runs the whole set-up again, including steps that
// had already run. The lock keeps two concurrent calls from setting up twice. After set-up, each
// call refreshes the personalized-ads property and the schedule.
bool ZIVMeasurement::startMeasurementOnWorkerQueue() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("startMeasurementOnWorkerQueue");  // logs; goes on either way
  if (!ZIVAEU::isOSSupported()) return false;
  {
    std::lock_guard lock(initializeComponentsLock_);
    if (!didInitializeComponents_) {
      didInitializeComponents_ = setUpComponents();
      if (!didInitializeComponents_) return false;
    }
  }
  setPersonalizedAdsUserPropertyOnWorkerQueue();
  // The flag is removed only after the first-open report, so it stays set if this call returns
  // before reaching that point.
  if (ZIVAnalytics::needFirstOpenAfterReset()) {
    reportFirstOpenOnWorkerQueue();
    ZIVAnalytics::removeNeedFirstOpenAfterReset();
  }
  uploader_->updateSchedule();
  if (ZIVBackwardCompatibilityUtil::disableVUREduvareveri()) {
    analytics::monitor().logWithLevel(kZIVVUREduvareveriDisabled);
  }
  return true;
}

// Appends the step name under componentsMutex_, leaving a record of how far set-up got before any
// early return.
void ZIVMeasurement::trace(std::string step) {
  std::lock_guard lock(componentsMutex_);
  setUpTrace_.push_back(std::move(step));
}

// Runs the steps in a fixed order, and any false return stops set-up at once. The identity,
// database and configuration are published under componentsMutex_ before the later steps use them.
bool ZIVMeasurement::setUpComponents() {
  trace("identity");
  auto identity = ZIVIdentity::sharedInstance();
  if (!identity) return false;
  {
    std::lock_guard lock(componentsMutex_);
    identity_ = identity;
  }
  trace("consent and wipe");
  setUpConsentAndWipeOnWorkerQueue();

  trace("database");
  // An injected dependencies_.openDatabase takes the place of the default ZIVDatabase constructor,
  // with the same name and error slot.
  auto open = [this](foundation::Error* error) -> std::shared_ptr<ZIVDatabase> {
    if (dependencies_.openDatabase) return dependencies_.openDatabase(kDatabaseName, error);
    return ZIVDatabase::initWithDatabaseName(kDatabaseName, persistedConfig_, error);
  };
  foundation::Error error;
  auto database = open(&error);
  // One retry with the same error object. A second failure ends set-up.
  if (!database) database = open(&error);
  if (!database) return false;

  trace("remote configuration");
  auto config = ZIVRemoteConfig::initWithAppID(appID_, database, experimentManager_);
  if (!config) return false;
  {
    // The configuration holds its storage weakly: the engine keeps the database alive.
    std::lock_guard lock(componentsMutex_);
    database_ = database;
    remoteConfig_ = config;
  }
  // Made current only after it is stored in remoteConfig_, so the engine already holds the
  // database the configuration depends on.
  ZIVRemoteConfig::setCurrent(config);

  trace("audience");
  // Without an audience factory from the extensions, state_.audiences is left untouched. A factory
  // that returns null fails the set-up.
  if (auto make = ZIVExtensions::current()->audiences) {
    state_.audiences = make(database);
    if (!state_.audiences) return false;
  }

  trace("backup exclusion");
  // Backup exclusion applies to the directory that holds the database file. A failure is only
  // logged, and set-up goes on.
  const auto folder = std::filesystem::path(applicationSupportPath(kDatabaseName)).parent_path().string();
  foundation::Error backupError;
  if (!excludeFileFromBackup(folder, &backupError)) {
    analytics::monitor().logWithLevel(kZIVFailedExcludeDirectoryBackup, backupError);
  }

  analytics::monitor().logWithLevel(kZIVAnalyticsReadyReceiveEvents);
  analytics::monitor().setEncodeContexts(ZIVIdentity::isFromAppStore());

  trace("stale data");
  foundation::Error staleError;
  // A failed stale-data delete is logged only when it filled in an error domain. Either way,
  // set-up continues.
  if (!database->maybeDeleteStaleData(&staleError) && !staleError.domain.empty()) {
    analytics::monitor().logWithLevel(kZIVUnableDeleteStaleData, staleError);
  }

  trace("personalized ads and session number");
  setPersonalizedAdsUserPropertyOnWorkerQueue();
  backfillSessionNumber();
  trace("session reporter");
  setSessionReporter(makeSessionReporter(persistedConfig_));
  trace("first open");
  reportFirstOpenOnWorkerQueue();
  trace("stored link or deferred deep link");
  reportStoredLinkOrRequestDeferredDeepLinkOnWorkerQueue();
  trace("app and OS update");
  reportAppUpdateOnWorkerQueue();
  reportOSUpdateOnWorkerQueue();
  trace("search ads");
  setUpSearchAdReporter();

  trace("feature rollouts");
  // The stored feature-rollouts setting is cleared when the Remote Config SDK is absent from this
  // process.
  if (persistedConfig_->ravozaraFeatureRollouts() && !isRavozaraRemoteConfigSDKPresent()) {
    persistedConfig_->setRavozaraFeatureRollouts(std::nullopt);
  }

  trace("life-cycle observers");
  observeLifeCycle();
  return true;
}

// Observers hold only a weak pointer, so they never keep the engine alive; after the engine is
// destroyed a notification does nothing. shared_from_this requires the engine to be owned by a
// shared_ptr. The new tokens replace any held before.
void ZIVMeasurement::observeLifeCycle() {
  std::weak_ptr<ZIVMeasurement> weak = shared_from_this();
  auto& center = foundation::NotificationCenter::defaultCenter();
  // Captures center by reference, which is safe only because observe is called within this
  // function.
  auto observe = [&](const char* name, void (ZIVMeasurement::*handler)()) {
    return center.addObserver(name, nullptr, [weak, handler](const foundation::Notification&) {
      if (auto self = weak.lock()) ((*self).*handler)();
    });
  };
  std::vector<foundation::NotificationCenter::ObserverToken> observers;
  observers.push_back(
      observe(uikit::UIApplicationDidBecomeActiveNotification, &ZIVMeasurement::handleAppDidBecomeActiveEvent));
  observers.push_back(
      observe(uikit::UIApplicationWillResignActiveNotification, &ZIVMeasurement::handleAppWillResignActiveEvent));
  observers.push_back(observe(uikit::UIApplicationWillEnterForegroundNotification,
                              &ZIVMeasurement::handleAppWillEnterForegroundNotification));
  std::lock_guard lock(componentsMutex_);
  lifeCycleObservers_ = std::move(observers);
}

}  // namespace analytics
