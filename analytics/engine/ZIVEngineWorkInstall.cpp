// The moments of an install's life the engine records by itself: the first open, the
// session started at launch, app and OS updates, the campaign link stored before the
// engine was ready, and the session number of installs older than its counter.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "analytics/config/ZIVEnvironmentInfo.h"
#include "analytics/config/ZIVKeychainWrapper.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVNumericUtil.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVAudienceEvaluating.h"
#include "analytics/engine/ZIVEngineWork.h"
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

// A function-local static, built on first use, so checkpoint can reach it at any time.
std::function<void(std::string_view)>& checkpointHook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void checkpoint(std::string_view point) {
  // An empty hook, the usual case, makes each checkpoint a no-op.
  if (const auto& hook = checkpointHook()) hook(point);
}

std::shared_ptr<ZIVUserAttribute> autoProperty(const char* name, int64_t value, double setTime) {
  return ZIVUserAttribute::initWithOrigin("auto", name, ZIVValue::initWithInt64(value), setTime);
}

// Made in place: GCC 12 takes the move of a temporary property-list value into the object
// for a read of uninitialized storage.
ZIVObject number(int64_t value) { return ZIVObject(std::in_place_type<foundation::PlistValue>, value); }

// The keychain's count of first opens of this app before: its integer, 0 when absent or
// not above 0.
int64_t firstOpenCount(const std::string& appID) {
  auto stored = ZIVKeychainWrapper::keychainValueWithIdentifier(kFirstOpenCountIdentifier, appID);
  // strtoll gives 0 for text without leading digits, so such a value counts as no opens. Examples:
  // "3" gives 3, "-2" gives 0.
  const long long count = stored ? std::strtoll(stored->c_str(), nullptr, 10) : 0;
  return count > 0 ? count : 0;
}

std::string bundleIdentifier() { return foundation::Bundle::main().bundleIdentifier().value_or(""); }

bool holdsTrue(const std::optional<foundation::PlistValue>& value) {
  // False when the value is absent or when boolValueOfNumber gives nothing.
  return value && ZIVNumericUtil::boolValueOfNumber(*value).value_or(false);
}

ZIVObjectParameters currentScreenParameters() {
  return ZIVScreenViewReporting::sharedInstance()->screenParameters().value_or(ZIVObjectParameters{});
}

// "_au"/"_ou": the version stored before differs from the running one.
void reportVersionChange(const std::string& current, const std::optional<std::string>& stored,
                         const std::function<void(const std::string&)>& store, const char* event,
                         const char* parameter) {
  // The same version does nothing. Otherwise the running version is stored first, and the event
  // goes out only when a non-empty version was stored before. Example: stored "1.2", running "1.3"
  // stores "1.3" and logs the parameter "1.2"; nothing stored only stores "1.3".
  if (stored && *stored == current) return;
  store(current);
  if (!stored || stored->empty()) return;
  ZIVAnalytics::logInternalEventWithOrigin("auto", event, {{parameter, foundation::PlistValue(*stored)}});
}

}  // namespace

void ZIVEngineWork::setCheckpointForTesting(std::function<void(std::string_view point)> hook) {
  checkpointHook() = std::move(hook);
}

// --- Set-up steps ------------------------------------------------------------------------------

bool ZIVEngineWork::runSetUpStep(ZIVSetUpStep step) {
  // Returns false only when the engine is gone, or when the audience maker makes nothing. Steps
  // not handled here, and the audience step when no maker is installed, fall to the recording
  // base.
  auto measurement = engine();
  if (!measurement) return false;
  switch (step) {
    case ZIVSetUpStep::ConsentAndWipe:
      setUpConsentAndWipe();
      return true;
    case ZIVSetUpStep::PersonalizedAdsAndSessionNumber:
      setPersonalizedAdsUserProperty();
      backfillSessionNumber();
      return true;
    case ZIVSetUpStep::SessionReporter:
      measurement->setSessionReporter(ZIVSessionReporting::make(measurement->persistedConfig()));
      return true;
    case ZIVSetUpStep::FirstOpen:
      reportFirstOpenOnWorkerQueue();
      return true;
    case ZIVSetUpStep::StoredLinkOrDeferredDeepLink:
      measurement->reportStoredLinkOrRequestDeferredDeepLinkOnWorkerQueue();
      return true;
    case ZIVSetUpStep::AppAndOSUpdate:
      reportAppUpdateOnWorkerQueue();
      reportOSUpdateOnWorkerQueue();
      return true;
    case ZIVSetUpStep::SearchAds:
      setUpSearchAdReporter();
      return true;
    case ZIVSetUpStep::Audience:
      if (auto make = ZIVAudienceEvaluating::audienceMaker()) {
        auto audience = make(measurement->database());
        measurement->state().audience = audience;
        return audience != nullptr;
      }
      break;
  }
  return ZIVRecordingMeasurementWork::runSetUpStep(step);
}

