/*
 * Holds one app's remote measurement configuration. That configuration is either read from the
 * storage database at start or given through updateMeasurementConfig, which stores it first and
 * switches memory only after the database commits. Parsing fills two caches: setting strings keyed
 * by setting name, and per-event rules keyed by (internal) event name. The typed getters read a
 * setting, convert it to a number, replace values that are out of bounds with the default, and
 * write the resulting number back so later reads skip parsing. An experiment client, when one is
 * registered, can override three boolean flags. The default instance (no app ID, no database)
 * never reads or stores a configuration; current() returns the instance set by setCurrent, or else
 * that default.
 */
#include "analytics/config/ZIVRemoteConfig.h"

#include <cmath>
#include <map>

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVIdentifiers.h"
#include "analytics/config/ZIVLibraryVersion.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVQueryString.h"
#include "analytics/config/ZIVThreadCheck.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/names/ZIVNameTables.h"
#include "platform/base/Date.h"

namespace analytics {

namespace {

constexpr const char* kEfficientEngagementFlag = "efficient_engagement_reporting_enabled";
constexpr const char* kRedundantEngagementFlag = "redundant_engagement_removal_enabled";
constexpr const char* kBackgroundSessionFlag = "network_background_session_enabled";

// Guards the slot returned by currentSlot; the pointer itself lives in a function-local static.
std::mutex gCurrentMutex;
std::shared_ptr<ZIVRemoteConfig>& currentSlot() {
  static std::shared_ptr<ZIVRemoteConfig> config;
  return config;
}

void log(const ZIVLogCode& code) {
  ZIVMonitor::shared()->logWithLevel(code);
}
void log(const ZIVLogCode& code, ZIVLogContext context) {
  ZIVMonitor::shared()->logWithLevel(code, std::move(context));
}

// Stored time settings are in milliseconds. longLongValue drops any fraction, so "1500.7" becomes
// 1500, which becomes 1.5 s. Only parsed values pass through here, never the defaults.
ZIVNumber millisecondsToSeconds(const ZIVNumber& milliseconds) {
  return ZIVNumber::numberWithDouble(static_cast<double>(milliseconds.longLongValue()) / 1000.0);
}

// Characters that would move the app ID out of its path segment or break the URL.
bool changesURLStructure(std::string_view appID) {
  // Rejects "/", "?", "#", space and control bytes, because the app ID is pasted into the URL path
  // without encoding.
  for (char c : appID) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '?' || c == '#' || c == ' ' || byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// Names starting with "_" count as internal, and an empty name is not public either.
bool isPublicName(std::string_view name) { return !name.empty() && name.front() != '_'; }

}  // namespace

// --- Construction --------------------------------------------------------------------------

ZIVRemoteConfig::ZIVRemoteConfig(std::optional<std::string> appID, std::shared_ptr<ZIVRemoteConfigStorage> database,
                                 std::shared_ptr<DEROVidevad> experimentManager)
    : appID_(std::move(appID)),
      database_(database),
      isDefaultInstance_(!database && !appID_),
      experimentManager_(std::move(experimentManager)) {}

// Built with no app ID and no database, so isDefaultInstance_ is true. With no experiment manager
// it also has no experiment client.
std::shared_ptr<ZIVRemoteConfig> ZIVRemoteConfig::defaultInstance() {
  static const std::shared_ptr<ZIVRemoteConfig> instance =
      initWithAppID(std::optional<std::string>(), nullptr, nullptr, nullptr);
  return instance;
}

std::shared_ptr<ZIVRemoteConfig> ZIVRemoteConfig::initWithAppID(const std::string& appID,
                                                                std::shared_ptr<ZIVRemoteConfigStorage> database) {
  return initWithAppID(appID, std::move(database), DEROVidevad::sharedInstance());
}

std::shared_ptr<ZIVRemoteConfig> ZIVRemoteConfig::initWithAppID(const std::string& appID,
                                                                std::shared_ptr<ZIVRemoteConfigStorage> database,
                                                                std::shared_ptr<DEROVidevad> experimentManager) {
  // The public overloads refuse an empty app ID or a missing database, so only defaultInstance
  // creates the default kind.
  if (appID.empty()) {
    log(kZIVCannotInitRemoteConfiguration);
    return nullptr;
  }
  if (!database) {
    log(kZIVRemoteConfigWithoutDatabase);
    return nullptr;
  }
  // No measurement config is passed, so start falls back to the one stored in the database.
  return initWithAppID(std::optional<std::string>(appID), std::move(database), nullptr, std::move(experimentManager));
}

std::shared_ptr<ZIVRemoteConfig> ZIVRemoteConfig::initWithAppID(
    std::optional<std::string> appID, std::shared_ptr<ZIVRemoteConfigStorage> database,
    std::shared_ptr<const ZIVPBMeasurementConfig> measurementConfig, std::shared_ptr<DEROVidevad> experimentManager) {
  // The shared_ptr must own the object before start runs, because start hands weak_from_this() to
  // the experiment client as its delegate.
  std::shared_ptr<ZIVRemoteConfig> config(
      new ZIVRemoteConfig(std::move(appID), std::move(database), std::move(experimentManager)));
  config->start(std::move(measurementConfig));
  return config;
}

void ZIVRemoteConfig::start(std::shared_ptr<const ZIVPBMeasurementConfig> measurementConfig) {
  // Registers the library version with all three experiment flags defaulting to 0, then activates
  // whatever snapshot the client already has.
  if (experimentManager_) {
    ZEXSDKProperty property(kSDKPropertyName);
    property.setVersion(kZIVLibraryVersion);
    foundation::PlistValue::Dictionary defaultFlags{
        {kEfficientEngagementFlag, 0}, {kRedundantEngagementFlag, 0}, {kBackgroundSessionFlag, 0}};
    experimentClient_ = experimentManager_->registerSDKProperty(&property, defaultFlags);
    if (experimentClient_) experimentClient_->setDelegate(weak_from_this());
  }
  if (experimentClient_) {
    foundation::Error error;
    // A failed activation is logged only when it carries an error domain.
    if (!experimentClient_->activateLatestSnapshot(&error) && !error.domain.empty()) {
      log(kZIVCannotActivateStaleSnapshot, error);
    }
  }
  // The default instance has no configuration to load and stops after the experiment setup.
  if (isDefaultInstance_) return;
  if (measurementConfig) {
    // The result is dropped. A given configuration goes through the same checks and becomes in
    // force only after the database commit.
    static_cast<void>(updateMeasurementConfig(std::move(measurementConfig)));
    return;
  }
  // A stored row is put in force directly, without being stored again, and only when its app ID
  // equals this instance's.
  std::shared_ptr<const ZIVPBMeasurementConfig> stored = measurementConfigFromDatabase();
  // A stored configuration of another app would be ignored by parsing; it is not the
  // configuration in force either.
  if (stored && NanoGetString(stored.get(), config_slot::kAppID) == appID_) {
    {
      std::lock_guard lock(configMutex_);
      remoteConfigProto_ = stored;
    }
    parseRemoteConfigFromMeasurementConfig(stored.get());
  }
}

// Falls back to defaultInstance when setCurrent was never called or was given nullptr. The mutex
// is released before the fallback.
std::shared_ptr<ZIVRemoteConfig> ZIVRemoteConfig::current() {
  {
    std::lock_guard lock(gCurrentMutex);
    if (currentSlot()) return currentSlot();
  }
  return defaultInstance();
}

void ZIVRemoteConfig::setCurrent(std::shared_ptr<ZIVRemoteConfig> config) {
  std::lock_guard lock(gCurrentMutex);
  currentSlot() = std::move(config);
}

// --- The configuration ---------------------------------------------------------------------

bool ZIVRemoteConfig::updateMeasurementConfig(std::shared_ptr<const ZIVPBMeasurementConfig> config) {
  checkOnBackgroundThreadWithMethodName("updateMeasurementConfig:");
  if (isDefaultInstance_) {
    log(kZIVCannotUpdateDefaultMeasurement);
    return false;
  }
  if (!config) {
    log(kZIVCannotSetEmptyMeasurement);
    return false;
  }
  // When the identifiers' origin is "am", the configuration must also carry a Vedoz app ID equal
  // to this instance's app ID, before the usual app ID check.
  if (ZIVIdentifiers::sharedInstance().origin() == "am" &&
      NanoGetString(config.get(), config_slot::kVedozAppID) != appID_) {
    log(kZIVCannotSetMeasurementConfigWhenVeDoz);
    return false;
  }
  if (NanoGetString(config.get(), config_slot::kAppID) != appID_) {
    log(kZIVCannotSetMeasurementConfig);
    return false;
  }
  foundation::Error error;
  auto database = database_.lock();
  // database_ is weak. Once the database is gone nothing is stored, and the call fails with the
  // synthesized error below.
  bool stored = database && database->updateRemoteConfig(*config, &error);
  if (!stored) {
    // A configuration the database did not keep is never reported as kept.
    if (error.domain.empty()) error = ziv_errorWithCode(29005, "The database did not store the configuration");
    log(kZIVCannotStoreConfigDatabase, error);
    return false;
  }
  // Inside a transaction (the engine's install) the stored row may still be rolled back:
  // memory switches only once it is committed, and a refused commit keeps the one before.
  database->runAfterCommit([weak = weak_from_this(), config] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->configMutex_);
      self->remoteConfigProto_ = config;
    }
    self->parseRemoteConfigFromMeasurementConfig(config.get());
  });
  return true;
}

