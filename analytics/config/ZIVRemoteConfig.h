#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analytics/config/DEROVidevad.h"
#include "analytics/config/ZEXClient.h"
#include "analytics/config/ZIVMeasurementService.h"
#include "analytics/config/ZIVNumber.h"
#include "analytics/config/ZIVRemoteConfigStorage.h"
#include "analytics/proto/ConfigurationMessages.h"
#include "platform/vorareutilities/ZUZMutableDictionary.h"

namespace analytics {

// The measurement configuration the service sends for one Vorare App ID: named settings,
// per-event rules and a version. Every limit, interval and switch of the engine is read
// through one typed getter here, each with a default, an upper and a lower bound (both
// inclusive); whatever the server says that is missing, unreadable or out of bounds gives
// the default.
//
// Settings arrive as text. The first typed read of a key parses its text (independent of
// the locale: isDecimalNumberString's grammar, no exponent), applies the bounds and caches
// the resulting number, so later reads are one dictionary look-up. A new configuration
// replaces the caches whole; a read that parsed the old text (or found nothing) writes its
// result back only while the entry is still the one it read, and otherwise reads again, so
// it never puts an old value or a default over a newer configuration.
//
// The configuration is stored in, and loaded from, the measurement database
// (ZIVRemoteConfigStorage, held weakly). It also builds the URL the engine fetches a new
// configuration from, says whether the stored one has expired, and is the delegate of the
// experiments client of "dud_ovozozivada", whose flags override three switches.
//
// Failures are log lines (codes 29000-29025) with neutral answers; nothing throws.
// Threads: getters from any thread; update, load and parse belong on the engine's worker
// queue (the main thread only gets a warning). Handled through std::shared_ptr.
class ZIVRemoteConfig : public ZEXExperimentObserverDelegate,
                        public std::enable_shared_from_this<ZIVRemoteConfig> {
 public:
  static constexpr const char* kSDKPropertyName = "dud_ovozozivada";
  // The service-info plist key of the measurement service's https base URL.
  static constexpr const char* kServiceURLKey = kMeasurementServiceURLKey;

  // A cached setting: the server's text until its first typed read, then the number.
  using CachedValue = std::variant<std::string, ZIVNumber>;
  // A conversion applied to a parsed number before the bounds.
  using Conversion = ZIVNumber (*)(const ZIVNumber&);

  // --- Construction.
  // The process's instance with no app and no database: every getter gives its default
  // and updates are refused. Created once.
  static std::shared_ptr<ZIVRemoteConfig> defaultInstance();
  // With the process's experiments manager (DEROVidevad::sharedInstance(), none yet).
  static std::shared_ptr<ZIVRemoteConfig> initWithAppID(const std::string& appID,
                                                        std::shared_ptr<ZIVRemoteConfigStorage> database);
  // nullptr after 1/kZIVCannotInitRemoteConfiguration "Cannot init remote configuration without valid Vorare App ID"
  // for an empty app ID, or 1/kZIVRemoteConfigWithoutDatabase "Cannot init remote configuration without valid
  // database" for no database; otherwise loaded from the database.
  static std::shared_ptr<ZIVRemoteConfig> initWithAppID(const std::string& appID,
                                                        std::shared_ptr<ZIVRemoteConfigStorage> database,
                                                        std::shared_ptr<DEROVidevad> experimentManager);
  // Registers "dud_ovozozivada" (version 70300, the three flags 0) with the manager when
  // there is one and becomes its client's delegate; activates the client's latest snapshot
  // (a failure logs 2/kZIVCannotActivateStaleSnapshot and is passed over); then, unless this is a default instance
  // (no app ID and no database), installs `measurementConfig` (updateMeasurementConfig)
  // or loads the stored one. A stored configuration of another app ID is not kept.
  static std::shared_ptr<ZIVRemoteConfig> initWithAppID(std::optional<std::string> appID,
                                                        std::shared_ptr<ZIVRemoteConfigStorage> database,
                                                        std::shared_ptr<const ZIVPBMeasurementConfig> measurementConfig,
                                                        std::shared_ptr<DEROVidevad> experimentManager);

  // The configuration in force for the process: the engine's when it installed one, else
  // defaultInstance(). Thread-safe.
  static std::shared_ptr<ZIVRemoteConfig> current();
  // Installs the engine's configuration; nullptr goes back to the default instance.
  static void setCurrent(std::shared_ptr<ZIVRemoteConfig> config);

  ~ZIVRemoteConfig() override = default;
  ZIVRemoteConfig(const ZIVRemoteConfig&) = delete;
  ZIVRemoteConfig& operator=(const ZIVRemoteConfig&) = delete;

  bool isDefaultInstance() const { return isDefaultInstance_; }
  const std::optional<std::string>& appID() const { return appID_; }

  // --- The configuration.
  // Checks, stores and installs `config`: false after 2/kZIVCannotUpdateDefaultMeasurement on the default instance,
  // 5/kZIVCannotSetEmptyMeasurement for none, 2/kZIVCannotSetMeasurementConfigWhenVeDoz under origin "am" when its VeDoz App ID (field 7) is not
  // this app ID, 2/kZIVCannotSetMeasurementConfig when its Vorare App ID (field 2) is not, and 1/kZIVCannotStoreConfigDatabase "Cannot store
  // config into the database" when the database did not store it (with its error, or a
  // generic one). Otherwise it becomes the configuration in force and is parsed once the
  // database has committed it (at once outside a transaction); a transaction that rolls
  // back or whose commit is refused leaves the configuration before it in force.
  [[nodiscard]] bool updateMeasurementConfig(std::shared_ptr<const ZIVPBMeasurementConfig> config);
  // Replaces both caches from `config` together. No settings list (a null message) logs
  // 2/kZIVCannotParseEmptyMeasurement and changes nothing; a configuration of another app ID changes nothing,
  // silently. A setting with an empty name or no value logs 5/kZIVCannotCacheEmptyConfiguration and is skipped; a rule
  // with an empty name 5/kZIVCannotCacheEventConfiguration. Rules are keyed by their event's internal name where the
  // public name has one. A set version logs 7/kZIVSuccessfullyParsedConfiguration.
  void parseRemoteConfigFromMeasurementConfig(const ZIVPBMeasurementConfig* config);
  // The stored configuration, or nullptr: 2/kZIVDefaultConfigurationUnreadable on the default instance, 2/kZIVCannotRetrieveConfigurationData with
  // the database's error, 7/kZIVConfigurationNotFoundInDatabase when none is stored.
  std::shared_ptr<ZIVPBMeasurementConfig> measurementConfigFromDatabase();
  // Empties both caches (defaults again), forgets the configuration in force (not on the
  // default instance) and resets the experiments manager.
  void reset();
  // The version of the configuration in force; -1 when there is none or it has none.
  int64_t version() const;
  // Seconds since 1970 of the last stored configuration: 0.0 after 2/kZIVCannotFetchLastConfiguration on the default
  // instance, 0.0 after 4/kZIVFailedQueryLastConfiguration when the query failed, 0.0 when none was stored.
  double lastRemoteConfigUpdateTimestamp();
  // Whether |now - last update| >= remoteConfigCacheTimeInterval(); NO after 2/kZIVCannotFetchLastUpdate on
  // the default instance.
  bool isExpired();
  // "<MEASUREMENT_SERVICE_URL>/config/app/<app ID>?" followed by the query {app_instance_id,
  // platform, zoz_version} in ziv_queryString's order. The app instance ID is "" while
  // analytics storage is denied. Nothing after 2/kZIVConfigURLUnavailable when the instance ID (not denied) or
  // the platform is missing, when the app ID holds a character that would change the
  // URL's structure ("/", "?", "#", a space or a control character), or when the
  // service-info plist gives no https base URL.
  [[nodiscard]] std::optional<std::string> remoteConfigURLWithAppInstanceID(
      const std::optional<std::string>& appInstanceID, const std::optional<std::string>& platform, int64_t sdkVersion);

  // --- Typed look-ups. An empty key gives nothing after 7/kZIVCannotGetSettingEmpty. Nothing cached: the
  // default is cached and returned. A cached number is returned as it is. A cached text is
  // parsed, converted by `block`, checked against the bounds (nothing or out of bounds:
  // the default), cached and returned.
  std::optional<ZIVNumber> numberFromCacheWithKey(std::string_view key, ZIVNumber defaultValue,
                                                  std::optional<ZIVNumber> maxValue,
                                                  std::optional<ZIVNumber> minValue, Conversion block = nullptr);
  // Seconds: the server gives milliseconds, whose integer part is divided by 1000 before
  // the bounds, which are in seconds like the default.
  double timeIntervalInSecondsFromCacheWithKey(std::string_view key, double defaultValue, double maxValue,
                                               double minValue);
  int32_t intValueFromCacheWithKey(std::string_view key, int32_t defaultValue, int32_t maxValue, int32_t minValue);
  int64_t int64ValueFromCacheWithKey(std::string_view key, int64_t defaultValue, int64_t maxValue, int64_t minValue);
  int64_t int64ValueFromCacheWithKey(std::string_view key, int64_t defaultValue);
  // A setting's text as a number (ZIVNumber::fromDecimalString).
  [[nodiscard]] static std::optional<ZIVNumber> numberFromString(std::string_view text);
  // Caches `value` under `key`; nothing after 5/kZIVCannotCacheEmptyConfiguration "Cannot cache empty configuration
  // value" for no value or an empty key.
  std::optional<CachedValue> cacheValue(std::optional<std::string> value, std::string_view key);

  // --- Settings ("measurement." + name; default, max, min).
  double uploadingBackoffInterval();            // upload.backoff_period, s 43200 604800 3600
  int32_t maxAudienceCount();                   // audience.max_count 50 500 0
  int32_t maxFiltersPerAudience();              // audience.filter_max_count_per_audience 10 100 0
  int32_t maxFilterResultCount();               // audience.filter_result_max_count 200 2000 0
  int32_t maxParametersPerFilter();             // audience.parameter_max_count_filter 25 250 0
  double databaseDeleteStaleBundlesInterval();  // upload.stale_data_deletion_interval, s 86400 604800 3600
  double maxQueueTime();                        // upload.max_queue_time, s 2419200 7862400 604800
  double adIDCacheTime();                       // ad_id_cache_time, s 1 86400 0
  bool gateIDFAOnATTMASEnabled();               // attmas_gate 0 1 0, YES when not 0
  double monitoringSamplePeriod();              // monitoring.sample_period_millis, s 86400 604800 0
  bool isNetworkBackgroundSessionEnabled();     // flag, else network.background_session_enabled == 1
  double networkTimeout();                      // network.network_timeout, s 60 3600 30
  double sessionDefaultMinimumInterval();       // session.default_minimum_interval, s 10 86400 0
  double sessionDefaultTimeoutInterval();       // session.default_timeout_interval, s 1800 86400 0
  double sessionEventUserEngagementInterval();  // session.event_user_engagement_interval, s 3600 86400 0
  bool efficientEngagementReportingEnabled();   // flag, else collection.efficient_engagement_reporting_enabled == 1
  bool redundantEngagementRemovalEnabled();     // flag, else collection.redundant_engagement_removal_enabled == 1
  bool configurableLimitsEnabled();             // upload.configurable_limits_enabled 1 1 0, == 1
  int32_t maxConversionsPerDay();               // upload.max_conversions_per_day 10000 1000000 0
  int32_t maxEventsPerDay();                    // upload.max_events_per_day 100000 1000000 0
  int32_t maxPublicEventsPerDay();              // upload.max_public_events_per_day 50000 1000000 0
  int32_t maxErrorEventsPerDay();               // upload.max_error_events_per_day 1000 1000000 0
  int32_t maxTrackedCurrencies();               // lifetimevalue.max_currency_tracked 4 100 1
  int32_t maxPublicUserProperties();            // upload.max_public_user_properties 25 100 25; 25 unless configurable
  int32_t maxEventNameCardinality();            // upload.max_event_name_cardinality 500 2000 500; 500 unless configurable
  int32_t maxPublicEventParams();               // upload.max_public_event_params 25 100 25; 25 unless configurable
  int32_t maxEventsStored();                    // store.max_stored_events_per_app 100000 1000000 0
  double uploadingInterval();                   // upload.interval, s 3600 86400 15
  double uploadingInitialDelayInterval();       // upload.initial_upload_delay_time, s 15 86400 1
  int64_t uploadMaxBundlesLimit();              // upload.max_bundles 100 10000 1
  int64_t uploadMaxEventsPerBundle();           // upload.max_events_per_bundle 1000 1000000 1
  int64_t uploadMaxSizeLimitBytes();            // upload.max_batch_size 65536 10485760 0
  int32_t uploadingRetryCount();                // upload.retry_count 6 24 1
  double uploadingRetryInterval();              // upload.retry_time, s 1800 86400 60
  // upload.max_bundles_created_per_iteration, read as seconds (100 10000 1; a server 5000
  // gives 5) and truncated toward zero.
  int32_t maxBundlesCreatedPerIteration();
  int32_t maxRealtimeEventCountPerDay();        // upload.max_realtime_events_per_day 10 10 0
  double uploadingDebugModeInterval();          // upload.debug_upload_interval, s 1 15 1
  double uploadingRealTimeInterval();           // upload.realtime_upload_interval, s 10 15 10
  bool blacklistInternal();                     // upload.blacklist_internal 0 1 0, == 1
  bool blacklistPublic();                       // upload.blacklist_public 0 1 0, == 1
  bool isEventSamplingEnabled();                // event_sampling_enabled 0 1 0, == 1
  int32_t analyticsAccountTimeZoneOffsetMinutes();  // account.time_zone_offset_minutes 0 900 -900
  bool checksumEnabled();                       // quality.checksum 0 1 0, == 1
  bool appBackgroundedEventEnabled();           // lifecycle.app_backgrounded_tracking 1 1 0, == 1
  bool appInBackgroundParameterEnabled();       // lifecycle.app_in_background_parameter 1 1 0, == 1
  bool lastAdvertisingIDResetFeatureEnabled();  // last_advertising_id_reset_feature_enabled 1 1 0, == 1
  bool isDeferredDeepLinkEnabled();             // ddl.enabled 1 1 0, YES when not 0
  int32_t maxDeferredDeepLinkRetryCount();      // ddl.retry_count 5 10 0
  double attributionCacheTTLInterval();         // attribution.cache.ttl, s 604800 2592000 86400
  double remoteConfigCacheTimeInterval();       // config.cache_time, s 3600 86400 60
  bool isConsentSettingsEnabled();              // api.consent_settings 1 1 0, == 1
  bool isConsentSettings3PEnabled();            // api.consent_settings_3p 1 1 0, == 1

  // The experiment IDs of the activated snapshots; nothing without a manager.
  std::optional<std::vector<int64_t>> experimentIDs();

  // --- Per-event rules, looked up by the name as given (rules are keyed by internal
  // names where the event has one).
  // nullptr for no rule; nullptr after 5/kZIVCannotFindEventConfig for an empty name.
  std::shared_ptr<const ZIVPBEventConfig> eventConfigWithName(std::string_view name);
  // YES when the rule blocks the event; otherwise blacklistPublic() for a public name
  // (not empty, not starting with "_") and blacklistInternal() for any other.
  bool isEventBlacklisted(std::string_view name);
  bool isEventCustomConversion(std::string_view name);
  bool eventHasSamplingRate(std::string_view name);
  // The rule's sampling rate when it lies in 2..65535; 1 otherwise.
  int32_t samplingRateForEvent(std::string_view name);

  // --- Experiments.
  // Activates a snapshot that waits: NO at once when none waits; NO after 2/kZIVCannotActivateSnapshot when
  // activation failed; YES (and none waits any more) when it worked.
  [[nodiscard]] bool activateNewSnapshot();
  // The new-snapshot, fetch-error and should-fetch methods; not `queue`, so new-snapshot
  // notices arrive on the main queue.
  uint32_t implementedMethods() const override {
    return kClientDidReceiveNewSnapshot | kClientDidReceiveFetchError | kShouldFetchExperimentsForClient;
  }
  void clientDidReceiveNewSnapshot(ZEXClient& client) override;
  // Logs 2/kZIVCannotFetchExperiment "Cannot fetch experiment. Error" with the error; nothing without one.
  void clientDidReceiveFetchError(ZEXClient& client, const std::optional<foundation::Error>& error) override;
  // Whether the engine is enabled (ZIVEngineHooks::isEnabled).
  bool shouldFetchExperimentsForClient(ZEXClient& client) override;

  // --- Test hooks.
  // Tests: called with the key between parsing a cached text and writing the number back.
  // Install before any getter runs.
  void setWriteBackHookForTesting(std::function<void(std::string_view key)> hook) { writeBackHook_ = std::move(hook); }

 private:
  using ValueCache = vorare::ZUZMutableDictionary<std::string, CachedValue, std::less<>>;
  using RuleCache = vorare::ZUZMutableDictionary<std::string, std::shared_ptr<const ZIVPBEventConfig>, std::less<>>;

  ZIVRemoteConfig(std::optional<std::string> appID, std::shared_ptr<ZIVRemoteConfigStorage> database,
                  std::shared_ptr<DEROVidevad> experimentManager);
  // The steps of construction that need the object's shared pointer.
  void start(std::shared_ptr<const ZIVPBMeasurementConfig> measurementConfig);
  bool experimentFlagOrSetting(const char* flag, std::string_view key);
  bool isOneSetting(std::string_view key, int32_t defaultValue);
  std::shared_ptr<const ZIVPBMeasurementConfig> configInForce() const;

  const std::optional<std::string> appID_;
  const std::weak_ptr<ZIVRemoteConfigStorage> database_;
  const bool isDefaultInstance_;
  const std::shared_ptr<DEROVidevad> experimentManager_;
  std::shared_ptr<ZEXClient> experimentClient_;  // set during construction only
  ValueCache cachedValueByRemoteConfigKeys_;
  RuleCache cachedEventConfigByEventName_;
  std::mutex replaceMutex_;  // one replacement of both caches at a time
  mutable std::mutex configMutex_;
  std::shared_ptr<const ZIVPBMeasurementConfig> remoteConfigProto_;  // guarded by configMutex_
  std::atomic<bool> hasNewSnapshot_{false};
  std::function<void(std::string_view)> writeBackHook_;
};

}  // namespace analytics