void ZIVEngineWork::setReportersEnabled(bool enabled) {
  auto measurement = engine();
  if (!measurement) return;
  if (auto reporter = measurement->sessionReporter()) reporter->setReportingEnabled(enabled);
  // Either reporter may be absent; each one is switched only when present.
  if (const auto& reporter = measurement->state().searchAdReporter) reporter->setSearchAdReporterEnabled(enabled);
}

void ZIVEngineWork::setUpSearchAdReporter() {
  auto measurement = engine();
  if (!measurement) return;
  auto reporter = ZIVSearchAdReporting::make(measurement->scheduler()->workerQueue(), measurement->persistedConfig());
  // The result is stored even when it is null, which replaces any earlier reporter. A reporter is
  // enabled before it is started.
  measurement->state().searchAdReporter = reporter;
  if (!reporter) return;
  reporter->setSearchAdReporterEnabled(true);
  reporter->start();
}

void ZIVEngineWork::setSessionTimeoutInterval(double seconds) {
  auto measurement = engine();
  if (!measurement) return;
  if (auto reporter = measurement->sessionReporter()) reporter->setTimeoutSessionInterval(seconds);
}

// --- Sessions ----------------------------------------------------------------------------------

bool ZIVEngineWork::isSessionExpired() {
  auto measurement = engine();
  auto reporter = measurement ? measurement->sessionReporter() : nullptr;
  return reporter && reporter->isSessionExpired();
}

void ZIVEngineWork::extendSession() {
  auto measurement = engine();
  auto reporter = measurement ? measurement->sessionReporter() : nullptr;
  if (reporter) (void)reporter->extendSession();
}

void ZIVEngineWork::reportSessionStartOnWorkerQueue(double timestamp, bool appInBackground) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName(
      "reportSessionStartOnWorkerQueueWithTimestamp:appInBackground:");
  auto measurement = engine();
  auto reporter = measurement ? measurement->sessionReporter() : nullptr;
  // Nothing happens unless the reporter finds the session expired and starts a new one.
  if (!reporter || !reporter->startSessionIfExpired()) return;
  auto persisted = measurement->persistedConfig();
  // A kill within the coalescing delay would hand out this number again.
  (void)persisted->synchronizeToDisk();
  // The session ID and number properties are written before the "_s" event, which reads its number
  // from the persisted configuration.
  measurement->setUserAttributeOnWorkerQueue(reporter->sessionIDPropertyWithTimestamp(timestamp));
  measurement->setUserAttributeOnWorkerQueue(reporter->sessionNumberProperty());
  const bool background = appInBackground && ZIVMeasurement::remoteConfig()->appInBackgroundParameterEnabled();
  if (auto event = makeSessionStartEvent(persisted->sessionNumber(), background, timestamp)) {
    (void)measurement->handleInternalEventOnWorkerQueue(event);
  }
}

void ZIVEngineWork::backfillSessionNumber() {
  auto measurement = engine();
  auto database = measurement ? measurement->database() : nullptr;
  // Only an unset number (0) is backfilled; a number already set is left alone.
  if (!database || measurement->persistedConfig()->sessionNumber() != 0) return;
  foundation::Error error;
  auto aggregates = database->eventAggregatesWithName("_s", &error);
  if (aggregates) {
    measurement->persistedConfig()->setSessionNumber(aggregates->lifetimeCount());
  } else if (!error.domain.empty()) {
    monitor().logWithLevel(1, 23063, "Unable to query event aggregates. Name, error", displayEventName("_s"), error);
  }
}

// --- First open --------------------------------------------------------------------------------

int64_t ZIVEngineWork::timestampMillisRoundedUpToNextHour(int64_t milliseconds) {
  // Example: 5,400,000 truncates to 3,600,000 and becomes 7,200,000. An exact hour, 3,600,000,
  // also moves up a full hour to 7,200,000.
  return (milliseconds / kInstallHourMillis) * kInstallHourMillis + kInstallHourMillis;
}

