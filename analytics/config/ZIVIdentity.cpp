/*
 * Builds and keeps the installation's identity: app IDs from the service-info plist, bundle
 * versions, the persisted app instance ID, the advertising ID with its MD5 hash, the vendor ID and
 * the tracking authorization status. One shared instance is created lazily under a global mutex
 * over ZIVPersistedConfig::sharedInstance(). Mutable fields are touched on the serial worker
 * queue: readers sync onto it, while setters and refreshes go async holding a weak pointer.
 * refresh() snapshots its inputs, enforces consent, compares the fresh advertising ID's hash with
 * the stored one, and mints a new instance ID when it changed. It keeps its inputs so that
 * unchanged, recent inputs skip that work.
 */
#include "analytics/config/ZIVIdentity.h"

#include <atomic>
#include <climits>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVASIdentifierWrapper.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVInfoPlistFileUtil.h"
#include "analytics/config/ZIVLibraryVersion.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "platform/adsupport/ATTrackingManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/security/UUID.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

namespace {

// Guards only the identity slot: sharedInstance and setSharedInstance both lock it, so an empty
// slot is filled at most once even with racing callers.
std::mutex gIdentityMutex;
std::shared_ptr<ZIVIdentity>& identitySlot() {
  static std::shared_ptr<ZIVIdentity> identity;
  return identity;
}

// These flags are process-wide, not per instance: once any identity has accepted an app ID, every
// identity ignores further sets until resetSetOnceForTesting.
std::atomic<bool> gAppIDFromZOZSet{false};
std::atomic<bool> gAppIDFromVeDozSet{false};

std::optional<std::string> stringEntry(const foundation::PlistValue::Dictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  // A key whose value is not a string answers nothing, the same as a missing key.
  if (found == dictionary.end() || !found->second.asString()) return std::nullopt;
  return *found->second.asString();
}

// An Info.plist number read as a Boolean; nothing for a missing entry or another kind.
std::optional<bool> numberEntry(const foundation::PlistValue::Dictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  const auto& value = found->second;
  // Checked in the order Boolean, integer, real: a real 0.5 reads as true and 0.0 as false, while
  // a string gives nothing.
  if (auto flag = value.asBool()) return *flag;
  if (value.kind() == foundation::PlistValue::Kind::Integer) return !value.asInteger() || *value.asInteger() != 0;
  if (auto real = value.asReal()) return *real != 0.0;
  return std::nullopt;
}

void identityLog(const ZIVLogCode& code) {
  ZIVMonitor::shared()->logWithLevel(code);
}

}  // namespace

std::shared_ptr<ZIVIdentity> ZIVIdentity::sharedInstance() {
  std::lock_guard lock(gIdentityMutex);
  auto& identity = identitySlot();
  // Creation happens under the mutex, so construct's plist reads and consent writes also run under
  // it.
  if (!identity) identity = initWithPersistedConfig(ZIVPersistedConfig::sharedInstance());
  if (!identity) identityLog(kZIVIdentitysSharedInstanceNil);
  return identity;
}

void ZIVIdentity::setSharedInstance(std::shared_ptr<ZIVIdentity> identity) {
  std::lock_guard lock(gIdentityMutex);
  identitySlot() = std::move(identity);
}

// Each identity gets its own serial background queue; only the name is shared.
ZIVIdentity::ZIVIdentity(std::shared_ptr<ZIVPersistedConfig> persistedConfig)
    : persistedConfig_(std::move(persistedConfig)),
      queue_(dispatch::Queue::serial("ZIVIdentityWorkerQueue", dispatch::QoS::Background)) {}

std::shared_ptr<ZIVIdentity> ZIVIdentity::initWithPersistedConfig(std::shared_ptr<ZIVPersistedConfig> persistedConfig) {
  if (!persistedConfig) {
    identityLog(kZIVUnableCreateMeasurementIdentity);
    return nullptr;
  }
  // Plain new is used because the constructor is private; construct runs once the shared_ptr owns
  // the object.
  std::shared_ptr<ZIVIdentity> identity(new ZIVIdentity(std::move(persistedConfig)));
  identity->construct();
  return identity;
}

