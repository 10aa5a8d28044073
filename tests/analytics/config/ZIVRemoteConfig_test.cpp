/*
 * Checks how ZIVRemoteConfig reads, replaces, stores and serves a measurement configuration. It
 * covers per-event sampling, blacklist and conversion rules, refused and unstored updates, joint
 * replacement of the value and rule caches, loading from storage, expiry, the fetch address, the
 * experiments client, and reset with the current instance. Every config in a test is built over
 * the same fake storage, so the stored config, errors and timestamp a test sets there decide what
 * the next load or query sees. Most expectations look at which log codes the monitor collected.
 */
#include "analytics/config/ZIVRemoteConfig.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/config/ZIVIdentifiers.h"
#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"

namespace analytics {
namespace {

using testing::configWithSettings;
using testing::FakeConfigStorage;
using testing::FakeExperimentManager;
using testing::makeConfig;
using testing::RuleSpec;

class ZIVRemoteConfigTest : public testing::ConfigTest {
 protected:
  // Origin, consent settings and engine hooks are process-wide, and some tests change them. They
  // are put back before the base teardown so the next test starts from origin "fa", no consent and
  // no hooks.
  void TearDown() override {
    ZIVIdentifiers::sharedInstance().setOrigin("fa");
    ZIVConsentSettingsUtil::resetForTesting();
    ZIVEngineHooks::setCurrent(std::nullopt);
    ConfigTest::TearDown();
  }
  // Reads whatever storage_->stored holds at the moment of the call, so a test sets the stored
  // config first and then loads.
  std::shared_ptr<ZIVRemoteConfig> loaded(std::shared_ptr<DEROVidevad> manager = nullptr) {
    return ZIVRemoteConfig::initWithAppID("app", storage_, std::move(manager));
  }
  // Scans every code the monitor has collected since its last clear, so it only tells whether a
  // code appeared, not where it appeared or at which level.
  bool logged(int64_t code) const {
    for (int64_t c : monitor_->codes()) {
      if (c == code) return true;
    }
    return false;
  }
  // Compares the numeric code only.
  bool logged(const ZIVLogCode& line) const { return logged(line.code); }

  // One fake shared by every config a test creates; its stored config, counters and injected
  // errors persist across loads within the test.
  std::shared_ptr<FakeConfigStorage> storage_ = std::make_shared<FakeConfigStorage>();
};

// The setting blacklist_public "1" turns on the public-event fallback that several of the
// expectations below depend on.
TEST_F(ZIVRemoteConfigTest, EventRules) {
  auto config = configWithSettings(
      storage_, {{"measurement.upload.blacklist_public", "1"}},
      {{.name = "zero", .sampling = 0},        {.name = "one", .sampling = 1},
       {.name = "big", .sampling = 70000},     {.name = "two", .sampling = 2},
       {.name = "top", .sampling = 65535},     {.name = "negative", .sampling = -3},
       {.name = "kept", .blacklisted = false, .conversion = true},
       {.name = "_internal", .blacklisted = true},
       {.name = "app_update", .sampling = 9}});
  // Sampling values of 0, -3 and 70000 all read as 1, while 2 and 65535 pass unchanged. An event
  // with no rule also reads as 1, as does a rule without a sampling field.
  const std::pair<const char*, int32_t> rates[] = {{"zero", 1}, {"one", 1},   {"big", 1},      {"two", 2},
                                                   {"top", 65535}, {"negative", 1}, {"missing", 1}, {"kept", 1}};
  for (const auto& [name, rate] : rates) EXPECT_EQ(config->samplingRateForEvent(name), rate) << name;
  // "zero" reads as rate 1 but still reports a rate, because the rule carries a sampling field;
  // "kept" has none.
  EXPECT_TRUE(config->eventHasSamplingRate("zero"));
  EXPECT_FALSE(config->eventHasSamplingRate("kept"));

  EXPECT_TRUE(config->isEventBlacklisted("kept")) << "a NO rule still falls back to blacklistPublic";
  EXPECT_TRUE(config->isEventBlacklisted("_internal"));
  // "_other" has no rule, and blacklistInternal is not set here, so it is not blacklisted.
  EXPECT_FALSE(config->isEventBlacklisted("_other")) << "internal names follow blacklistInternal";
  EXPECT_TRUE(config->isEventCustomConversion("kept"));
  EXPECT_FALSE(config->isEventCustomConversion("two"));

  // Rules are keyed by the internal name of a public event.
  EXPECT_EQ(config->eventConfigWithName("app_update"), nullptr);
  EXPECT_EQ(config->samplingRateForEvent("_au"), 9);

  // The monitor is cleared so that only the empty-name lookup's entries are counted, which must be
  // exactly one entry at level 5.
  monitor_->clear();
  EXPECT_EQ(config->eventConfigWithName(""), nullptr);
  ASSERT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVCannotFindEventConfig.code});
  EXPECT_EQ(monitor_->entries()[0].level, 5);
}

