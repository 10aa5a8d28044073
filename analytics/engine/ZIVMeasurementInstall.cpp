// The moments of an install's life the engine records by itself: the first open, the
// session started at launch, app and OS updates, the campaign link stored before the
// engine was ready, and the session number of installs older than its counter.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "analytics/config/ZIVEnvironmentInfo.h"
#include "analytics/config/ZIVKeychainWrapper.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVNumericUtil.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVEventPipeline.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVScheduler.h"
#include "analytics/engine/ZIVScreenViewReporting.h"
#include "analytics/engine/ZIVSearchAdReporting.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/base/Clock.h"

namespace analytics {

namespace {

constexpr int64_t kInstallHourMillis = 3'600'000;

std::shared_ptr<ZIVUserAttribute> autoProperty(const char* name, int64_t value, double setTime) {
  return ZIVUserAttribute::initWithOrigin("auto", name, ZIVValue::initWithInt64(value), setTime);
}

// Made in place: GCC 12 takes the move of a temporary property-list value into the object
// for a read of uninitialized storage.
ZIVObject number(int64_t value) { return ZIVObject(std::in_place_type<foundation::PlistValue>, value); }

// The keychain's count of first opens of this app before: its integer, 0 when absent, not
// above 0 or when the keychain cannot be used (which it says); nothing while another
// program holds the keychain, when the count is not known.
std::optional<int64_t> firstOpenCount(const std::string& appID) {
  security::OSStatus read = security::errSecSuccess;
  auto stored = ZIVKeychainWrapper::keychainValueWithIdentifier(kFirstOpenCountIdentifier, appID, &read);
  if (read == security::errSecInteractionNotAllowed) return std::nullopt;
  const long long count = stored ? std::strtoll(stored->c_str(), nullptr, 10) : 0;
  return count > 0 ? count : 0;
}

std::string bundleIdentifier() { return foundation::Bundle::main().bundleIdentifier().value_or(""); }

bool holdsTrue(const std::optional<foundation::PlistValue>& value) {
  return value && ZIVNumericUtil::boolValueOfNumber(*value).value_or(false);
}

ZIVObjectParameters currentScreenParameters() {
  auto screens = ZIVExtensions::current()->screenReporter;
  return screens ? screens->screenParameters().value_or(ZIVObjectParameters{}) : ZIVObjectParameters{};
}

// "_au"/"_ou": the version stored before differs from the running one.
void reportVersionChange(const std::string& current, const std::optional<std::string>& stored,
                         const std::function<void(const std::string&)>& store, const char* event,
                         const char* parameter) {
  if (stored && *stored == current) return;
  store(current);
  if (!stored || stored->empty()) return;
  ZIVAnalytics::logInternalEventWithOrigin("auto", event, {{parameter, foundation::PlistValue(*stored)}});
}

}  // namespace

// --- Set-up steps and reporters --------------------------------------------------------------

void ZIVMeasurement::setReportersEnabled(bool enabled) {
  if (auto reporter = sessionReporter()) reporter->setReportingEnabled(enabled);
  if (const auto& reporter = state_.searchAdReporter) reporter->setSearchAdReporterEnabled(enabled);
}

void ZIVMeasurement::setUpSearchAdReporter() {
  auto make = ZIVExtensions::current()->searchAdReporter;
  auto reporter = make ? make(scheduler_->workerQueue(), persistedConfig_) : nullptr;
  state_.searchAdReporter = reporter;
  if (!reporter) return;
  reporter->setSearchAdReporterEnabled(true);
  reporter->start();
}

// --- Sessions ----------------------------------------------------------------------------------

bool ZIVMeasurement::isSessionExpired() {
  auto reporter = sessionReporter();
  return reporter && reporter->isSessionExpired();
}

void ZIVMeasurement::extendSession() {
  if (auto reporter = sessionReporter()) (void)reporter->extendSession();
}

void ZIVMeasurement::reportSessionStartOnWorkerQueue(double timestamp, bool appInBackground) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName(
      "reportSessionStartOnWorkerQueueWithTimestamp:appInBackground:");
  auto reporter = sessionReporter();
  if (!reporter || !reporter->startSessionIfExpired()) return;
  const auto& persisted = persistedConfig_;
  // A kill within the coalescing delay would hand out this number again.
  (void)persisted->synchronizeToDisk();
  setUserAttributeOnWorkerQueue(reporter->sessionIDPropertyWithTimestamp(timestamp));
  setUserAttributeOnWorkerQueue(reporter->sessionNumberProperty());
  const bool background = appInBackground && ZIVMeasurement::remoteConfig()->appInBackgroundParameterEnabled();
  if (auto event = makeSessionStartEvent(persisted->sessionNumber(), background, timestamp)) {
    (void)handleInternalEventOnWorkerQueue(event);
  }
}