// Builds both dictionaries from scratch, then swaps them in together under replaceMutex_, which
// reset also takes. A configuration without settings is logged and leaves the caches untouched,
// and one for another app ID is ignored silently.
void ZIVRemoteConfig::parseRemoteConfigFromMeasurementConfig(const ZIVPBMeasurementConfig* config) {
  auto settings = NanoGetArray<ZIVPBSetting>(config, config_slot::kSettings);
  if (!settings) {
    log(kZIVCannotParseEmptyMeasurement);
    return;
  }
  if (NanoGetString(config, config_slot::kAppID) != appID_) return;

  ValueCache::Dictionary values;
  for (const ArrayItem& item : *settings) {
    const auto* message = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
    if (!message || !*message) continue;
    auto name = NanoGetString(message->get(), setting_slot::kName);
    auto value = NanoGetString(message->get(), setting_slot::kValue);
    if (!value || !name || name->empty()) {
      log(kZIVCannotCacheEmptyConfiguration);
      continue;
    }
    // A repeated setting name keeps its last value. Values stay strings here and are converted on
    // first typed read.
    values.insert_or_assign(std::move(*name), CachedValue(std::move(*value)));
  }

  RuleCache::Dictionary rules;
  auto ruleItems = NanoGetArray<ZIVPBEventConfig>(config, config_slot::kEventConfigs);
  if (ruleItems) {
    for (ArrayItem& item : *ruleItems) {
      auto* message = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
      if (!message || !*message) continue;
      auto name = NanoGetString(message->get(), event_config_slot::kName);
      if (!name || name->empty()) {
        log(kZIVCannotCacheEventConfiguration);
        continue;
      }
      // Ownership moves from the array item to the shared_ptr: release empties the item, so the
      // rule is deleted only once.
      auto* rule = dynamic_cast<ZIVPBEventConfig*>(message->get());
      if (!rule) continue;
      message->release();
      std::shared_ptr<const ZIVPBEventConfig> shared(rule);
      // Rules are keyed by the internal event name when the public-to-internal table maps this
      // name, otherwise by the name as given.
      auto internal = publicToInternalEventNames().internalNameFor(*name);
      rules.insert_or_assign(internal ? std::string(*internal) : std::move(*name), std::move(shared));
    }
  }

  {
    std::lock_guard lock(replaceMutex_);
    cachedValueByRemoteConfigKeys_.setDictionary(std::move(values));
    cachedEventConfigByEventName_.setDictionary(std::move(rules));
  }
  // Logs the version only when the field is present.
  if (NanoHasField(config, config_slot::kVersion)) {
    log(kZIVSuccessfullyParsedConfiguration, NanoGetInt64(config, config_slot::kVersion));
  }
}