// Each kind of refusal returns false and leaves its own log code.
TEST_F(ZIVRemoteConfigTest, UpdateRefusals) {
  EXPECT_FALSE(ZIVRemoteConfig::defaultInstance()->updateMeasurementConfig(makeConfig("app")));
  EXPECT_TRUE(logged(kZIVCannotUpdateDefaultMeasurement));

  auto config = loaded();
  ASSERT_NE(config, nullptr);
  EXPECT_FALSE(config->updateMeasurementConfig(nullptr));
  EXPECT_TRUE(logged(kZIVCannotSetEmptyMeasurement));
  EXPECT_FALSE(config->updateMeasurementConfig(makeConfig("other")));
  EXPECT_TRUE(logged(kZIVCannotSetMeasurementConfig));

  // Under origin "am" the last argument of makeConfig decides the outcome: "vedoz" is refused with
  // its own code and "app" is accepted. Back under "fa", "vedoz" is accepted too.
  ZIVIdentifiers::sharedInstance().setOrigin("am");
  EXPECT_FALSE(config->updateMeasurementConfig(makeConfig("app", {}, {}, 1, "vedoz")));
  EXPECT_TRUE(logged(kZIVCannotSetMeasurementConfigWhenVeDoz));
  EXPECT_TRUE(config->updateMeasurementConfig(makeConfig("app", {}, {}, 1, "app")));
  ZIVIdentifiers::sharedInstance().setOrigin("fa");
  EXPECT_TRUE(config->updateMeasurementConfig(makeConfig("app", {}, {}, 2, "vedoz")));
  EXPECT_EQ(config->version(), 2);
  // Only the two accepted updates reached storage, so a refused update never writes.
  EXPECT_EQ(storage_->updates, 2);
  // The test runs on the main thread, so the thread check logs a warning, yet the update still
  // goes through.
  EXPECT_TRUE(logged(kZIVMethodShouldExecuteOnBackground)) << "updates belong on a background queue";
}

// Storage refuses to write, once with an error and once without one.
TEST_F(ZIVRemoteConfigTest, AConfigurationTheDatabaseDidNotStoreIsNotInstalled) {
  auto config = configWithSettings(storage_, {{"measurement.upload.retry_count", "9"}});
  storage_->refuseUpdate = true;
  for (bool withError : {true, false}) {
    storage_->updateError =
        withError ? std::optional(ziv_errorWithCode(1, "Invalid measurement config data")) : std::nullopt;
    monitor_->clear();
    EXPECT_FALSE(config->updateMeasurementConfig(makeConfig("app", {{"measurement.upload.retry_count", "3"}}, {}, 5)));
    auto entries = monitor_->entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().code, kZIVCannotStoreConfigDatabase.code);
    EXPECT_EQ(entries.back().level, 1);
    ASSERT_EQ(entries.back().contexts.size(), 1u);
    ASSERT_NE(entries.back().contexts[0].asError(), nullptr) << "an error is logged even when none came back";
    // A failed store leaves the config exactly as it was before the attempt: retry count 9 from
    // its settings and version -1.
    EXPECT_EQ(config->uploadingRetryCount(), 9);
    EXPECT_EQ(config->version(), -1);
  }
}

// An empty key and an unnamed rule are each skipped with their own code, while the valid entries,
// such as retry count 9, are still cached.
TEST_F(ZIVRemoteConfigTest, ParsingReplacesBothCachesTogether) {
  auto config = configWithSettings(storage_, {{"measurement.upload.retry_count", "9"}, {"", "x"}},
                                   {{.name = "old", .sampling = 4}, {.name = ""}});
  EXPECT_TRUE(logged(kZIVCannotCacheEmptyConfiguration));
  EXPECT_TRUE(logged(kZIVCannotCacheEventConfiguration));
  EXPECT_EQ(config->uploadingRetryCount(), 9);

  monitor_->clear();
  // The new config has one rule and no settings, so both caches are replaced. Retry count falls
  // back to its default of 6, and "old" falls back to rate 1.
  config->parseRemoteConfigFromMeasurementConfig(makeConfig("app", {}, {{.name = "new", .sampling = 3}}, 12).get());
  EXPECT_EQ(config->uploadingRetryCount(), 6) << "an empty list empties the value cache";
  EXPECT_EQ(config->samplingRateForEvent("old"), 1);
  EXPECT_EQ(config->samplingRateForEvent("new"), 3);
  ASSERT_FALSE(monitor_->entries().empty());
  // The first entry after the clear is the success code, and its first context holds the parsed
  // version, 12.
  EXPECT_EQ(monitor_->entries()[0].code, kZIVSuccessfullyParsedConfiguration.code);
  EXPECT_EQ(monitor_->entries()[0].contexts[0].longLongValue(), 12);

  // A null config and a config for another app ID are both ignored, and the caches from the
  // version-12 parse stay in force.
  config->parseRemoteConfigFromMeasurementConfig(nullptr);
  EXPECT_TRUE(logged(kZIVCannotParseEmptyMeasurement));
  config->parseRemoteConfigFromMeasurementConfig(makeConfig("other", {{"measurement.upload.retry_count", "2"}}).get());
  EXPECT_EQ(config->samplingRateForEvent("new"), 3) << "nothing changes for another app";
  EXPECT_EQ(config->uploadingRetryCount(), 6);
}