// First reads what the first open needs: the keychain count, screen parameters, configuration, and
// the init time in milliseconds. One transaction then checks "_fot" and, when it is missing, sets
// "_fi" and "_fot" and logs "_f". After a commit, the method clears the deferred-collection flag
// and the load time, writes the persisted suite to disk, and starts the launch session. A real
// first open also saves its time, may log "_e", and reports the stored campaign.
void ZIVEngineWork::reportFirstOpenOnWorkerQueue() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("reportFirstOpenOnWorkerQueue");
  auto measurement = engine();
  auto database = measurement ? measurement->database() : nullptr;
  if (!database) return;
  auto persisted = measurement->persistedConfig();
  const double initTimestamp = measurement->initTimestamp();
  const std::string appID = bundleIdentifier();
  const int64_t count = firstOpenCount(appID);
  const auto screen = currentScreenParameters();
  const auto config = ZIVMeasurement::remoteConfig();
  const bool efficient = config->efficientEngagementReportingEnabled();
  // Truncates toward zero; for example, 1234.5678 s gives 1,234,567 ms.
  const auto ms = static_cast<int64_t>(initTimestamp * 1000);

  // Sets an internal property and reads back that it is there.
  auto setAndCheck = [&](const char* name, int64_t value, double setTime, int64_t queryCode, const char* queryMessage,
                         int64_t missingCode, const char* missingMessage) {
    measurement->setUserAttributeOnWorkerQueue(autoProperty(name, value, setTime));
    foundation::Error error;
    auto present = database->containsUserAttributeWithName(name, &error);
    // No answer means the query failed; an answer of false means the write is not there. Either
    // way the lambda returns false, which makes the transaction's closure return false.
    if (!present) {
      monitor().logWithLevel(1, queryCode, queryMessage, error);
      return false;
    }
    if (!*present) monitor().logWithLevel(1, missingCode, missingMessage);
    return *present;
  };

  // The "_fot" check, "_fi", "_fot" and "_f" are kept or lost together: a first open whose
  // event was lost is tried again at the next start, and one that was stored is never
  // repeated.
  bool isFirstOpen = false;
  const bool committed = database->performTransaction([&] {
    foundation::Error error;
    auto fot = database->containsUserAttributeWithName("_fot", &error);
    // A failed query ends the closure with false before anything is written, so a later start asks
    // again.
    if (!fot) {
      monitor().logWithLevel(1, 23019, "Failed to query first open property. Error", error);
      return false;
    }
    // "_fot" already exists: the closure returns true with nothing written, and the commit leads
    // only to the launch session below.
    if (*fot) return true;
    isFirstOpen = true;
    // Registered inside the transaction, so the hook runs only if this first open's writes commit.
    database->store().runAfterCommit([] { checkpoint("after the commit"); });
    // 1 when the keychain has counted an earlier first open, or when the running version equals
    // the original version; otherwise 0.
    const int64_t fi = count > 0 ? 1 : (ZIVMeasurement::isVersionSameAsOriginalVersion() ? 1 : 0);
    const int64_t firstOpenMillis = persisted->firstOpenTimestampMilliseconds();
    // Uses the persisted first-open time (milliseconds turned into seconds) when one is recorded,
    // otherwise this start's init time.
    const double fiSetTime = firstOpenMillis != 0 ? static_cast<double>(firstOpenMillis) / 1000 : initTimestamp;
    if (!setAndCheck("_fi", fi, fiSetTime, 23161, "Failed to query first open after install property after setting it. Error",
                     23162, "Failed to set first open after install property")) {
      return false;
    }
    checkpoint("after _fi");
    // "_fot" holds the init time rounded up to the next hour; for example, an init time of
    // 5,400,000 ms stores 7,200,000.
    if (!setAndCheck("_fot", timestampMillisRoundedUpToNextHour(ms), initTimestamp, 23020,
                     "Failed to query first open property after setting it. Error", 23021,
                     "Failed to set first open property")) {
      return false;
    }
    checkpoint("after _fot");

    ZIVObjectParameters parameters = screen;
    if (const auto& previous = measurement->state().previousZOZAppID; previous && !previous->empty()) {
      parameters["_pgmp"] = foundation::PlistValue(*previous);
    }
    parameters["_pfo"] = number(count);
    // "_uwa" is the complement of "_fi": 0 when "_fi" is 1, and 1 when it is 0.
    parameters["_uwa"] = number(1 - fi);
    if (holdsTrue(ZIVAnalytics::deferredAnalyticsCollection())) parameters["_dac"] = number(1);
    if (efficient) parameters["_et"] = number(1);
    auto event = ZIVEvent::initWithOrigin("auto", false, "_f", initTimestamp, 0, parameters);
    // No event, or a Lost outcome, fails the closure; any other outcome lets the properties
    // commit.
    return event && measurement->handleInternalEventOnWorkerQueue(event) != ZIVEventOutcome::Lost;
  });
  // When the transaction does not commit, this start skips everything below, including the launch
  // session.
  if (!committed) return;
  checkpoint("after the keychain bump");

  ZIVAnalytics::setDeferredAnalyticsCollection(std::nullopt);
  persisted->setLoadTimestampValue(std::nullopt);
  if (!isFirstOpen) {
    // A first open whose keychain count was not raised before a kill is repaired here.
    if (count <= 0) {
      (void)ZIVKeychainWrapper::upsertKeychainValue(foundation::PlistValue("1"), kFirstOpenCountIdentifier, appID);
    }
    (void)persisted->synchronizeToDisk();
    reportSessionStartOnWorkerQueue(initTimestamp, false);
    return;
  }
  // Saves this start's init time, in milliseconds, as the first-open time.
  persisted->setFirstOpenTimestampMilliseconds(ms);
  // The start that reported the first open must not leave its load time to the next one.
  (void)persisted->synchronizeToDisk();
  reportSessionStartOnWorkerQueue(initTimestamp, false);
  checkpoint("after the launch session");

  // "_e" is sent only when redundant engagement removal is off. It carries "_et" = 1 and, under
  // efficient reporting, "_fr" = 1.
  if (!config->redundantEngagementRemovalEnabled()) {
    ZIVObjectParameters engagement = screen;
    engagement["_et"] = number(1);
    if (efficient) engagement["_fr"] = number(1);
    if (auto event = ZIVEvent::initWithOrigin("auto", false, "_e", initTimestamp, 0, engagement)) {
      (void)measurement->handleInternalEventOnWorkerQueue(event);
    }
  }
  // Passed one millisecond before the first-open time; for example, an init time of 1,000,000 ms
  // gives 999,999.
  measurement->reportStoredCampaignEventOnWorkerQueue(ms - 1);
  // There is no ad-network attribution on this platform: registering does nothing.
  if (!shouldAllowAdNetworkRegistration()) {
    monitor().logWithLevel(7, 23217, "Opted out of registration for ad network attribution");
  }
}