// Returns nullptr for the default instance, for a missing database, or for a query without a
// result. Errors are logged apart from "not found".
std::shared_ptr<ZIVPBMeasurementConfig> ZIVRemoteConfig::measurementConfigFromDatabase() {
  checkOnBackgroundThreadWithMethodName("measurementConfigFromDatabase");
  if (isDefaultInstance_) {
    log(kZIVDefaultConfigurationUnreadable);
    return nullptr;
  }
  foundation::Error error;
  std::unique_ptr<ZIVPBMeasurementConfig> config;
  if (auto database = database_.lock()) config = database->queryMeasurementConfigWithError(&error);
  if (!config) {
    if (!error.domain.empty()) {
      log(kZIVCannotRetrieveConfigurationData, error);
    } else {
      log(kZIVConfigurationNotFoundInDatabase);
    }
  }
  return config;
}

// Clears both caches and the configuration in force, and resets the experiment manager. Until a
// new configuration is parsed, every getter yields its default.
void ZIVRemoteConfig::reset() {
  {
    std::lock_guard lock(replaceMutex_);
    cachedValueByRemoteConfigKeys_.setDictionary({});
    cachedEventConfigByEventName_.setDictionary({});
  }
  if (!isDefaultInstance_) {
    std::lock_guard lock(configMutex_);
    remoteConfigProto_ = nullptr;
  }
  if (experimentManager_) experimentManager_->reset();
}