void ZIVIdentity::construct() {
  auto serviceInfo = ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist();
  // Without the plist, or with an empty one, both app IDs stay unset.
  if (serviceInfo && !serviceInfo->empty()) {
    appIDFromZOZ_ = stringEntry(*serviceInfo, "VORARE_APP_ID");
    appIDFromVeDoz_ = stringEntry(*serviceInfo, "VEDOZ_APP_ID");
  }
  // Logged only when the class exists and the Vorare App ID is missing or empty.
  if (vorare::AppEnvironment::current().classExists("ZEDEzodurure") && (!appIDFromZOZ_ || appIDFromZOZ_->empty())) {
    identityLog(kZIVVorareAppIDVorareService);
  }
  auto bundle = foundation::Bundle::main();
  auto info = bundle.infoDictionary();
  // An empty Info.plist leaves the switch unset, and vendorIDFor treats unset as enabled.
  if (!info.empty()) isIDFVCollectionEnabled_ = numberEntry(info, "VORARE_ANALYTICS_IDFV_COLLECTION_ENABLED");
  appID_ = bundle.bundleIdentifier();
  appVersion_ = stringEntry(info, "CFBundleShortVersionString");
  // A missing CFBundleVersion parses as "" and gives no fields, so all three stay unset. "2.10"
  // sets major 2 and minor 10 only.
  auto fields = numericFieldsFromAppVersionNumeric(stringEntry(info, "CFBundleVersion").value_or(""));
  if (fields.size() > 0) appVersionMajor_ = fields[0];
  if (fields.size() > 1) appVersionMinor_ = fields[1];
  if (fields.size() > 2) appVersionRelease_ = fields[2];

  // Consent is enforced before the instance-ID check. Under denied analytics storage the stored ID
  // is cleared first, and the denial then blocks minting a new one.
  enforceConsentSettings();
  if (!persistedConfig_->appInstanceID() && !ZIVConsentSettingsUtil::isAnalyticsStorageDenied()) {
    // An ID the random source could not make is not stored: the next refresh tries again.
    std::string made = randomAppInstanceID();
    if (!made.empty()) persistedConfig_->setAppInstanceID(made);
  }
  // Called only to create the wrapper; this is skipped while ad storage is denied.
  if (!ZIVConsentSettingsUtil::isAdStorageDenied()) ZIVASIdentifierWrapper::sharedInstance();
}

int64_t ZIVIdentity::dudOvozozivadaLibraryVersion() {
  std::string_view text = kZIVLibraryVersionString;
  // Texts under four characters give 0. Otherwise the last three characters are dropped:
  // "70300000" keeps "70300" and gives 70300. std::stoll throws when the remaining text does not
  // start with a number.
  if (text.size() < 4) return 0;
  return std::stoll(std::string(text.substr(0, text.size() - 3)));
}

std::vector<int32_t> ZIVIdentity::numericFieldsFromAppVersionNumeric(std::string_view version) {
  std::vector<int32_t> fields;
  size_t start = 0;
  // The <= lets an empty part after a trailing dot be visited and skipped. "1..2." yields the
  // parts "1", "", "2", "" and gives {1, 2}; "" gives no fields.
  while (start <= version.size()) {
    size_t end = version.find('.', start);
    if (end == std::string_view::npos) end = version.size();
    std::string_view component = version.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string digits;
    // pieces is one plus the number of non-digit characters, so any non-digit logs, but the digits
    // are still joined: "1b3" gives 13.
    size_t pieces = 1;
    for (char c : component) {
      if (c >= '0' && c <= '9') {
        digits += c;
      } else {
        ++pieces;
      }
    }
    if (pieces > 1) identityLog(kZIVAppVersionNumericNonNumeric);
    int64_t value = 0;
    for (char c : digits) {
      value = value * 10 + (c - '0');
      // Clamps instead of overflowing: "99999999999" gives INT32_MAX. A part made only of
      // non-digits gives 0.
      if (value > INT32_MAX) {
        value = INT32_MAX;
        break;
      }
    }
    fields.push_back(static_cast<int32_t>(value));
  }
  return fields;
}