// Returns the set time of the first "_fot" it meets. Until then it keeps the smallest set time
// seen; for example, set times 50, 20 and 30 with no "_fot" give 20.
double ZIVEngineWork::firstOpenTimestamp() {
  auto measurement = engine();
  auto database = measurement ? measurement->database() : nullptr;
  if (!database) return 0;
  foundation::Error error;
  auto properties = database->userAttributesIncludingInternal(true, &error);
  if (!properties) {
    // No result with an empty error domain returns 0 without a log line.
    if (!error.domain.empty()) monitor().logWithLevel(1, 23123, "Unable to query current user properties. Error", error);
    return 0;
  }
  if (properties->empty()) {
    monitor().logWithLevel(2, 23124, "Cannot extract first open timestamp. Empty user properties");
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

void ZIVEngineWork::reportAppUpdateOnWorkerQueue() {
  auto measurement = engine();
  auto identity = measurement ? measurement->identity() : nullptr;
  // A missing app version compares as the empty string.
  if (!identity) return;
  auto persisted = measurement->persistedConfig();
  reportVersionChange(
      identity->appVersion().value_or(""), persisted->appVersion(),
      [&](const std::string& version) { persisted->setAppVersion(version); }, "_au", "_pv");
}

void ZIVEngineWork::reportOSUpdateOnWorkerQueue() {
  auto measurement = engine();
  if (!measurement) return;
  auto persisted = measurement->persistedConfig();
  reportVersionChange(
      ZIVEnvironmentInfo::sharedInstance().deviceOSVersion(), persisted->osVersion(),
      [&](const std::string& version) { persisted->setOSVersion(version); }, "_ou", "_po");
}

std::optional<ZIVEngineWork::FileAttributes> ZIVEngineWork::fileAttributesForPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A status error and a missing item both log 5/23022. When there is no error code, the reason
  // given is "No such file or directory".
  if (error || !std::filesystem::exists(status)) {
    monitor().logWithLevel(5, 23022, "Unable to read attributes of path. Path, error", path,
                       error ? error.message() : std::string("No such file or directory"));
    return std::nullopt;
  }
  FileAttributes attributes;
  // Size is read only for regular files; directories and other items keep a size of 0.
  if (std::filesystem::is_regular_file(status)) attributes.size = std::filesystem::file_size(path, error);
  const auto written = std::filesystem::last_write_time(path, error);
  if (!error) {
    // The file clock's epoch is implementation-defined, so the time is converted to the system
    // clock before seconds since 1970 are taken. When the time cannot be read, the modification
    // date stays 0.
    const auto system = std::chrono::file_clock::to_sys(written);
    attributes.modificationDate = std::chrono::duration<double>(system.time_since_epoch()).count();
  }
  return attributes;
}

}  // namespace analytics