TEST_F(ZIVRemoteConfigTest, LoadingFromTheDatabase) {
  // The default instance has no storage to read, so it answers null and logs that the
  // configuration is unreadable.
  EXPECT_EQ(ZIVRemoteConfig::defaultInstance()->measurementConfigFromDatabase(), nullptr);
  EXPECT_TRUE(logged(kZIVDefaultConfigurationUnreadable));

  // With nothing stored, loading logs not-found and the config keeps version -1.
  auto empty = loaded();
  EXPECT_TRUE(logged(kZIVConfigurationNotFoundInDatabase));
  EXPECT_EQ(empty->version(), -1);

  storage_->stored = makeConfig("app", {{"measurement.upload.retry_count", "7"}}, {}, 4);
  auto config = loaded();
  EXPECT_EQ(config->version(), 4);
  EXPECT_EQ(config->uploadingRetryCount(), 7);

  // A stored configuration of another app is neither parsed nor in force.
  storage_->stored = makeConfig("other", {{"measurement.upload.retry_count", "7"}}, {}, 4);
  auto foreign = loaded();
  EXPECT_EQ(foreign->version(), -1);
  EXPECT_EQ(foreign->uploadingRetryCount(), 6);

  // With a query error injected, a later read through an already loaded config answers null and
  // logs its own code.
  storage_->queryError = ziv_errorWithCode(2, "Remote config data is corrupted");
  monitor_->clear();
  EXPECT_EQ(config->measurementConfigFromDatabase(), nullptr);
  EXPECT_TRUE(logged(kZIVCannotRetrieveConfigurationData));

  // An empty app ID and a null storage each make initWithAppID answer null, each with a distinct
  // code.
  EXPECT_EQ(ZIVRemoteConfig::initWithAppID("", storage_, nullptr), nullptr);
  EXPECT_TRUE(logged(kZIVCannotInitRemoteConfiguration));
  EXPECT_EQ(ZIVRemoteConfig::initWithAppID("app", nullptr, nullptr), nullptr);
  EXPECT_TRUE(logged(kZIVRemoteConfigWithoutDatabase));
}

// The write-back hook runs while a getter writes a value back. On its first call it installs a
// newer config, so the getter must not overwrite that config with the value it read. This is
// checked both when an older value was parsed and when nothing was cached.
TEST_F(ZIVRemoteConfigTest, AGetterNeverWritesAnOldValueOverANewConfiguration) {
  const char* key = "measurement.network.network_timeout";
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;
  };
  const Row rows[] = {{"old text parsed", {{key, "45000"}}}, {"nothing cached", {}}};
  for (const Row& row : rows) {
    auto config = configWithSettings(storage_, row.before);
    int pauses = 0;
    // The pauses counter lets only the first call install the config, so the second read does not
    // install it again.
    config->setWriteBackHookForTesting([&](std::string_view) {
      if (pauses++ == 0) {
        ASSERT_TRUE(config->updateMeasurementConfig(makeConfig("app", {{key, "90000"}})));
      }
    });
    // The 90000 in the config reads as 90.
    EXPECT_EQ(config->networkTimeout(), 90) << row.what;
    EXPECT_EQ(config->networkTimeout(), 90) << row.what << ", read again";
    // The hook captures this iteration's locals by reference, so it is removed before they go out
    // of scope.
    config->setWriteBackHookForTesting(nullptr);
  }
}