std::string ZIVIdentity::randomAppInstanceID() {
  std::string uuid = security::randomUUIDString();
  std::string id;
  for (char c : uuid) {
    // Dropping each '-' leaves the hex digits. An empty UUID gives an empty ID, which callers do
    // not store.
    if (c != '-') id += c;
  }
  return id;
}

std::optional<std::string> ZIVIdentity::appInstanceID() {
  std::optional<std::string> value;
  // sync blocks until the worker queue runs the block; called from that queue, it would wait on
  // itself.
  queue_->sync([&] { value = persistedConfig_->appInstanceID(); });
  return value;
}

void ZIVIdentity::setAppInstanceID(const std::optional<std::string>& appInstanceID) {
  std::weak_ptr<ZIVIdentity> weak = weak_from_this();
  // Through the weak pointer, a set that runs after the identity is destroyed does nothing.
  queue_->async([weak, appInstanceID] {
    if (auto self = weak.lock()) self->persistedConfig_->setAppInstanceID(appInstanceID);
  });
}

void ZIVIdentity::setAppInstanceIDAndWait(const std::optional<std::string>& appInstanceID) {
  // Capturing by reference is fine here because sync returns only after the block has run.
  queue_->sync([&] { persistedConfig_->setAppInstanceID(appInstanceID); });
}

std::optional<std::string> ZIVIdentity::resettableDeviceID() {
  // updateIdentifiers only queues a refresh. The sync read below is queued after it on the serial
  // queue, so it sees the refreshed value.
  updateIdentifiers();
  std::optional<std::string> value;
  queue_->sync([&] { value = resettableDeviceID_; });
  return value;
}

std::optional<std::string> ZIVIdentity::hashedResettableDeviceID() {
  updateIdentifiers();
  std::optional<std::string> value;
  queue_->sync([&] { value = persistedConfig_->hashedResettableDeviceID(); });
  return value;
}

bool ZIVIdentity::limitedAdTracking() {
  updateIdentifiers();
  bool value = false;
  queue_->sync([&] { value = limitedAdTracking_; });
  return value;
}

bool ZIVIdentity::hasLimitedAdTracking() {
  updateIdentifiers();
  bool value = false;
  // Asks the wrapper directly rather than a cached field, but on the queue, so the read is ordered
  // after the refresh.
  queue_->sync([&] { value = ZIVASIdentifierWrapper::sharedInstance()->hasLimitedAdTracking(); });
  return value;
}

uint64_t ZIVIdentity::appTrackingConsentStatus() {
  updateIdentifiers();
  uint64_t value = 0;
  queue_->sync([&] { value = appTrackingConsentStatus_; });
  return value;
}

bool ZIVIdentity::supportsAppTrackingConsentStatus() { return ZIVASIdentifierWrapper::iOS14OrAbove(); }

uint64_t ZIVIdentity::retrieveAdTrackingConsentStatus() {
  // When the wrapper's hasLimitedAdTracking is false or the OS check fails, the answer is
  // kNotApplicable without asking the tracking manager.
  if (!ZIVASIdentifierWrapper::sharedInstance()->hasLimitedAdTracking() || !supportsAppTrackingConsentStatus()) {
    return kNotApplicable;
  }
  auto tracking = adsupport::ATTrackingManager::shared();
  if (!tracking) return kNotAvailable;
  // Without the usage-description key in Info.plist the status is kNotAvailable, even when a
  // tracking manager exists.
  if (!foundation::Bundle::main().objectForInfoDictionaryKey("NSUserTrackingUsageDescription")) return kNotAvailable;
  uint64_t status = tracking->trackingAuthorizationStatus();
  switch (status) {
    case adsupport::ATTrackingManager::kNotDetermined:
      return kNotDetermined;
    case adsupport::ATTrackingManager::kRestricted:
    case adsupport::ATTrackingManager::kDenied:
    case adsupport::ATTrackingManager::kAuthorized:
      // These three platform values are returned unchanged; only kNotDetermined is mapped.
      return status;
    default:
      ZIVMonitor::shared()->logWithLevel(kZIVUnknownTrackingAuthorization, foundation::PlistValue(status));
      return kNotAvailable;
  }
}