void ZIVMeasurement::backfillSessionNumber() {
  auto database = this->database();
  if (!database || persistedConfig_->sessionNumber() != 0) return;
  foundation::Error error;
  auto aggregates = database->eventAggregatesWithName("_s", &error);
  if (aggregates) {
    persistedConfig_->setSessionNumber(aggregates->lifetimeCount());
  } else if (!error.domain.empty()) {
    analytics::monitor().logWithLevel(kZIVEventAggregatesQueryFailed.withText("Unable to query event aggregates. Name, error"),
                                      displayEventName("_s"), error);
  }
}

// --- First open --------------------------------------------------------------------------------

int64_t ZIVMeasurement::timestampMillisRoundedUpToNextHour(int64_t milliseconds) {
  return (milliseconds / kInstallHourMillis) * kInstallHourMillis + kInstallHourMillis;
}

namespace {

// What one first open is made of, read before its transaction.
struct FirstOpenInputs {
  double initTimestamp = 0;
  int64_t initMillis = 0;
  std::string appID;                 // the bundle identifier, the keychain's key
  int64_t count = 0;                 // earlier first opens of this app, from the keychain
  bool countKnown = true;            // false while another program holds the keychain
  ZIVObjectParameters screen;        // the screen showing now
  bool efficientEngagement = false;  // "_et" on "_f", "_fr" on "_e"
  bool removeRedundantEngagement = false;  // no "_e" after "_f"
};

// Sets an internal property and reads back that it is there; false after a line.
bool setAndCheck(ZIVMeasurement& engine, ZIVDatabase& database, const char* name, int64_t value, double setTime,
                 const ZIVLogCode& queryCode, const ZIVLogCode& missingCode) {
  engine.setUserAttributeOnWorkerQueue(autoProperty(name, value, setTime));
  foundation::Error error;
  auto present = database.containsUserAttributeWithName(name, &error);
  if (!present) {
    analytics::monitor().logWithLevel(queryCode, error);
    return false;
  }
  if (!*present) analytics::monitor().logWithLevel(missingCode);
  return *present;
}

// The "_fot" check, "_fi", "_fot" and "_f", kept or lost together in one transaction: a
// first open whose event was lost is tried again at the next start, and one that was
// stored is never repeated. False when the transaction did not commit; `isFirstOpen` says
// whether this was the first open.
bool writeFirstOpen(ZIVMeasurement& engine, ZIVDatabase& database, const FirstOpenInputs& in, bool* isFirstOpen) {
  return database.performTransaction([&] {
    foundation::Error error;
    auto fot = database.containsUserAttributeWithName("_fot", &error);
    if (!fot) {
      analytics::monitor().logWithLevel(kZIVFailedQueryFirstOpen, error);
      return false;
    }
    if (*fot) return true;
    // Without the count, "_pfo", "_fi" and the keychain's raise would be guesses: the first
    // open waits for a start that can read it, as one whose event was lost does.
    if (!in.countKnown) return true;
    *isFirstOpen = true;
    database.store().runAfterCommit([&engine] { engine.reachPoint("after the commit"); });
    const int64_t fi = in.count > 0 ? 1 : (ZIVMeasurement::isVersionSameAsOriginalVersion() ? 1 : 0);
    const int64_t firstOpenMillis = engine.persistedConfig()->firstOpenTimestampMilliseconds();
    const double fiSetTime = firstOpenMillis != 0 ? static_cast<double>(firstOpenMillis) / 1000 : in.initTimestamp;
    if (!setAndCheck(engine, database, "_fi", fi, fiSetTime, kZIVFailedQueryFirstOpenAfterInstall, kZIVFailedSetFirstOpenAfterInstall)) {
      return false;
    }
    engine.reachPoint("after _fi");
    if (!setAndCheck(engine, database, "_fot", ZIVMeasurement::timestampMillisRoundedUpToNextHour(in.initMillis),
                     in.initTimestamp, kZIVFailedQueryFirstOpenProperty, kZIVFailedSetFirstOpen)) {
      return false;
    }
    engine.reachPoint("after _fot");

    ZIVObjectParameters parameters = in.screen;
    if (const auto& previous = engine.state().previousZOZAppID; previous && !previous->empty()) {
      parameters["_pgmp"] = foundation::PlistValue(*previous);
    }
    parameters["_pfo"] = number(in.count);
    parameters["_uwa"] = number(1 - fi);
    if (holdsTrue(ZIVAnalytics::deferredAnalyticsCollection())) parameters["_dac"] = number(1);
    if (in.efficientEngagement) parameters["_et"] = number(1);
    auto event = ZIVEvent::initWithOrigin("auto", false, "_f", in.initTimestamp, 0, parameters);
    return event && engine.handleInternalEventOnWorkerQueue(event) != ZIVEventOutcome::Lost;
  });
}

// The engagement "_e" that follows a first open, unless the configuration removes it.
void reportFirstEngagement(ZIVMeasurement& engine, const FirstOpenInputs& in) {
  if (in.removeRedundantEngagement) return;
  ZIVObjectParameters engagement = in.screen;
  engagement["_et"] = number(1);
  if (in.efficientEngagement) engagement["_fr"] = number(1);
  if (auto event = ZIVEvent::initWithOrigin("auto", false, "_e", in.initTimestamp, 0, engagement)) {
    (void)engine.handleInternalEventOnWorkerQueue(event);
  }
}

}  // namespace