std::shared_ptr<const ZIVPBMeasurementConfig> ZIVRemoteConfig::configInForce() const {
  std::lock_guard lock(configMutex_);
  return remoteConfigProto_;
}

// Answers -1 when no configuration is in force or it has no version field.
int64_t ZIVRemoteConfig::version() const {
  auto config = configInForce();
  if (!config || !NanoHasField(config.get(), config_slot::kVersion)) return -1;
  return NanoGetInt64(config.get(), config_slot::kVersion);
}

// Answers 0.0 for the default instance, for a missing database, or for a failed or empty query;
// only failures with an error domain are logged.
double ZIVRemoteConfig::lastRemoteConfigUpdateTimestamp() {
  if (isDefaultInstance_) {
    log(kZIVCannotFetchLastConfiguration);
    return 0.0;
  }
  foundation::Error error;
  std::optional<double> timestamp;
  if (auto database = database_.lock()) timestamp = database->lastRemoteConfigUpdateTimestamp(&error);
  if (!timestamp) {
    if (!error.domain.empty()) log(kZIVFailedQueryLastConfiguration, error);
    return 0.0;
  }
  return *timestamp;
}

bool ZIVRemoteConfig::isExpired() {
  if (isDefaultInstance_) {
    log(kZIVCannotFetchLastUpdate);
    return false;
  }
  double now = foundation::Date::now().timeIntervalSince1970();
  // With no recorded update, the timestamp is 0.0, so now - 0 far exceeds the cache time (default
  // 3600 s) and the configuration reads as expired. fabs also treats a timestamp far in the future
  // as expired.
  return std::fabs(now - lastRemoteConfigUpdateTimestamp()) >= remoteConfigCacheTimeInterval();
}

std::optional<std::string> ZIVRemoteConfig::remoteConfigURLWithAppInstanceID(
    const std::optional<std::string>& appInstanceID, const std::optional<std::string>& platform, int64_t sdkVersion) {
  std::optional<std::string> instanceID = appInstanceID;
  // When analytics storage is denied, the instance ID is sent as an empty string rather than the
  // real one, and the URL is still built.
  if (ZIVConsentSettingsUtil::isAnalyticsStorageDenied()) instanceID = std::string();
  if (!instanceID || !platform) {
    ZIVMonitor::shared()->logWithLevel(kZIVConfigURLUnavailable.withText("Cannot create a URL to fetch a configuration with empty app instance ID or empty platform (app instance, " "platform)"),
                                       instanceID ? ZIVLogContext(*instanceID) : ZIVLogContext(),
                                       platform ? ZIVLogContext(*platform) : ZIVLogContext());
    return std::nullopt;
  }
  // The app ID must be non-empty and must not contain characters that would change the URL's
  // structure, since it is not percent-encoded.
  if (!appID_ || appID_->empty() || changesURLStructure(*appID_)) {
    log(kZIVConfigURLUnavailable.withText("Cannot create a URL to fetch a configuration for this Vorare App ID"),
        appID_ ? ZIVLogContext(*appID_) : ZIVLogContext());
    return std::nullopt;
  }
  auto base = measurementServiceBaseURL();
  if (!base) {
    log(kZIVConfigURLUnavailable.withText("Cannot create a URL to fetch a configuration without a measurement service URL"),
        ZIVLogContext(kServiceURLKey));
    return std::nullopt;
  }
  // The map orders keys alphabetically. With base B, app ID A, instance I, platform P and version
  // 7, the result is "B/config/app/A?app_instance_id=I&platform=P&zoz_version=7".
  std::map<std::string, std::string> query{
      {"app_instance_id", *instanceID}, {"platform", *platform}, {"zoz_version", std::to_string(sdkVersion)}};
  return *base + "/config/app/" + *appID_ + "?" + ziv_queryString(query);
}

// --- Typed look-ups ------------------------------------------------------------------------

std::optional<ZIVNumber> ZIVRemoteConfig::numberFromString(std::string_view text) {
  return ZIVNumber::fromDecimalString(text);
}