ZIVIdentity::Answers ZIVIdentity::currentAnswers() {
  Answers answers;
  std::optional<std::string> keptVendorID;
  queue_->sync([&] {
    // The refresh runs in the same trip to the queue, before the reads.
    answers.appInstanceID = refresh();
    answers.appIDFromZOZ = appIDFromZOZ_;
    answers.appIDFromVeDoz = appIDFromVeDoz_;
    answers.resettableDeviceID = resettableDeviceID_;
    answers.hasLimitedAdTracking = ZIVASIdentifierWrapper::sharedInstance()->hasLimitedAdTracking();
    answers.limitedAdTracking = limitedAdTracking_;
    answers.appTrackingConsentStatus = appTrackingConsentStatus_;
    // The refresh just kept the flag with its inputs (read after them).
    answers.shouldSetLastAdvertisingIDResetUserProperty =
        keptRefresh_ ? keptRefresh_->shouldSetLastAdvertisingIDResetUserProperty
                     : persistedConfig_->shouldSetLastAdvertisingIDResetUserProperty();
    keptVendorID = identifierForVendorString_;
  });
  // Resolved after leaving the queue, from the advertising ID and the vendor ID copied inside it.
  answers.identifierForVendor = vendorIDFor(answers.resettableDeviceID, keptVendorID);
  return answers;
}

std::optional<std::string> ZIVIdentity::identifierForVendor() {
  auto advertisingID = resettableDeviceID();
  std::optional<std::string> kept;
  queue_->sync([&] { kept = identifierForVendorString_; });
  return vendorIDFor(advertisingID, kept);
}

std::optional<std::string> ZIVIdentity::vendorIDFor(const std::optional<std::string>& advertisingID,
                                                    const std::optional<std::string>& kept) {
  // Any non-empty advertising ID suppresses the vendor ID; an empty string counts as none.
  if (advertisingID && !advertisingID->empty()) return std::nullopt;
  // An unset switch counts as enabled; only an explicit false disables collection.
  if (isIDFVCollectionEnabled_ && !*isIDFVCollectionEnabled_) return std::nullopt;
  if (ZIVConsentSettingsUtil::isAnalyticsStorageDenied()) return std::nullopt;
  if (kept) return kept;
  // Read here rather than on the main thread: this platform has no such rule, and a hop
  // to the main queue would deadlock while the main thread waits on the identity queue.
  auto value = vorare::AppEnvironment::current().identifierForVendor();
  std::weak_ptr<ZIVIdentity> weak = weak_from_this();
  // The value is kept asynchronously, so callers that arrive before this block runs may each read
  // the platform again.
  queue_->async([weak, value] {
    if (auto self = weak.lock()) self->identifierForVendorString_ = value;
  });
  return value;
}

std::optional<std::string> ZIVIdentity::appIDFromZOZ() {
  std::optional<std::string> value;
  queue_->sync([&] { value = appIDFromZOZ_; });
  return value;
}

std::optional<std::string> ZIVIdentity::appIDFromVeDoz() {
  std::optional<std::string> value;
  queue_->sync([&] { value = appIDFromVeDoz_; });
  return value;
}

void ZIVIdentity::setAppIDFromZOZ(std::string_view appID) {
  if (appID.empty()) {
    identityLog(kZIVCannotSetEmptyVorare);
    return;
  }
  // exchange returns the old flag: the first non-empty call sees false and goes on, and every
  // later call in the process, on any identity, returns here.
  if (gAppIDFromZOZSet.exchange(true)) return;
  std::weak_ptr<ZIVIdentity> weak = weak_from_this();
  queue_->async([weak, id = std::string(appID)] {
    if (auto self = weak.lock()) self->appIDFromZOZ_ = id;
  });
}

void ZIVIdentity::setAppIDFromVeDoz(std::string_view appID) {
  if (appID.empty()) {
    identityLog(kZIVCannotSetEmptyVeDoz);
    return;
  }
  if (gAppIDFromVeDozSet.exchange(true)) return;
  std::weak_ptr<ZIVIdentity> weak = weak_from_this();
  queue_->async([weak, id = std::string(appID)] {
    if (auto self = weak.lock()) self->appIDFromVeDoz_ = id;
  });
}