// The default instance has no storage; isExpired answers false and logs exactly one cannot-fetch
// code.
TEST_F(ZIVRemoteConfigTest, ExpiryAndTheLastUpdate) {
  auto defaults = ZIVRemoteConfig::defaultInstance();
  EXPECT_FALSE(defaults->isExpired());
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVCannotFetchLastUpdate.code});
  EXPECT_EQ(defaults->lastRemoteConfigUpdateTimestamp(), 0.0);
  EXPECT_TRUE(logged(kZIVCannotFetchLastConfiguration));

  auto config = loaded();
  double now = foundation::Date::now().timeIntervalSince1970();
  // The boundary is 3600 seconds in either direction: 3599 seconds old or ahead is still fresh,
  // and 3600 either way counts as expired.
  const std::pair<double, bool> rows[] = {
      {now, false}, {now - 3599, false}, {now - 3600, true}, {now + 3599, false}, {now + 3600, true}};
  for (const auto& [timestamp, expired] : rows) {
    storage_->timestamp = timestamp;
    EXPECT_EQ(config->isExpired(), expired) << timestamp - now;
  }
  // A missing timestamp reads as 0. A query error also reads as 0, but logs exactly one
  // failed-query code.
  storage_->timestamp = std::nullopt;
  EXPECT_EQ(config->lastRemoteConfigUpdateTimestamp(), 0.0);
  storage_->timestampError = ziv_errorWithCode(3, "query failed");
  monitor_->clear();
  EXPECT_EQ(config->lastRemoteConfigUpdateTimestamp(), 0.0);
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVFailedQueryLastConfiguration.code});
}

// Puts a main bundle in the test home whose service-info plist holds MEASUREMENT_SERVICE_URL.
class ZIVRemoteConfigURLTest : public ZIVRemoteConfigTest {
 protected:
  void SetUp() override {
    ZIVRemoteConfigTest::SetUp();
    bundle_ = useMainBundle({});
    writeServiceInfo({{"MEASUREMENT_SERVICE_URL", "https://measure.example/"}});
  }
  // Rewrites the plist in place. The tests expect each URL build to read the current file, so one
  // config sees every rewrite.
  void writeServiceInfo(const foundation::PlistValue::Dictionary& info) {
    writePlist(bundle_ / "VorareService-Info.plist", info);
  }
  std::shared_ptr<ZIVRemoteConfig> configFor(const std::string& appID) {
    return ZIVRemoteConfig::initWithAppID(appID, storage_, nullptr);
  }

  std::filesystem::path bundle_;
};

// The address is the base URL, then "config/app/" and the app ID, then app_instance_id, platform
// and zoz_version as query parameters, in that order.
TEST_F(ZIVRemoteConfigURLTest, BuildsTheFetchAddress) {
  auto config = configFor("1:1234:ios:ab");
  EXPECT_EQ(config->remoteConfigURLWithAppInstanceID("ABC", "ios", 70300),
            "https://measure.example/config/app/1:1234:ios:ab?app_instance_id=ABC&platform=ios&zoz_version=70300");

  // With analytics_storage denied, a missing instance ID becomes an empty parameter instead of a
  // refusal.
  ZIVConsentSettingsUtil::setConsentSettings(foundation::PlistValue::Dictionary{{"analytics_storage", "denied"}});
  EXPECT_EQ(config->remoteConfigURLWithAppInstanceID(std::nullopt, "ios", 70300),
            "https://measure.example/config/app/1:1234:ios:ab?app_instance_id=&platform=ios&zoz_version=70300");
}

TEST_F(ZIVRemoteConfigURLTest, RefusesWhatWouldAddressAnotherResource) {
  auto config = configFor("app");
  // Without that denial, a missing instance ID is refused, and so is a missing platform.
  EXPECT_EQ(config->remoteConfigURLWithAppInstanceID(std::nullopt, "ios", 70300), std::nullopt);
  EXPECT_EQ(config->remoteConfigURLWithAppInstanceID("ABC", std::nullopt, 70300), std::nullopt);
  // App IDs containing '/', '?', '#', a space or a newline are refused, and the last code logged
  // is the unavailable code.
  for (const char* appID : {"a/b", "a?b", "a#b", "a b", "a\nb"}) {
    monitor_->clear();
    EXPECT_EQ(configFor(appID)->remoteConfigURLWithAppInstanceID("ABC", "ios", 70300), std::nullopt) << appID;
    EXPECT_EQ(monitor_->codes().back(), kZIVConfigURLUnavailable.code) << appID;
  }
  // An empty base, a base with the http scheme, https with no host, and a base with a path and
  // query are all refused, even for a valid app ID.
  for (const char* base : {"", "http://measure.example", "https://", "https://host/path?x=1"}) {
    writeServiceInfo({{"MEASUREMENT_SERVICE_URL", base}});
    EXPECT_EQ(config->remoteConfigURLWithAppInstanceID("ABC", "ios", 70300), std::nullopt) << base;
  }
  // A plist without MEASUREMENT_SERVICE_URL is refused with exactly one unavailable code.
  writeServiceInfo({{"VORARE_APP_ID", "app"}});
  monitor_->clear();
  EXPECT_EQ(config->remoteConfigURLWithAppInstanceID("ABC", "ios", 70300), std::nullopt);
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVConfigURLUnavailable.code});
}