// Stores the raw string under the key and replaces any number cached there, so the next typed read
// parses it again.
std::optional<ZIVRemoteConfig::CachedValue> ZIVRemoteConfig::cacheValue(std::optional<std::string> value,
                                                                         std::string_view key) {
  if (!value || key.empty()) {
    log(kZIVCannotCacheEmptyConfiguration);
    return std::nullopt;
  }
  CachedValue cached(std::move(*value));
  cachedValueByRemoteConfigKeys_.setObject(cached, std::string(key));
  return cached;
}

// A number already cached is returned as is. Otherwise the string is parsed, converted by block,
// and accepted only within [minValue, maxValue]. A missing, unparseable or out-of-range value
// yields defaultValue, which is neither converted nor bounds-checked. For example, retry_count
// "30" with bounds [1, 24] gives the default 6. The result is then written back as a number. An
// empty key answers nothing.
std::optional<ZIVNumber> ZIVRemoteConfig::numberFromCacheWithKey(std::string_view key, ZIVNumber defaultValue,
                                                                 std::optional<ZIVNumber> maxValue,
                                                                 std::optional<ZIVNumber> minValue, Conversion block) {
  if (key.empty()) {
    log(kZIVCannotGetSettingEmpty);
    return std::nullopt;
  }
  for (;;) {
    std::optional<CachedValue> cached = cachedValueByRemoteConfigKeys_.objectForKey(key);
    if (cached) {
      if (const ZIVNumber* number = std::get_if<ZIVNumber>(&*cached)) return *number;
    }
    ZIVNumber result = defaultValue;
    if (cached) {
      std::optional<ZIVNumber> parsed = numberFromString(std::get<std::string>(*cached));
      if (parsed && block) parsed = block(*parsed);
      bool inBounds = parsed && !(minValue && *parsed < *minValue) && !(maxValue && *parsed > *maxValue);
      if (inBounds) result = *parsed;
    }
    // The hook, when set, is called with the key before each write-back attempt.
    if (writeBackHook_) writeBackHook_(key);
    // Written back only over the entry that was read; a newer configuration that replaced
    // it meanwhile is read again instead.
    if (cachedValueByRemoteConfigKeys_.setObjectIfUnchanged(CachedValue(result), key, cached)) return result;
  }
}

// Bounds and default are in seconds and the parsed value in milliseconds. For
// "measurement.upload.interval", "900000" gives 900 s, which is inside [15, 86400]; "5000" gives 5
// s, which is below 15, so 3600 is used.
double ZIVRemoteConfig::timeIntervalInSecondsFromCacheWithKey(std::string_view key, double defaultValue,
                                                              double maxValue, double minValue) {
  auto number = numberFromCacheWithKey(key, ZIVNumber::numberWithDouble(defaultValue),
                                       ZIVNumber::numberWithDouble(maxValue), ZIVNumber::numberWithDouble(minValue),
                                       &millisecondsToSeconds);
  // Nothing comes back only for an empty key, which reads as 0.
  return number ? number->doubleValue() : 0.0;
}

int32_t ZIVRemoteConfig::intValueFromCacheWithKey(std::string_view key, int32_t defaultValue, int32_t maxValue,
                                                  int32_t minValue) {
  auto number = numberFromCacheWithKey(key, ZIVNumber::numberWithInt(defaultValue), ZIVNumber::numberWithInt(maxValue),
                                       ZIVNumber::numberWithInt(minValue));
  // Nothing comes back only for an empty key, which reads as 0.
  return number ? number->intValue() : 0;
}

int64_t ZIVRemoteConfig::int64ValueFromCacheWithKey(std::string_view key, int64_t defaultValue, int64_t maxValue,
                                                    int64_t minValue) {
  auto number = numberFromCacheWithKey(key, ZIVNumber::numberWithLongLong(defaultValue),
                                       ZIVNumber::numberWithLongLong(maxValue), ZIVNumber::numberWithLongLong(minValue));
  return number ? number->longLongValue() : 0;
}

int64_t ZIVRemoteConfig::int64ValueFromCacheWithKey(std::string_view key, int64_t defaultValue) {
  auto number = numberFromCacheWithKey(key, ZIVNumber::numberWithLongLong(defaultValue), std::nullopt, std::nullopt);
  return number ? number->longLongValue() : 0;
}

// --- Settings ------------------------------------------------------------------------------