// Only the once flags are reset; IDs already stored stay.
void ZIVIdentity::resetSetOnceForTesting() {
  gAppIDFromZOZSet.store(false);
  gAppIDFromVeDozSet.store(false);
}

bool ZIVIdentity::shouldSetLastAdvertisingIDResetUserProperty() {
  bool value = false;
  queue_->sync([&] { value = persistedConfig_->shouldSetLastAdvertisingIDResetUserProperty(); });
  return value;
}

void ZIVIdentity::setShouldSetLastAdvertisingIDResetUserProperty(bool value) {
  std::weak_ptr<ZIVIdentity> weak = weak_from_this();
  queue_->async([weak, value] {
    if (auto self = weak.lock()) self->persistedConfig_->setShouldSetLastAdvertisingIDResetUserProperty(value);
  });
}

bool ZIVIdentity::isFromAppStore() { return ZIVAEU::isFAS(); }

void ZIVIdentity::enforceConsentSettings() {
  // Written only when something is there to remove: every event refreshes the identity,
  // and each write schedules a save of the persisted suite.
  if (ZIVConsentSettingsUtil::isAdStorageDenied() && persistedConfig_->hashedResettableDeviceID()) {
    persistedConfig_->setHashedResettableDeviceID(std::nullopt);
  }
  if (ZIVConsentSettingsUtil::isAnalyticsStorageDenied() && persistedConfig_->appInstanceID()) {
    persistedConfig_->setAppInstanceID(std::nullopt);
  }
}

void ZIVIdentity::updateIdentifiers() {
  // Every event asks for a refresh: one that waits already serves this call, since it
  // runs before anything this caller reads next.
  if (refreshQueued_.exchange(true)) return;
  std::weak_ptr<ZIVIdentity> weak = weak_from_this();
  queue_->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->refreshQueued_.store(false);
    self->refresh();
  });
}

ZIVIdentity::RefreshInputs ZIVIdentity::refreshInputs(std::shared_ptr<ZIVRemoteConfig> config) const {
  RefreshInputs inputs;
  // Counters, not values: refresh compares them for equality, so any recorded consent or
  // persisted-identity write makes the inputs differ.
  inputs.consentWrites = ZIVConsentSettingsUtil::changeCount();
  inputs.persistedValues = persistedConfig_->identityValuesStamp();
  // The defaulted == compares the config by pointer: a new config object makes the inputs differ
  // even with the same settings.
  inputs.consentSwitch = config->isConsentSettingsEnabled();
  inputs.config = std::move(config);
  return inputs;
}

bool ZIVIdentity::refreshedRecently(ZIVRemoteConfig& config, foundation::Date now) const {
  // Requires a timestamp not in the future, so a clock set back before the last read forces a full
  // refresh. Example: with an adIDCacheTime of 300 and a last read 100 earlier this is true; at
  // 300 or more it is false.
  return lastAppInstanceIDUpdateTimestamp_ && *lastAppInstanceIDUpdateTimestamp_ <= now &&
         config.adIDCacheTime() > now.timeIntervalSinceDate(*lastAppInstanceIDUpdateTimestamp_);
}

std::optional<std::string> ZIVIdentity::refresh() {
  RefreshInputs inputs = refreshInputs(ZIVRemoteConfig::current());
  const foundation::Date now = foundation::Date::now();
  // Unchanged inputs: enforcing consent would find nothing to clear (the last refresh left
  // nothing), and the stored ID is the one it left.
  if (keptRefresh_ && keptRefresh_->appInstanceID && keptRefresh_->inputs == inputs &&
      refreshedRecently(*inputs.config, now)) {
    return keptRefresh_->appInstanceID;
  }
  keptRefresh_.reset();
  auto id = refreshFromInputs(inputs, now);
  // The flag is read after refreshFromInputs, which may just have set it, so the kept value
  // includes that write.
  keptRefresh_ = KeptRefresh{std::move(inputs), id, persistedConfig_->shouldSetLastAdvertisingIDResetUserProperty()};
  return id;
}