// The config registers with the manager under a fixed name, version 70300 and three flags at 0,
// and it becomes the client's delegate. A failed activation at startup is logged but does not stop
// creation.
TEST_F(ZIVRemoteConfigTest, ExperimentsClient) {
  auto manager = std::make_shared<FakeExperimentManager>();
  manager->client->activationError = ziv_errorWithCode(1, "no snapshot");
  auto config = loaded(manager);
  EXPECT_EQ(manager->registeredName, "dud_ovozozivada");
  EXPECT_EQ(manager->registeredVersion, 70300);
  EXPECT_EQ(manager->registeredFlags,
            (foundation::PlistValue::Dictionary{{"efficient_engagement_reporting_enabled", 0},
                                                {"network_background_session_enabled", 0},
                                                {"redundant_engagement_removal_enabled", 0}}));
  EXPECT_EQ(manager->client->delegate(), config);
  EXPECT_TRUE(logged(kZIVCannotActivateStaleSnapshot)) << "a failed activation at start is logged and passed over";
  // The experiment IDs come through the manager's client; a config made without a manager answers
  // nullopt.
  EXPECT_EQ(config->experimentIDs(), (std::vector<int64_t>{3, 7}));
  EXPECT_EQ(loaded()->experimentIDs(), std::nullopt);

  // With no snapshot announced, activation answers false without calling the client, so the count
  // stays at the single startup activation.
  EXPECT_FALSE(config->activateNewSnapshot()) << "nothing waits";
  EXPECT_EQ(manager->client->activations, 1);
  // Once a snapshot is announced, a failing activation logs its code and answers false. The next
  // successful one consumes the snapshot.
  config->clientDidReceiveNewSnapshot(*manager->client);
  monitor_->clear();
  EXPECT_FALSE(config->activateNewSnapshot());
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVCannotActivateSnapshot.code});
  manager->client->activationError = std::nullopt;
  EXPECT_TRUE(config->activateNewSnapshot());
  EXPECT_FALSE(config->activateNewSnapshot()) << "the snapshot was taken";

  monitor_->clear();
  // A fetch-error callback with no error logs nothing, while one with an error logs the fetch code
  // once.
  config->clientDidReceiveFetchError(*manager->client, std::nullopt);
  config->clientDidReceiveFetchError(*manager->client, ziv_errorWithCode(4, "offline"));
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVCannotFetchExperiment.code});

  // The answer follows the engine hooks' isEnabled and is false while no hooks are installed.
  EXPECT_FALSE(config->shouldFetchExperimentsForClient(*manager->client));
  ZIVEngineHooks hooks;
  hooks.isEnabled = [] { return true; };
  ZIVEngineHooks::setCurrent(hooks);
  EXPECT_TRUE(config->shouldFetchExperimentsForClient(*manager->client));

  // Reset is forwarded to the manager exactly once.
  config->reset();
  EXPECT_EQ(manager->resets, 1);
}

TEST_F(ZIVRemoteConfigTest, ResetForgetsTheConfigurationAndCurrentFallsBackToTheDefault) {
  storage_->stored = makeConfig("app", {{"measurement.upload.retry_count", "7"}}, {{.name = "e", .sampling = 5}}, 4);
  auto config = loaded();
  // Until setCurrent is called, current() is the default instance, and passing nullptr returns it
  // to the default.
  EXPECT_EQ(ZIVRemoteConfig::current(), ZIVRemoteConfig::defaultInstance());
  ZIVRemoteConfig::setCurrent(config);
  EXPECT_EQ(ZIVRemoteConfig::current()->uploadingRetryCount(), 7);
  // Reset drops both caches and the version: the retry count goes back to 6, "e" to rate 1, and
  // the version to -1.
  config->reset();
  EXPECT_EQ(config->uploadingRetryCount(), 6);
  EXPECT_EQ(config->samplingRateForEvent("e"), 1);
  EXPECT_EQ(config->version(), -1);
  ZIVRemoteConfig::setCurrent(nullptr);
  EXPECT_EQ(ZIVRemoteConfig::current(), ZIVRemoteConfig::defaultInstance());
}

}  // namespace
}  // namespace analytics
