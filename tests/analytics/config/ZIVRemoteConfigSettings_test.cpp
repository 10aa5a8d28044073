/*
 * Tests how ZIVRemoteConfig turns server text settings under the "measurement." prefix into
 * bounded values. A table lists each getter with its key, kind, default and inclusive bounds.
 * Settings in seconds arrive in milliseconds, and boolean settings either need exactly 1 or accept
 * any nonzero value. A value that fails to parse or falls outside its bounds yields the default,
 * and that default is cached in place of the text. Further tests cover number syntax under any
 * locale, the floors on upload delays, the fixed limits used while configurable limits are off,
 * and experiment flags that override a switch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "platform/foundation/Locale.h"
#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"

namespace analytics {
namespace {

using testing::configWithSettings;
using testing::FakeConfigStorage;

// How the table models a getter's answer: Seconds settings are sent in milliseconds, the two
// boolean kinds differ in which numbers count as true, and the integer kinds keep the number.
enum class Kind { Seconds, Int, Int64, IsOne, NotZero };

// One row of the table: the default, maximum and minimum are in the getter's own unit, and read
// returns the answer as a double so every kind compares alike.
struct Getter {
  const char* name;
  const char* key;  // after "measurement."
  Kind kind;
  double defaultValue;
  double maxValue;
  double minValue;
  std::function<double(ZIVRemoteConfig&)> read;
};

// Builds a row from a getter name, using the name both as the row's label and as the call that
// reads it.
#define GETTER(getter, key, kind, def, max, min) \
  Getter{#getter, key, Kind::kind, def, max, min, [](ZIVRemoteConfig& c) { return static_cast<double>(c.getter()); }}

// Built once on first use and shared by every test.
const std::vector<Getter>& allGetters() {
  static const std::vector<Getter> getters = {
      GETTER(uploadingBackoffInterval, "upload.backoff_period", Seconds, 43200, 604800, 3600),
      GETTER(maxAudienceCount, "audience.max_count", Int, 50, 500, 0),
      GETTER(maxFiltersPerAudience, "audience.filter_max_count_per_audience", Int, 10, 100, 0),
      GETTER(maxFilterResultCount, "audience.filter_result_max_count", Int, 200, 2000, 0),
      GETTER(maxParametersPerFilter, "audience.parameter_max_count_filter", Int, 25, 250, 0),
      GETTER(databaseDeleteStaleBundlesInterval, "upload.stale_data_deletion_interval", Seconds, 86400, 604800, 3600),
      GETTER(maxQueueTime, "upload.max_queue_time", Seconds, 2419200, 7862400, 604800),
      GETTER(adIDCacheTime, "ad_id_cache_time", Seconds, 1, 86400, 0),
      GETTER(gateIDFAOnATTMASEnabled, "attmas_gate", NotZero, 0, 1, 0),
      GETTER(monitoringSamplePeriod, "monitoring.sample_period_millis", Seconds, 86400, 604800, 0),
      GETTER(isNetworkBackgroundSessionEnabled, "network.background_session_enabled", IsOne, 0, 1, 0),
      GETTER(networkTimeout, "network.network_timeout", Seconds, 60, 3600, 30),
      GETTER(sessionDefaultMinimumInterval, "session.default_minimum_interval", Seconds, 10, 86400, 0),
      GETTER(sessionDefaultTimeoutInterval, "session.default_timeout_interval", Seconds, 1800, 86400, 0),
      GETTER(sessionEventUserEngagementInterval, "session.event_user_engagement_interval", Seconds, 3600, 86400, 0),
      GETTER(efficientEngagementReportingEnabled, "collection.efficient_engagement_reporting_enabled", IsOne, 0, 1, 0),
      GETTER(redundantEngagementRemovalEnabled, "collection.redundant_engagement_removal_enabled", IsOne, 0, 1, 0),
      GETTER(configurableLimitsEnabled, "upload.configurable_limits_enabled", IsOne, 1, 1, 0),
      GETTER(maxConversionsPerDay, "upload.max_conversions_per_day", Int, 10000, 1000000, 0),
      GETTER(maxEventsPerDay, "upload.max_events_per_day", Int, 100000, 1000000, 0),
      GETTER(maxPublicEventsPerDay, "upload.max_public_events_per_day", Int, 50000, 1000000, 0),
      GETTER(maxErrorEventsPerDay, "upload.max_error_events_per_day", Int, 1000, 1000000, 0),
      GETTER(maxTrackedCurrencies, "lifetimevalue.max_currency_tracked", Int, 4, 100, 1),
      GETTER(maxPublicUserProperties, "upload.max_public_user_properties", Int, 25, 100, 25),
      GETTER(maxEventNameCardinality, "upload.max_event_name_cardinality", Int, 500, 2000, 500),
      GETTER(maxPublicEventParams, "upload.max_public_event_params", Int, 25, 100, 25),
      GETTER(maxEventsStored, "store.max_stored_events_per_app", Int, 100000, 1000000, 0),
      GETTER(uploadingInterval, "upload.interval", Seconds, 3600, 86400, 15),
      GETTER(uploadingInitialDelayInterval, "upload.initial_upload_delay_time", Seconds, 15, 86400, 1),
      GETTER(uploadMaxBundlesLimit, "upload.max_bundles", Int64, 100, 10000, 1),
      GETTER(uploadMaxEventsPerBundle, "upload.max_events_per_bundle", Int64, 1000, 1000000, 1),
      GETTER(uploadMaxSizeLimitBytes, "upload.max_batch_size", Int64, 65536, 10485760, 0),
      GETTER(uploadingRetryCount, "upload.retry_count", Int, 6, 24, 1),
      GETTER(uploadingRetryInterval, "upload.retry_time", Seconds, 1800, 86400, 60),
      GETTER(maxBundlesCreatedPerIteration, "upload.max_bundles_created_per_iteration", Seconds, 100, 10000, 1),
      GETTER(maxRealtimeEventCountPerDay, "upload.max_realtime_events_per_day", Int, 10, 10, 0),
      GETTER(uploadingDebugModeInterval, "upload.debug_upload_interval", Seconds, 1, 15, 1),
      GETTER(uploadingRealTimeInterval, "upload.realtime_upload_interval", Seconds, 10, 15, 10),
      GETTER(blacklistInternal, "upload.blacklist_internal", IsOne, 0, 1, 0),
      GETTER(blacklistPublic, "upload.blacklist_public", IsOne, 0, 1, 0),
      GETTER(isEventSamplingEnabled, "event_sampling_enabled", IsOne, 0, 1, 0),
      GETTER(analyticsAccountTimeZoneOffsetMinutes, "account.time_zone_offset_minutes", Int, 0, 900, -900),
      GETTER(checksumEnabled, "quality.checksum", IsOne, 0, 1, 0),
      GETTER(appBackgroundedEventEnabled, "lifecycle.app_backgrounded_tracking", IsOne, 1, 1, 0),
      GETTER(appInBackgroundParameterEnabled, "lifecycle.app_in_background_parameter", IsOne, 1, 1, 0),
      GETTER(lastAdvertisingIDResetFeatureEnabled, "last_advertising_id_reset_feature_enabled", IsOne, 1, 1, 0),
      GETTER(isDeferredDeepLinkEnabled, "ddl.enabled", NotZero, 1, 1, 0),
      GETTER(maxDeferredDeepLinkRetryCount, "ddl.retry_count", Int, 5, 10, 0),
      GETTER(attributionCacheTTLInterval, "attribution.cache.ttl", Seconds, 604800, 2592000, 86400),
      GETTER(remoteConfigCacheTimeInterval, "config.cache_time", Seconds, 3600, 86400, 60),
      GETTER(isConsentSettingsEnabled, "api.consent_settings", IsOne, 1, 1, 0),
      GETTER(isConsentSettings3PEnabled, "api.consent_settings_3p", IsOne, 1, 1, 0),
  };
  return getters;
}
#undef GETTER

// What a getter answers for a server value that passed the bounds.
double answerFor(const Getter& getter, double value) {
  // The boolean kinds collapse to 1 or 0; the other kinds return the value unchanged, already in
  // the getter's unit.
  switch (getter.kind) {
    case Kind::IsOne:
      return value == 1 ? 1 : 0;
    case Kind::NotZero:
      return value != 0 ? 1 : 0;
    default:
      return value;
  }
}

// The server text for a value in the getter's own unit (milliseconds for seconds).
std::string serverText(const Getter& getter, double value) {
  // Seconds become milliseconds and every value is truncated to an integer; for example, a maximum
  // of 604800 s becomes "604800000".
  double server = getter.kind == Kind::Seconds ? value * 1000 : value;
  return std::to_string(static_cast<int64_t>(server));
}

class ZIVRemoteConfigSettingsTest : public testing::ConfigTest {
 protected:
  std::shared_ptr<ZIVRemoteConfig> configWith(const std::vector<std::pair<std::string, std::string>>& settings) {
    // Builds a config from the shared fake storage, holding exactly these settings.
    return configWithSettings(storage_, settings);
  }
  std::shared_ptr<ZIVRemoteConfig> configWith(const std::string& key, const std::string& value) {
    // Adds the common prefix to a single key.
    return configWith({{"measurement." + key, value}});
  }

  std::shared_ptr<FakeConfigStorage> storage_ = std::make_shared<FakeConfigStorage>();
};

TEST_F(ZIVRemoteConfigSettingsTest, EveryGetterHasItsDefaultBothBoundsAndItsRule) {
  // Fails when the table and this expected count of 52 part ways.
  ASSERT_EQ(allGetters().size(), 52u);
  struct Probe {
    const char* what;
    std::function<double(const Getter&)> server;  // in the getter's unit
    std::function<double(const Getter&)> expected;
  };
  // Bounds are inclusive: the maximum and minimum themselves are accepted, and one unit past
  // either, in the getter's own unit, yields the default.
  const Probe probes[] = {
      {"at the maximum", [](const Getter& g) { return g.maxValue; },
       [](const Getter& g) { return answerFor(g, g.maxValue); }},
      {"at the minimum", [](const Getter& g) { return g.minValue; },
       [](const Getter& g) { return answerFor(g, g.minValue); }},
      {"above the maximum", [](const Getter& g) { return g.maxValue + 1; },
       [](const Getter& g) { return answerFor(g, g.defaultValue); }},
      {"below the minimum", [](const Getter& g) { return g.minValue - 1; },
       [](const Getter& g) { return answerFor(g, g.defaultValue); }},
  };
  auto defaults = ZIVRemoteConfig::defaultInstance();
  for (const Getter& getter : allGetters()) {
    // With no server values, every getter answers its default.
    EXPECT_EQ(getter.read(*defaults), answerFor(getter, getter.defaultValue)) << getter.name << " default";
  }
  for (const Probe& probe : probes) {
    // All getters' settings are served at once, so each probe also covers settings that affect one
    // another, such as configurable limits.
    std::vector<std::pair<std::string, std::string>> settings;
    for (const Getter& getter : allGetters()) {
      settings.emplace_back(std::string("measurement.") + getter.key, serverText(getter, probe.server(getter)));
    }
    auto config = configWith(settings);
    for (const Getter& getter : allGetters()) {
      // The fixed limits equal their minimums, so "at the minimum" (configurable limits 0)
      // needs no exception.
      double expected = probe.expected(getter);
      EXPECT_EQ(getter.read(*config), expected) << getter.name << " " << probe.what;
      // The second read comes from the cache and must give the same answer.
      EXPECT_EQ(getter.read(*config), expected) << getter.name << " " << probe.what << ", read again";
    }
  }
}

TEST_F(ZIVRemoteConfigSettingsTest, EdgeValues) {
  struct Row {
    const char* key;
    const char* value;
    std::function<double(ZIVRemoteConfig&)> read;
    double expected;
  };
  auto timeout = [](ZIVRemoteConfig& c) { return c.networkTimeout(); };
  auto offset = [](ZIVRemoteConfig& c) { return static_cast<double>(c.analyticsAccountTimeZoneOffsetMinutes()); };
  auto bundles = [](ZIVRemoteConfig& c) { return static_cast<double>(c.maxBundlesCreatedPerIteration()); };
  auto minimum = [](ZIVRemoteConfig& c) { return c.sessionDefaultMinimumInterval(); };
  auto events = [](ZIVRemoteConfig& c) { return static_cast<double>(c.maxEventsStored()); };
  // The rows show the accepted syntax: an optional '+', a trailing '.', and a fractional part that
  // is truncated. Commas, a leading space, exponents such as "1e3" (though 1000 is in range), NaN,
  // infinity, empty text and out-of-range magnitudes all yield the default.
  const Row rows[] = {
      {"network.network_timeout", "500", timeout, 60},   // 0.5 s is below 30 s
      {"network.network_timeout", "45000", timeout, 45},
      {"account.time_zone_offset_minutes", "-900", offset, -900},
      {"account.time_zone_offset_minutes", "-901", offset, 0},
      {"upload.max_bundles_created_per_iteration", "5000", bundles, 5},
      {"upload.max_bundles_created_per_iteration", "100", bundles, 100},  // 0.1 is below 1
      {"upload.max_bundles_created_per_iteration", "1999", bundles, 1},   // 1.999 truncated
      {"session.default_minimum_interval", "1500.9", minimum, 1.5},       // the fraction is dropped
      {"session.default_minimum_interval", "+2000.", minimum, 2},
      {"session.default_minimum_interval", "1.500,9", minimum, 10},
      {"session.default_minimum_interval", "1,500", minimum, 10},
      {"session.default_minimum_interval", " 2000", minimum, 10},
      {"store.max_stored_events_per_app", "1e400", events, 100000},
      {"store.max_stored_events_per_app", "1e3", events, 100000},
      {"store.max_stored_events_per_app", "99999999999999999999", events, 100000},
      {"store.max_stored_events_per_app", "-99999999999999999999.5", events, 100000},
      {"store.max_stored_events_per_app", "NaN", events, 100000},
      {"store.max_stored_events_per_app", "inf", events, 100000},
      {"store.max_stored_events_per_app", "", events, 100000},
      {"store.max_stored_events_per_app", "1000.7", events, 1000},
      {"quality.checksum", "2", [](ZIVRemoteConfig& c) { return c.checksumEnabled() ? 1.0 : 0.0; }, 0},
      {"attmas_gate", "1", [](ZIVRemoteConfig& c) { return c.gateIDFAOnATTMASEnabled() ? 1.0 : 0.0; }, 1},
      {"ddl.enabled", "0", [](ZIVRemoteConfig& c) { return c.isDeferredDeepLinkEnabled() ? 1.0 : 0.0; }, 0},
  };
  // The device's locale does not change how server values read.
  foundation::Locale::setCurrent(foundation::Locale("de_DE"));
  // The German locale writes decimals with a comma, yet "1,500" still yields the default.
  for (const Row& row : rows) {
    auto config = configWith(row.key, row.value);
    EXPECT_EQ(row.read(*config), row.expected) << row.key << " = \"" << row.value << "\"";
  }
  // Restores the locale so later tests parse under the usual one.
  foundation::Locale::resetCurrent();
}

// The upload alarm arms itself again after every attempt with a delay from these
// settings; nothing or almost nothing stored must not make it fire without pause. (The
// engagement interval may be 0; its timer keeps its own floor.)
TEST_F(ZIVRemoteConfigSettingsTest, TheDelaysOfTheUploadTimerAreNeverBelowASecond) {
  // All six delays that feed the upload alarm.
  const char* keys[] = {"upload.interval", "upload.initial_upload_delay_time", "upload.retry_time",
                        "upload.debug_upload_interval", "upload.realtime_upload_interval", "upload.backoff_period"};
  const char* tiny[] = {"0", "1", "999"};  // milliseconds
  for (const char* key : keys) {
    const auto getter = std::find_if(allGetters().begin(), allGetters().end(),
                                     [&](const Getter& g) { return std::string(g.key) == key; });
    ASSERT_NE(getter, allGetters().end()) << key;
    for (const char* value : tiny) {
      auto config = configWith(key, value);
      // Each tiny value is below the getter's minimum and so yields its default; for example, 999
      // ms for the debug interval is 0.999 s, below its minimum of 1, giving 1.
      EXPECT_GE(getter->read(*config), 1.0) << key << " = " << value;
    }
  }
}

TEST_F(ZIVRemoteConfigSettingsTest, AnUnreadableValueCachesTheDefault) {
  // Text that is not a number falls back to the default of 6.
  auto config = configWith("upload.retry_count", "abc");
  EXPECT_EQ(config->uploadingRetryCount(), 6);
  // The default replaced the text: a look-up with other bounds returns it unchecked.
  auto cached = config->numberFromCacheWithKey("measurement.upload.retry_count", ZIVNumber::numberWithInt(99),
                                               ZIVNumber::numberWithInt(3), ZIVNumber::numberWithInt(1));
  // The cached 6 comes back, not any of the three numbers passed in this call.
  EXPECT_EQ(cached, ZIVNumber::numberWithInt(6));

  // An empty key gives nothing and logs the code checked below.
  EXPECT_EQ(config->numberFromCacheWithKey("", ZIVNumber::numberWithInt(1), std::nullopt, std::nullopt), std::nullopt);
  // A key with no stored text returns the caller's default.
  EXPECT_EQ(config->int64ValueFromCacheWithKey("measurement.unbounded", 7), 7);
  EXPECT_EQ(monitor_->codes().back(), kZIVCannotGetSettingEmpty.code);
}

TEST_F(ZIVRemoteConfigSettingsTest, FixedLimitsWhileConfigurableLimitsAreOff) {
  const char* limits = "measurement.upload.configurable_limits_enabled";
  const char* params = "measurement.upload.max_public_event_params";
  // With configurable limits off, the fixed 25 holds whatever the setting says.
  EXPECT_EQ(configWith({{limits, "0"}, {params, "40"}})->maxPublicEventParams(), 25);
  EXPECT_EQ(configWith({{limits, "1"}, {params, "40"}})->maxPublicEventParams(), 40);
  // With them on, 10 is below the minimum of 25 and yields the default, which is also 25.
  EXPECT_EQ(configWith({{limits, "1"}, {params, "10"}})->maxPublicEventParams(), 25);
  auto off = configWith({{limits, "0"}, {"measurement.upload.max_event_name_cardinality", "1000"},
                         {"measurement.upload.max_public_user_properties", "50"}});
  // Both fixed limits hold while configurable limits are off: 500 and 25.
  EXPECT_EQ(off->maxEventNameCardinality(), 500);
  EXPECT_EQ(off->maxPublicUserProperties(), 25);
}

TEST_F(ZIVRemoteConfigSettingsTest, ExperimentFlagsOverrideTheirSwitches) {
  const char* key = "measurement.collection.efficient_engagement_reporting_enabled";
  struct Row {
    const char* what;
    bool withClient;
    std::optional<foundation::PlistValue> flag;
    const char* setting;
    bool expected;
  };
  // A flag from the experiment client beats the setting in either direction, and a numeric 1
  // counts as true. Without a flag or without a client, the bounded setting decides, so 2 falls
  // back to the default of false.
  const Row rows[] = {
      {"flag true over setting 0", true, foundation::PlistValue(1), "0", true},
      {"flag false over setting 1", true, foundation::PlistValue(false), "1", false},
      {"flag absent: setting 1", true, std::nullopt, "1", true},
      {"flag absent: setting 2 is out of bounds", true, std::nullopt, "2", false},
      {"no client: setting 1", false, std::nullopt, "1", true},
  };
  for (const Row& row : rows) {
    auto manager = std::make_shared<testing::FakeExperimentManager>();
    // Only rows with a flag store one, under the switch's key without the "measurement." prefix.
    if (row.flag) manager->client->flags["efficient_engagement_reporting_enabled"] = *row.flag;
    // Rows without a client pass no manager at all.
    auto config = configWithSettings(storage_, {{key, row.setting}}, {}, row.withClient ? manager : nullptr);
    EXPECT_EQ(config->efficientEngagementReportingEnabled(), row.expected) << row.what;
  }
}

}  // namespace
}  // namespace analytics