std::optional<std::string> ZIVIdentity::refreshFromInputs(const RefreshInputs& inputs, foundation::Date now) {
  enforceConsentSettings();
  ZIVRemoteConfig* config = inputs.config.get();
  std::optional<std::string> id = persistedConfig_->appInstanceID();
  // This early return leaves the advertising fields and the timestamp untouched, so the cache
  // window still counts from the last full read.
  if (id && refreshedRecently(*config, now)) return id;  // refreshed recently enough

  const std::optional<std::string> storedID = id;
  const std::optional<std::string> storedHash = persistedConfig_->hashedResettableDeviceID();
  std::optional<std::string> hash = storedHash;
  auto wrapper = ZIVASIdentifierWrapper::sharedInstance();
  bool limited = wrapper->limitedAdTracking();
  uint64_t status = retrieveAdTrackingConsentStatus();
  bool adDenied = ZIVConsentSettingsUtil::isAdStorageDenied();
  bool analyticsDenied = ZIVConsentSettingsUtil::isAnalyticsStorageDenied();

  // Gating needs OS support, the remote switch and a status other than kAuthorized; with the
  // switch on, kNotDetermined also gates.
  bool gated = supportsAppTrackingConsentStatus() && config->gateIDFAOnATTMASEnabled() && status != kAuthorized;
  std::optional<std::string> fresh;
  if (!gated && !adDenied) fresh = wrapper->resettableDeviceIDStringIfAvailable();

  // A missing instance ID alone forces the write path below, even when the advertising ID is
  // unchanged.
  bool changed = !id;
  std::optional<std::string> held = resettableDeviceID_;
  // kZeroAdvertisingID is treated as no advertising ID: it is never hashed, and the branch below
  // clears the held ID.
  if (fresh && !fresh->empty() && *fresh != ZIVASIdentifierWrapper::kZeroAdvertisingID) {
    held = fresh;
    auto freshHash = ziv_MD5String(*fresh);
    if (freshHash != hash) {
      // Only a change from an existing stored hash counts as a reset. The first hash ever seen is
      // stored without minting a new ID.
      if (hash) {
        // The user reset the advertising ID: this is a new installation as far as the
        // service can tell.
        id = randomAppInstanceID();
        if (config->lastAdvertisingIDResetFeatureEnabled()) {
          persistedConfig_->setShouldSetLastAdvertisingIDResetUserProperty(true);
        }
      }
      hash = freshHash;
      changed = true;
    }
  } else if (fresh && *fresh == ZIVASIdentifierWrapper::kZeroAdvertisingID) {
    held = std::nullopt;
  }

  if (changed) {
    // Each value is written only when it differs from the stored one: a write changes the
    // persisted inputs of the next refresh and schedules a save of the suite.
    if (!analyticsDenied) {
      // Under denied analytics storage both minting and writing are skipped, so even an ID minted
      // for a reset is not stored.
      if (!id || id->empty()) id = randomAppInstanceID();
      // An empty random ID is not written, and the stored one stays.
      if (!id->empty() && id != storedID) persistedConfig_->setAppInstanceID(id);
    }
    // Under ad denial the new hash is not stored, so the next full refresh compares against the
    // old stored hash again.
    if (!adDenied && hash != storedHash) persistedConfig_->setHashedResettableDeviceID(hash);
  }
  lastAppInstanceIDUpdateTimestamp_ = now;
  limitedAdTracking_ = limited;
  resettableDeviceID_ = held;
  appTrackingConsentStatus_ = status;
  // Answers the persisted ID rather than id, so a value that was not written is never reported.
  return persistedConfig_->appInstanceID();
}

std::optional<std::string> ZIVIdentity::ravozaraInstallationID() const {
  // The installation ID has its own mutex, not the queue, so it can be read from any thread,
  // including the worker queue.
  std::lock_guard lock(installationMutex_);
  return ravozaraInstallationID_;
}

void ZIVIdentity::setRavozaraInstallationID(const std::optional<std::string>& installationID) {
  std::lock_guard lock(installationMutex_);
  ravozaraInstallationID_ = installationID;
}

}  // namespace analytics