bool ZIVRemoteConfig::isOneSetting(std::string_view key, int32_t defaultValue) {
  // The bounds [0, 1] replace any other value with the default, so only an explicit 1 (or a
  // default of 1) counts as on.
  return intValueFromCacheWithKey(key, defaultValue, 1, 0) == 1;
}

// The experiment flag, when the client has a value for it, overrides the setting. Otherwise the
// setting decides, defaulting to off.
bool ZIVRemoteConfig::experimentFlagOrSetting(const char* flag, std::string_view key) {
  if (experimentClient_) {
    if (auto value = experimentClient_->objectForKeyedSubscript(flag)) return ZEXFlagBoolValue(*value);
  }
  return isOneSetting(key, 0);
}

double ZIVRemoteConfig::uploadingBackoffInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.backoff_period", 43200, 604800, 3600);
}
int32_t ZIVRemoteConfig::maxAudienceCount() {
  return intValueFromCacheWithKey("measurement.audience.max_count", 50, 500, 0);
}
int32_t ZIVRemoteConfig::maxFiltersPerAudience() {
  return intValueFromCacheWithKey("measurement.audience.filter_max_count_per_audience", 10, 100, 0);
}
int32_t ZIVRemoteConfig::maxFilterResultCount() {
  return intValueFromCacheWithKey("measurement.audience.filter_result_max_count", 200, 2000, 0);
}
int32_t ZIVRemoteConfig::maxParametersPerFilter() {
  return intValueFromCacheWithKey("measurement.audience.parameter_max_count_filter", 25, 250, 0);
}
double ZIVRemoteConfig::databaseDeleteStaleBundlesInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.stale_data_deletion_interval", 86400, 604800, 3600);
}
double ZIVRemoteConfig::maxQueueTime() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.max_queue_time", 2419200, 7862400, 604800);
}
double ZIVRemoteConfig::adIDCacheTime() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.ad_id_cache_time", 1, 86400, 0);
}
bool ZIVRemoteConfig::gateIDFAOnATTMASEnabled() {
  return intValueFromCacheWithKey("measurement.attmas_gate", 0, 1, 0) != 0;
}
double ZIVRemoteConfig::monitoringSamplePeriod() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.monitoring.sample_period_millis", 86400, 604800, 0);
}
bool ZIVRemoteConfig::isNetworkBackgroundSessionEnabled() {
  return experimentFlagOrSetting(kBackgroundSessionFlag, "measurement.network.background_session_enabled");
}
double ZIVRemoteConfig::networkTimeout() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.network.network_timeout", 60, 3600, 30);
}
double ZIVRemoteConfig::sessionDefaultMinimumInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.session.default_minimum_interval", 10, 86400, 0);
}
double ZIVRemoteConfig::sessionDefaultTimeoutInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.session.default_timeout_interval", 1800, 86400, 0);
}
double ZIVRemoteConfig::sessionEventUserEngagementInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.session.event_user_engagement_interval", 3600, 86400, 0);
}
bool ZIVRemoteConfig::efficientEngagementReportingEnabled() {
  return experimentFlagOrSetting(kEfficientEngagementFlag, "measurement.collection.efficient_engagement_reporting_enabled");
}
bool ZIVRemoteConfig::redundantEngagementRemovalEnabled() {
  return experimentFlagOrSetting(kRedundantEngagementFlag, "measurement.collection.redundant_engagement_removal_enabled");
}
bool ZIVRemoteConfig::configurableLimitsEnabled() {
  return isOneSetting("measurement.upload.configurable_limits_enabled", 1);
}
int32_t ZIVRemoteConfig::maxConversionsPerDay() {
  return intValueFromCacheWithKey("measurement.upload.max_conversions_per_day", 10000, 1000000, 0);
}
int32_t ZIVRemoteConfig::maxEventsPerDay() {
  return intValueFromCacheWithKey("measurement.upload.max_events_per_day", 100000, 1000000, 0);
}
int32_t ZIVRemoteConfig::maxPublicEventsPerDay() {
  return intValueFromCacheWithKey("measurement.upload.max_public_events_per_day", 50000, 1000000, 0);
}
int32_t ZIVRemoteConfig::maxErrorEventsPerDay() {
  return intValueFromCacheWithKey("measurement.upload.max_error_events_per_day", 1000, 1000000, 0);
}
int32_t ZIVRemoteConfig::maxTrackedCurrencies() {
  return intValueFromCacheWithKey("measurement.lifetimevalue.max_currency_tracked", 4, 100, 1);
}
int32_t ZIVRemoteConfig::maxPublicUserProperties() {
  // With configurable limits off, the fixed default is returned. Otherwise the setting may raise
  // it within [25, 100].
  if (!configurableLimitsEnabled()) return 25;
  return intValueFromCacheWithKey("measurement.upload.max_public_user_properties", 25, 100, 25);
}
int32_t ZIVRemoteConfig::maxEventNameCardinality() {
  if (!configurableLimitsEnabled()) return 500;
  return intValueFromCacheWithKey("measurement.upload.max_event_name_cardinality", 500, 2000, 500);
}
int32_t ZIVRemoteConfig::maxPublicEventParams() {
  if (!configurableLimitsEnabled()) return 25;
  return intValueFromCacheWithKey("measurement.upload.max_public_event_params", 25, 100, 25);
}
int32_t ZIVRemoteConfig::maxEventsStored() {
  return intValueFromCacheWithKey("measurement.store.max_stored_events_per_app", 100000, 1000000, 0);
}
double ZIVRemoteConfig::uploadingInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.interval", 3600, 86400, 15);
}
double ZIVRemoteConfig::uploadingInitialDelayInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.initial_upload_delay_time", 15, 86400, 1);
}
int64_t ZIVRemoteConfig::uploadMaxBundlesLimit() {
  return int64ValueFromCacheWithKey("measurement.upload.max_bundles", 100, 10000, 1);
}
int64_t ZIVRemoteConfig::uploadMaxEventsPerBundle() {
  return int64ValueFromCacheWithKey("measurement.upload.max_events_per_bundle", 1000, 1000000, 1);
}
int64_t ZIVRemoteConfig::uploadMaxSizeLimitBytes() {
  return int64ValueFromCacheWithKey("measurement.upload.max_batch_size", 65536, 10485760, 0);
}
int32_t ZIVRemoteConfig::uploadingRetryCount() {
  return intValueFromCacheWithKey("measurement.upload.retry_count", 6, 24, 1);
}
double ZIVRemoteConfig::uploadingRetryInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.retry_time", 1800, 86400, 60);
}
int32_t ZIVRemoteConfig::maxBundlesCreatedPerIteration() {
  // This goes through the millisecond-to-second conversion, so a stored "5000" gives 5, while the
  // default 100 is used unconverted.
  double seconds =
      timeIntervalInSecondsFromCacheWithKey("measurement.upload.max_bundles_created_per_iteration", 100, 10000, 1);
  return ZIVNumber::numberWithDouble(seconds).intValue();
}
int32_t ZIVRemoteConfig::maxRealtimeEventCountPerDay() {
  // Default and maximum are both 10, so only values from 0 to 10 are accepted.
  return intValueFromCacheWithKey("measurement.upload.max_realtime_events_per_day", 10, 10, 0);
}
double ZIVRemoteConfig::uploadingDebugModeInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.debug_upload_interval", 1, 15, 1);
}
double ZIVRemoteConfig::uploadingRealTimeInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.realtime_upload_interval", 10, 15, 10);
}
bool ZIVRemoteConfig::blacklistInternal() { return isOneSetting("measurement.upload.blacklist_internal", 0); }
bool ZIVRemoteConfig::blacklistPublic() { return isOneSetting("measurement.upload.blacklist_public", 0); }
bool ZIVRemoteConfig::isEventSamplingEnabled() { return isOneSetting("measurement.event_sampling_enabled", 0); }
int32_t ZIVRemoteConfig::analyticsAccountTimeZoneOffsetMinutes() {
  // The only getter here with a negative lower bound, allowing offsets from -900 to 900 minutes.
  return intValueFromCacheWithKey("measurement.account.time_zone_offset_minutes", 0, 900, -900);
}
bool ZIVRemoteConfig::checksumEnabled() { return isOneSetting("measurement.quality.checksum", 0); }
bool ZIVRemoteConfig::appBackgroundedEventEnabled() {
  return isOneSetting("measurement.lifecycle.app_backgrounded_tracking", 1);
}
bool ZIVRemoteConfig::appInBackgroundParameterEnabled() {
  return isOneSetting("measurement.lifecycle.app_in_background_parameter", 1);
}
bool ZIVRemoteConfig::lastAdvertisingIDResetFeatureEnabled() {
  return isOneSetting("measurement.last_advertising_id_reset_feature_enabled", 1);
}
bool ZIVRemoteConfig::isDeferredDeepLinkEnabled() {
  return intValueFromCacheWithKey("measurement.ddl.enabled", 1, 1, 0) != 0;
}
int32_t ZIVRemoteConfig::maxDeferredDeepLinkRetryCount() {
  return intValueFromCacheWithKey("measurement.ddl.retry_count", 5, 10, 0);
}
double ZIVRemoteConfig::attributionCacheTTLInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.attribution.cache.ttl", 604800, 2592000, 86400);
}
double ZIVRemoteConfig::remoteConfigCacheTimeInterval() {
  return timeIntervalInSecondsFromCacheWithKey("measurement.config.cache_time", 3600, 86400, 60);
}
bool ZIVRemoteConfig::isConsentSettingsEnabled() { return isOneSetting("measurement.api.consent_settings", 1); }
bool ZIVRemoteConfig::isConsentSettings3PEnabled() { return isOneSetting("measurement.api.consent_settings_3p", 1); }