void ZIVMeasurement::reportFirstOpenOnWorkerQueue() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("reportFirstOpenOnWorkerQueue");
  auto database = this->database();
  if (!database) return;
  FirstOpenInputs in;
  in.initTimestamp = initTimestamp_;
  in.appID = bundleIdentifier();
  const auto count = firstOpenCount(in.appID);
  in.count = count.value_or(0);
  in.countKnown = count.has_value();
  in.screen = currentScreenParameters();
  const auto config = ZIVMeasurement::remoteConfig();
  in.efficientEngagement = config->efficientEngagementReportingEnabled();
  in.removeRedundantEngagement = config->redundantEngagementRemovalEnabled();
  in.initMillis = static_cast<int64_t>(initTimestamp_ * 1000);

  bool isFirstOpen = false;
  if (!writeFirstOpen(*this, *database, in, &isFirstOpen)) return;
  reachPoint("after the keychain bump");

  ZIVAnalytics::setDeferredAnalyticsCollection(std::nullopt);
  persistedConfig_->setLoadTimestampValue(std::nullopt);
  if (!isFirstOpen) {
    // A first open whose keychain count was not raised before a kill is repaired here.
    if (in.countKnown && in.count <= 0) {
      (void)ZIVKeychainWrapper::upsertKeychainValue(foundation::PlistValue("1"), kFirstOpenCountIdentifier, in.appID);
    }
    (void)persistedConfig_->synchronizeToDisk();
    reportSessionStartOnWorkerQueue(in.initTimestamp, false);
    return;
  }
  persistedConfig_->setFirstOpenTimestampMilliseconds(in.initMillis);
  // The start that reported the first open must not leave its load time to the next one.
  (void)persistedConfig_->synchronizeToDisk();
  reportSessionStartOnWorkerQueue(in.initTimestamp, false);
  reachPoint("after the launch session");
  reportFirstEngagement(*this, in);
  state_.launchLinkClickMillis = in.initMillis - 1;
  reportStoredCampaignEventOnWorkerQueue(state_.launchLinkClickMillis);
  // There is no ad-network attribution on this platform: registering does nothing.
  if (!shouldAllowAdNetworkRegistration()) {
    analytics::monitor().logWithLevel(kZIVOptedOutRegistrationAd);
  }
}

double ZIVMeasurement::firstOpenTimestamp() {
  auto database = this->database();
  if (!database) return 0;
  foundation::Error error;
  auto properties = database->userAttributesIncludingInternal(true, &error);
  if (!properties) {
    if (!error.domain.empty()) analytics::monitor().logWithLevel(kZIVUnableQueryCurrentUser, error);
    return 0;
  }
  if (properties->empty()) {
    analytics::monitor().logWithLevel(kZIVCannotExtractFirstOpen);
    return 0;
  }
  double oldest = 0;
  for (const auto& property : *properties) {
    if (!property) continue;
    if (property->name() == "_fot") return property->lastSetTimestamp();
    if (oldest == 0 || property->lastSetTimestamp() < oldest) oldest = property->lastSetTimestamp();
  }
  return oldest;
}

// --- Updates and the stored campaign -----------------------------------------------------------

void ZIVMeasurement::reportAppUpdateOnWorkerQueue() {
  auto identity = this->identity();
  if (!identity) return;
  const auto& persisted = persistedConfig_;
  reportVersionChange(
      identity->appVersion().value_or(""), persisted->appVersion(),
      [&](const std::string& version) { persisted->setAppVersion(version); }, "_au", "_pv");
}

void ZIVMeasurement::reportOSUpdateOnWorkerQueue() {
  const auto& persisted = persistedConfig_;
  reportVersionChange(
      ZIVEnvironmentInfo::sharedInstance().deviceOSVersion(), persisted->osVersion(),
      [&](const std::string& version) { persisted->setOSVersion(version); }, "_ou", "_po");
}

std::optional<ZIVMeasurement::FileAttributes> ZIVMeasurement::fileAttributesForPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    analytics::monitor().logWithLevel(kZIVUnableReadAttributesPath, path,
                                      error ? error.message() : std::string("No such file or directory"));
    return std::nullopt;
  }
  FileAttributes attributes;
  if (std::filesystem::is_regular_file(status)) attributes.size = std::filesystem::file_size(path, error);
  const auto written = std::filesystem::last_write_time(path, error);
  if (!error) {
    const auto system = std::chrono::file_clock::to_sys(written);
    attributes.modificationDate = std::chrono::duration<double>(system.time_since_epoch()).count();
  }
  return attributes;
}

}  // namespace analytics