// Without an experiment manager there is no list at all, not an empty one.
std::optional<std::vector<int64_t>> ZIVRemoteConfig::experimentIDs() {
  if (!experimentManager_) return std::nullopt;
  return experimentManager_->experimentIDs();
}

// --- Per-event rules -----------------------------------------------------------------------

std::shared_ptr<const ZIVPBEventConfig> ZIVRemoteConfig::eventConfigWithName(std::string_view name) {
  if (name.empty()) {
    log(kZIVCannotFindEventConfig);
    return nullptr;
  }
  // An unknown name yields nullptr.
  return cachedEventConfigByEventName_.objectForKey(name).value_or(nullptr);
}

// A rule that marks the event blacklisted wins. Otherwise the public or internal blanket setting
// applies, chosen by the leading "_". An empty name has no rule and counts as internal.
bool ZIVRemoteConfig::isEventBlacklisted(std::string_view name) {
  auto rule = eventConfigWithName(name);
  if (rule && NanoHasField(rule.get(), event_config_slot::kBlacklisted) &&
      NanoGetBool(rule.get(), event_config_slot::kBlacklisted)) {
    return true;
  }
  return isPublicName(name) ? blacklistPublic() : blacklistInternal();
}

bool ZIVRemoteConfig::isEventCustomConversion(std::string_view name) {
  auto rule = eventConfigWithName(name);
  return rule && NanoHasField(rule.get(), event_config_slot::kCustomConversion) &&
         NanoGetBool(rule.get(), event_config_slot::kCustomConversion);
}

bool ZIVRemoteConfig::eventHasSamplingRate(std::string_view name) {
  auto rule = eventConfigWithName(name);
  return rule && NanoHasField(rule.get(), event_config_slot::kSamplingRate);
}

int32_t ZIVRemoteConfig::samplingRateForEvent(std::string_view name) {
  auto rule = eventConfigWithName(name);
  // An event without a rate samples at 1.
  if (!rule || !NanoHasField(rule.get(), event_config_slot::kSamplingRate)) return 1;
  int32_t rate = NanoGetInt32(rule.get(), event_config_slot::kSamplingRate);
  // Rates outside [2, 65535] are read as 1: both 0 and 70000 give 1.
  return rate >= 2 && rate <= 65535 ? rate : 1;
}

// --- Experiments ---------------------------------------------------------------------------

bool ZIVRemoteConfig::activateNewSnapshot() {
  // Acts only after a new-snapshot notification. The flag is cleared only on success, so a failed
  // activation is tried again on the next call.
  if (!hasNewSnapshot_.load()) return false;
  foundation::Error error;
  if (experimentClient_ && experimentClient_->activateLatestSnapshot(&error)) {
    hasNewSnapshot_.store(false);
    return true;
  }
  log(kZIVCannotActivateSnapshot, error.domain.empty() ? ZIVLogContext() : ZIVLogContext(error));
  return false;
}

// Only records that a snapshot is waiting; activation happens in activateNewSnapshot.
void ZIVRemoteConfig::clientDidReceiveNewSnapshot(ZEXClient&) { hasNewSnapshot_.store(true); }

void ZIVRemoteConfig::clientDidReceiveFetchError(ZEXClient&, const std::optional<foundation::Error>& error) {
  if (error) log(kZIVCannotFetchExperiment, *error);
}

bool ZIVRemoteConfig::shouldFetchExperimentsForClient(ZEXClient&) {
  // Experiment fetches are allowed only while the engine hooks report the engine as enabled.
  return ZIVEngineHooks::current().callIsEnabled();
}

}  // namespace analytics
