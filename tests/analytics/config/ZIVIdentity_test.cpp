/*
 * Exercises the measurement identity: the app instance ID persisted in a user-defaults suite, the
 * advertising and vendor IDs, tracking consent, app IDs, version numbers, and the identifiers
 * facade over whichever identity is in force. The fixture resets every shared object the identity
 * consults on both sides of each test: the advertising wrapper, set-once state, consent, remote
 * config and engine hooks. It also installs a scripted random source, so generated values are
 * predictable and no test inherits another's state. Fake ad and tracking managers are swapped in
 * through the platform's shared setters. refreshLater moves the clock past the ad-ID cache time
 * and waits on the identity's queue before anything is asserted.
 */
#include "analytics/config/ZIVIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <thread>

#include "analytics/config/ZIVASIdentifierWrapper.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/config/ZIVIdentifiers.h"
#include "analytics/config/ZIVLogCodes.h"
#include "platform/adsupport/ATTrackingManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;

// Two well-formed advertising IDs to switch between, so a change can be seen as an advertising
// reset.
constexpr const char* kAdA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kAdB = "BBBBBBBB-0000-4000-8000-000000000002";

// Advertising manager whose ID the test changes while the identity may read it from its own queue.
// The mutex guards that ID.
class FakeAdManager : public adsupport::ASIdentifierManager {
 public:
  std::optional<std::string> advertisingIdentifier() const override {
    std::lock_guard lock(mutex_);
    return identifier;
  }
  bool isAdvertisingTrackingEnabled() const override { return trackingEnabled; }
  void set(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    identifier = std::move(value);
  }

  mutable std::mutex mutex_;
  std::optional<std::string> identifier;
  bool trackingEnabled = true;
};

// Tracking manager whose status is atomic so the test can change it between reads. It starts at 3.
class FakeTracking : public adsupport::ATTrackingManager {
 public:
  uint64_t trackingAuthorizationStatus() const override { return status; }
  std::atomic<uint64_t> status{3};
};

// Accepts exactly 32 upper-case hex characters, the form a generated instance ID takes. Values
// such as SET or an empty string fail.
bool isInstanceID(const std::optional<std::string>& id) {
  if (!id || id->size() != 32) return false;
  for (char c : *id) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

class ZIVIdentityTest : public testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The scripted random source is installed before any identity exists, so every generated ID
    // draws from it.
    random_ = std::make_unique<security::ScopedRandomSource>(std::make_shared<testing::ScriptedRandomSource>());
    ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
    ZIVIdentity::resetSetOnceForTesting();
    ZIVConsentSettingsUtil::resetForTesting();
    // Every identity in this suite persists into this one suite.
    // EachChangedInputShowsInTheNextAnswers also writes it directly by name.
    persisted_ = ZIVPersistedConfig::initWithSuiteName("com.tallify.test.identity");
    useMainBundle({{"CFBundleIdentifier", "com.tallify.app"},
                   {"CFBundleShortVersionString", "1.2"},
                   {"CFBundleVersion", "1.2.3.4"},
                   {"NSUserTrackingUsageDescription", "ads"}});
  }
  // Releases the identity before the base teardown, then clears every shared object a test may
  // have replaced, so the next test starts with no fakes, remote config, hooks or consent.
  void TearDown() override {
    identity_.reset();
    ConfigTest::TearDown();
    adsupport::ASIdentifierManager::setSharedManager(nullptr);
    adsupport::ATTrackingManager::setShared(nullptr);
    ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
    ZIVIdentity::resetSetOnceForTesting();
    ZIVIdentity::setSharedInstance(nullptr);
    ZIVConsentSettingsUtil::resetForTesting();
    ZIVRemoteConfig::setCurrent(nullptr);
    ZIVEngineHooks::setCurrent(std::nullopt);
    persisted_.reset();
    random_.reset();
  }

  // The wrapper is reset after the manager is installed, so the next wrapper is built around the
  // new fake.
  std::shared_ptr<FakeAdManager> installAdManager(std::optional<std::string> identifier) {
    auto manager = std::make_shared<FakeAdManager>();
    manager->set(std::move(identifier));
    adsupport::ASIdentifierManager::setSharedManager(manager);
    ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
    return manager;
  }
  // Keeps the newest identity in the fixture so refreshLater acts on it and TearDown releases it.
  std::shared_ptr<ZIVIdentity> makeIdentity() {
    identity_ = ZIVIdentity::initWithPersistedConfig(persisted_);
    return identity_;
  }
  // A refresh past adIDCacheTime, waited for.
  void refreshLater() {
    // Two clock units take the next refresh past adIDCacheTime.
    clock_->advance(2);
    identity_->updateIdentifiers();
    // An empty synchronous block returns only after the queued refresh ahead of it has run.
    identity_->queue()->sync([] {});
  }
  void remoteSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
    // Replaces the current remote configuration with one holding only these settings, backed by
    // the fixture's fake storage.
    ZIVRemoteConfig::setCurrent(testing::configWithSettings(storage_, settings));
  }
  static void denyAnalytics(bool denied) {
    ZIVConsentSettingsUtil::setConsentSettings(
        denied ? std::optional(ZIVConsentSettingsUtil::Settings{{"analytics_storage", "denied"}}) : std::nullopt);
  }

  std::unique_ptr<security::ScopedRandomSource> random_;
  std::shared_ptr<ZIVPersistedConfig> persisted_;
  std::shared_ptr<ZIVIdentity> identity_;
  std::shared_ptr<testing::FakeConfigStorage> storage_ = std::make_shared<testing::FakeConfigStorage>();
};

TEST_F(ZIVIdentityTest, FirstLaunchPersistsAnInstanceIDAndReadsTheBundle) {
  auto identity = makeIdentity();
  // The first identity over an empty suite generates and stores an instance ID.
  EXPECT_TRUE(isInstanceID(persisted_->appInstanceID())) << persisted_->appInstanceID().value_or("(none)");
  EXPECT_EQ(identity->appInstanceID(), persisted_->appInstanceID());
  EXPECT_EQ(identity->appID(), "com.tallify.app");
  EXPECT_EQ(identity->appVersion(), "1.2");
  // Major, minor and release are the first three numeric fields of CFBundleVersion 1.2.3.4.
  EXPECT_EQ(identity->appVersionMajor(), 1);
  EXPECT_EQ(identity->appVersionMinor(), 2);
  EXPECT_EQ(identity->appVersionRelease(), 3);
  EXPECT_EQ(identity->devCertHash(), 0);
  EXPECT_EQ(ZIVIdentity::dudOvozozivadaLibraryVersion(), 70300);

  // A one-field bundle version gives major 7 and no minor.
  useMainBundle({{"CFBundleVersion", "7"}}, "Seven.app");
  auto seven = makeIdentity();
  EXPECT_EQ(seven->appVersionMajor(), 7);
  EXPECT_EQ(seven->appVersionMinor(), std::nullopt);
}

TEST_F(ZIVIdentityTest, AnIDTheRandomSourceCouldNotMakeIsNotStored) {
  auto source = std::make_shared<testing::ScriptedRandomSource>();
  security::ScopedRandomSource failing(source);
  // From here on the random source yields no bytes, so the generated ID is the empty string.
  source->failBytes(true);
  EXPECT_EQ(ZIVIdentity::randomAppInstanceID(), "");
  auto identity = makeIdentity();
  // Creation with the failing source leaves the suite without any ID rather than storing the empty
  // string.
  EXPECT_EQ(persisted_->appInstanceID(), std::nullopt);
  refreshLater();
  EXPECT_EQ(persisted_->appInstanceID(), std::nullopt) << "an empty ID would stick for good";
  // Once bytes flow again, the next refresh generates a proper ID.
  source->failBytes(false);
  refreshLater();
  EXPECT_TRUE(isInstanceID(identity->appInstanceID()));
}

TEST_F(ZIVIdentityTest, AnalyticsDenialClearsTheInstanceIDUntilItEnds) {
  auto identity = makeIdentity();
  ASSERT_TRUE(identity->appInstanceID());
  // Analytics denial takes effect at the next refresh, which clears the identity's ID.
  denyAnalytics(true);
  refreshLater();
  EXPECT_EQ(identity->appInstanceID(), std::nullopt);
  refreshLater();
  EXPECT_EQ(identity->appInstanceID(), std::nullopt) << "nothing new while denied";
  // Lifting the denial lets the next refresh generate a fresh ID.
  denyAnalytics(false);
  refreshLater();
  EXPECT_TRUE(isInstanceID(identity->appInstanceID()));
}

TEST_F(ZIVIdentityTest, AdvertisingIDChanges) {
  auto manager = installAdManager(kAdA);
  auto identity = makeIdentity();
  auto firstID = identity->appInstanceID();
  // With an ad manager present, the identity holds the ad ID and stores its lower-case MD5 hex as
  // the hashed device ID.
  EXPECT_EQ(identity->resettableDeviceID(), kAdA);
  EXPECT_EQ(persisted_->hashedResettableDeviceID(), ziv_MD5String(kAdA)) << "the first ad ID stores its hash";
  EXPECT_EQ(identity->appInstanceID(), firstID) << "and keeps the instance ID";

  // A different ad ID at the next refresh counts as an advertising reset: a new instance ID, the
  // new hash stored and the reset flag raised.
  manager->set(kAdB);
  refreshLater();
  auto secondID = identity->appInstanceID();
  EXPECT_TRUE(isInstanceID(secondID));
  EXPECT_NE(secondID, firstID);
  EXPECT_EQ(persisted_->hashedResettableDeviceID(), ziv_MD5String(kAdB));
  EXPECT_TRUE(identity->shouldSetLastAdvertisingIDResetUserProperty());

  // With the remote switch off a reset still makes a new ID, but raises no flag.
  identity->setShouldSetLastAdvertisingIDResetUserProperty(false);
  // The flag is lowered by hand first, so a flag still false after the reset shows the switch held
  // it down.
  remoteSettings({{"measurement.last_advertising_id_reset_feature_enabled", "0"}});
  manager->set(kAdA);
  refreshLater();
  EXPECT_NE(identity->appInstanceID(), secondID);
  EXPECT_FALSE(identity->shouldSetLastAdvertisingIDResetUserProperty());

  // The all-zero ID: nothing held, the hash stays.
  manager->set(ZIVASIdentifierWrapper::kZeroAdvertisingID);
  refreshLater();
  EXPECT_EQ(identity->resettableDeviceID(), std::nullopt);
  EXPECT_EQ(persisted_->hashedResettableDeviceID(), ziv_MD5String(kAdA));
  // The all-zero ID also counts as limited ad tracking.
  EXPECT_TRUE(identity->limitedAdTracking());
}

TEST_F(ZIVIdentityTest, GatingAndTheCacheTimeKeepTheHeldID) {
  auto manager = installAdManager(kAdA);
  auto tracking = std::make_shared<FakeTracking>();
  // Tracking is denied from the start, yet the first read still yields kAdA because the gate is
  // not switched on yet.
  tracking->status = adsupport::ATTrackingManager::kDenied;
  adsupport::ATTrackingManager::setShared(tracking);
  auto identity = makeIdentity();
  EXPECT_EQ(identity->resettableDeviceID(), kAdA);

  // Inside adIDCacheTime nothing is read again.
  manager->set(kAdB);
  EXPECT_EQ(identity->resettableDeviceID(), kAdA);

  // With the gate on and tracking denied, the refresh keeps the held ID and its hash instead of
  // reading kAdB.
  remoteSettings({{"measurement.attmas_gate", "1"}});
  refreshLater();
  EXPECT_EQ(identity->resettableDeviceID(), kAdA) << "gated: the held ID stays";
  EXPECT_EQ(persisted_->hashedResettableDeviceID(), ziv_MD5String(kAdA));

  // Once tracking is authorized, the gated refresh takes up the new ID.
  tracking->status = adsupport::ATTrackingManager::kAuthorized;
  refreshLater();
  EXPECT_EQ(identity->resettableDeviceID(), kAdB);
}

// Between two refreshes inside adIDCacheTime the identity answers what the last one left
// while none of its inputs moved; each change of an input, by whichever writer, must show
// in the very next answers.
TEST_F(ZIVIdentityTest, EachChangedInputShowsInTheNextAnswers) {
  installAdManager(kAdA);
  auto identity = makeIdentity();
  // The same suite name and keys the fixture's persisted config uses, so direct writes land where
  // the identity reads.
  const std::string suite = "com.tallify.test.identity";
  const std::string idKey = "/vorare/measurement/app_instance_id";
  const std::string flagKey = "/vorare/measurement/set_last_advertising_id_reset";
  // No refresh or clock move happens in this test, so currentAnswers itself must notice each
  // change.
  auto answers = [&] { return identity->currentAnswers(); };
  auto stored = [&] { return persisted_->appInstanceID(); };
  struct Row {
    const char* change;
    std::function<void()> make;
    std::function<void(const ZIVIdentity::Answers&)> check;
  };
  // The settled ID before each change, for rows that must end with a different one.
  std::optional<std::string> before;
  // Rows run in order and build on each other. For example, the ID is SET when ad storage is
  // denied, and the analytics denial is still in force when the ID is written back.
  const std::vector<Row> rows = {
      {"the ID written by another config object over the suite",
       [&] { ZIVPersistedConfig::initWithSuiteName(suite)->setAppInstanceID("OTHER"); },
       [&](const auto& now) { EXPECT_EQ(now.appInstanceID, "OTHER"); }},
      {"the ID written straight into the suite",
       [&] { ASSERT_TRUE(foundation::UserDefaults(suite).setString("STRAIGHT", idKey)); },
       [&](const auto& now) { EXPECT_EQ(now.appInstanceID, "STRAIGHT"); }},
      {"the ID written by another thread",
       [&] { std::thread([&] { persisted_->setAppInstanceID("THREAD"); }).join(); },
       [&](const auto& now) { EXPECT_EQ(now.appInstanceID, "THREAD"); }},
      {"the ID set through the identity", [&] { identity->setAppInstanceIDAndWait("SET"); },
       [&](const auto& now) { EXPECT_EQ(now.appInstanceID, "SET"); }},
      {"the reset flag raised by another writer",
       [&] { ZIVPersistedConfig::initWithSuiteName(suite)->setShouldSetLastAdvertisingIDResetUserProperty(true); },
       [&](const auto& now) { EXPECT_TRUE(now.shouldSetLastAdvertisingIDResetUserProperty); }},
      {"the reset flag lowered straight in the suite",
       [&] { foundation::UserDefaults(suite).setInteger(0, flagKey); },
       [&](const auto& now) { EXPECT_FALSE(now.shouldSetLastAdvertisingIDResetUserProperty); }},
      {"ad storage denied", [&] { ZIVConsentSettingsUtil::setConsentSettings(ZIVConsentSettingsUtil::Settings{{"ad_storage", "denied"}}); },
       [&](const auto& now) {
         EXPECT_EQ(persisted_->hashedResettableDeviceID(), std::nullopt) << "the hash goes at once";
         // Denying only ad storage leaves the instance ID as the identity last set it.
         EXPECT_EQ(now.appInstanceID, "SET");
       }},
      {"consent updated to deny analytics storage too",
       [&] { ZIVConsentSettingsUtil::updateSettings({{"analytics_storage", "denied"}}); },
       [&](const auto& now) {
         // Updating the settings to deny analytics storage clears both the answered ID and the
         // stored one.
         EXPECT_EQ(now.appInstanceID, std::nullopt);
         EXPECT_EQ(stored(), std::nullopt);
       }},
      {"the ID written back while denied", [&] { persisted_->setAppInstanceID("BACK"); },
       [&](const auto& now) {
         EXPECT_EQ(now.appInstanceID, std::nullopt) << "denial clears it again";
         EXPECT_EQ(stored(), std::nullopt);
       }},
      {"the remote consent switch turned off, the ID written back",
       [&] {
         // With measurement.api.consent_settings at 0, the stored denial is not applied, so the
         // written-back ID survives.
         remoteSettings({{"measurement.api.consent_settings", "0"}});
         persisted_->setAppInstanceID("SWITCHED");
       },
       [&](const auto& now) { EXPECT_EQ(now.appInstanceID, "SWITCHED") << "denial no longer counts"; }},
      {"the remote configuration back to the default", [&] { ZIVRemoteConfig::setCurrent(nullptr); },
       [&](const auto& now) {
         // The default remote configuration applies consent again, and the denial still in force
         // clears the ID.
         EXPECT_EQ(now.appInstanceID, std::nullopt);
         EXPECT_EQ(stored(), std::nullopt);
       }},
      {"consent granted again", [&] { ZIVConsentSettingsUtil::setConsentSettings(std::nullopt); },
       [&](const auto& now) {
         // With consent cleared, a new ID is generated and stored, and the hash of the
         // still-installed kAdA returns with it.
         EXPECT_TRUE(isInstanceID(now.appInstanceID)) << now.appInstanceID.value_or("(none)");
         EXPECT_EQ(stored(), now.appInstanceID);
         EXPECT_EQ(persisted_->hashedResettableDeviceID(), ziv_MD5String(kAdA)) << "the hash is back with the ID";
       }},
      {"the source changed alone", [&] { ZIVConsentSettingsUtil::setConsentSource(10); },
       [&](const auto& now) { EXPECT_EQ(now.appInstanceID, stored()); }},
      {"the suite emptied", [&] { persisted_->clearValues(); },
       [&](const auto& now) {
         // An emptied suite makes the identity generate and store another ID, unlike the settled
         // one kept in before.
         EXPECT_TRUE(isInstanceID(now.appInstanceID));
         EXPECT_NE(now.appInstanceID, before) << "a fresh installation";
         EXPECT_EQ(stored(), now.appInstanceID);
       }},
      {"the in-memory suite forgotten after a file change",
       [&] {
         // The in-memory value is flushed, then the file gets FROM FILE and is synchronized. NOT
         // SAVED exists only in memory, so discarding the in-memory domains must make the identity
         // read the file again.
         ASSERT_TRUE(persisted_->synchronizeToDisk());
         foundation::UserDefaults file(suite);
         ASSERT_TRUE(file.setString("FROM FILE", idKey));
         ASSERT_TRUE(file.synchronize());
         ASSERT_TRUE(file.setString("NOT SAVED", idKey));
         foundation::UserDefaults::discardInMemoryDomains();
       },
       [&](const auto& now) { EXPECT_EQ(now.appInstanceID, "FROM FILE"); }},
      {"another app home", [&] { foundation::AppHome::setCurrent(home_->root() / "second home"); },
       [&](const auto& now) {
         // The new app home has its own empty suite, so an ID is generated there and stored.
         EXPECT_TRUE(isInstanceID(now.appInstanceID)) << "nothing stored there yet";
         EXPECT_NE(now.appInstanceID, "FROM FILE");
         EXPECT_EQ(stored(), now.appInstanceID);
       }},
  };
  for (const auto& row : rows) {
    // Two answers in a row must agree while nothing has changed. Then the change is made, checked
    // and checked again for stability.
    const auto settled = answers();
    EXPECT_EQ(answers().appInstanceID, settled.appInstanceID) << row.change << ": nothing changed yet";
    before = settled.appInstanceID;
    row.make();
    SCOPED_TRACE(row.change);
    const auto now = answers();
    row.check(now);
    EXPECT_EQ(answers().appInstanceID, now.appInstanceID) << "and it holds";
  }
  // Restores the fixture's home so teardown and later tests use the original suite.
  foundation::AppHome::setCurrent(home_->root());
}

TEST_F(ZIVIdentityTest, VendorIDRules) {
  auto identity = makeIdentity();  // no advertising manager
  auto vendor = identity->identifierForVendor();
  ASSERT_TRUE(vendor);
  // The vendor ID is the environment's identifierForVendor, and asking again gives the same value.
  EXPECT_EQ(vendor, vorare::AppEnvironment::current().identifierForVendor());
  EXPECT_EQ(identity->identifierForVendor(), vendor);
  denyAnalytics(true);
  EXPECT_EQ(identity->identifierForVendor(), std::nullopt) << "denied";
  denyAnalytics(false);

  installAdManager(kAdA);
  // A new identity made while an ad manager supplies an ID offers no vendor ID.
  EXPECT_EQ(makeIdentity()->identifierForVendor(), std::nullopt) << "never beside an ad ID";

  // The ad manager is removed, so only the bundle switch can explain the missing vendor ID below.
  adsupport::ASIdentifierManager::setSharedManager(nullptr);
  ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
  // The bundle key set to false turns vendor ID collection off.
  useMainBundle({{"VORARE_ANALYTICS_IDFV_COLLECTION_ENABLED", false}}, "NoIDFV.app");
  EXPECT_EQ(makeIdentity()->identifierForVendor(), std::nullopt) << "switched off";
}

TEST_F(ZIVIdentityTest, TrackingStatusMap) {
  auto identity = makeIdentity();
  // Without an ad manager the status is not applicable and tracking is not limited. The missing
  // framework is logged exactly once.
  EXPECT_EQ(identity->appTrackingConsentStatus(), ZIVIdentity::kNotApplicable) << "no advertising manager";
  EXPECT_FALSE(identity->hasLimitedAdTracking());
  auto codes = monitor_->codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kZIVAdSupportFrameworkNotCurrently.code), 1);

  installAdManager(kAdA);
  identity = makeIdentity();
  // An ad manager without a tracking manager gives not available.
  EXPECT_EQ(identity->retrieveAdTrackingConsentStatus(), ZIVIdentity::kNotAvailable) << "no tracking source";
  auto tracking = std::make_shared<FakeTracking>();
  adsupport::ATTrackingManager::setShared(tracking);
  // Platform status to reported value: 0 becomes 4, 1 to 3 keep their numbers, and 4 and any other
  // value such as 9 become 5.
  const std::pair<uint64_t, uint64_t> statuses[] = {{0, 4}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {9, 5}};
  for (const auto& [platform, reported] : statuses) {
    tracking->status = platform;
    EXPECT_EQ(identity->retrieveAdTrackingConsentStatus(), reported) << platform;
  }
  // The last status, 9, logs the unknown-authorization code.
  EXPECT_EQ(monitor_->codes().back(), kZIVUnknownTrackingAuthorization.code);

  // A bundle without NSUserTrackingUsageDescription reports not available.
  useMainBundle({}, "NoUsage.app");
  EXPECT_EQ(identity->retrieveAdTrackingConsentStatus(), ZIVIdentity::kNotAvailable) << "no usage description";
  // The OS check wins over the missing usage description: on 13.7 the status is not applicable.
  writeAppEnvironment({{"OSVersion", "13.7"}});
  EXPECT_EQ(identity->retrieveAdTrackingConsentStatus(), ZIVIdentity::kNotApplicable) << "below 14";
}

TEST_F(ZIVIdentityTest, LimitedAdTrackingFollowsTheOS) {
  auto manager = std::make_shared<FakeAdManager>();
  // Built directly on the fake, not through the shared instance.
  ZIVASIdentifierWrapper wrapper(manager);
  // On the default OS a missing ID means limited tracking, and a present ID means not limited.
  EXPECT_TRUE(wrapper.limitedAdTracking()) << "no ID on 14+";
  manager->set(kAdA);
  EXPECT_FALSE(wrapper.limitedAdTracking());
  // Below 14 the manager's trackingEnabled flag decides instead of the ID.
  writeAppEnvironment({{"OSVersion", "13.0"}});
  manager->trackingEnabled = false;
  EXPECT_TRUE(wrapper.limitedAdTracking());
  // With no manager at all, tracking is not reported as limited.
  EXPECT_FALSE(ZIVASIdentifierWrapper(nullptr).limitedAdTracking());
}

TEST_F(ZIVIdentityTest, AppIDsAndTheirFailures) {
  // A null persisted config gives no identity and logs only the creation failure.
  EXPECT_EQ(ZIVIdentity::initWithPersistedConfig(nullptr), nullptr);
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVUnableCreateMeasurementIdentity.code});

  auto bundle = useMainBundle({}, "Ids.app");
  // App IDs are read from VorareService-Info.plist inside the bundle.
  writePlist(bundle / "VorareService-Info.plist", {{"VORARE_APP_ID", "zoz"}, {"VEDOZ_APP_ID", "vedoz"}});
  auto identity = makeIdentity();
  EXPECT_EQ(identity->appIDFromZOZ(), "zoz");
  EXPECT_EQ(identity->appIDFromVeDoz(), "vedoz");
  monitor_->clear();
  // Each empty app ID is refused with its own log code.
  identity->setAppIDFromZOZ("");
  identity->setAppIDFromVeDoz("");
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVCannotSetEmptyVorare.code, kZIVCannotSetEmptyVeDoz.code}));
  identity->setAppIDFromZOZ("first");
  // The first explicit set replaces the plist value, and later sets are ignored, so first stays.
  identity->setAppIDFromZOZ("second");
  EXPECT_EQ(identity->appIDFromZOZ(), "first");

  useMainBundle({}, "NoIds.app");
  {
    // With a class named ZEDEzodurure registered and no app ID in the bundle, creation logs one
    // entry at level 0.
    foundation::ScopedClassRegistration publicClass("ZEDEzodurure");
    monitor_->clear();
    makeIdentity();
    EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVVorareAppIDVorareService.code});
    EXPECT_EQ(monitor_->entries()[0].level, 0);
  }
  monitor_->clear();
  makeIdentity();
  EXPECT_TRUE(monitor_->codes().empty()) << "no public class, no complaint";
}

TEST(ZIVIdentityVersionTest, NumericFields) {
  // This test has no fixture, so it installs its own recording monitor and removes it at the end.
  auto monitor = testing::RecordingMonitor::create();
  ZIVMonitor::setShared(monitor);
  struct Row {
    const char* text;
    std::vector<int32_t> fields;
    bool logs;
  };
  // Digits are collected per dot-separated field. In 2.1b3 the letter is dropped, giving 13 with a
  // log, and b alone gives 0 with a log. An empty field between dots is skipped and empty text
  // gives no fields. A field too large for 32 bits is capped at INT32_MAX without a log.
  const Row rows[] = {
      {"1.2.3.4", {1, 2, 3, 4}, false}, {"7", {7}, false},         {"2.1b3", {2, 13}, true},
      {"b", {0}, true},                 {"1..2", {1, 2}, false},   {"", {}, false},
      {"123456789012", {INT32_MAX}, false},
  };
  for (const Row& row : rows) {
    monitor->clear();
    EXPECT_EQ(ZIVIdentity::numericFieldsFromAppVersionNumeric(row.text), row.fields) << row.text;
    EXPECT_EQ(!monitor->codes().empty(), row.logs) << row.text;
  }
  ZIVMonitor::setShared(nullptr);
}

TEST_F(ZIVIdentityTest, IdentifiersFollowTheIdentityInForce) {
  useMainBundle({}, "Empty.app");
  // Analytics is denied before creation and the bundle is empty, so neither identity has an
  // instance ID or app IDs.
  denyAnalytics(true);
  auto engineIdentity = makeIdentity();  // no app IDs, no instance ID
  // A second identity over the same suite becomes the shared instance, and the first is kept for
  // the engine hooks.
  ZIVIdentity::setSharedInstance(ZIVIdentity::initWithPersistedConfig(persisted_));
  ZIVIdentifiers identifiers;
  monitor_->clear();
  EXPECT_EQ(identifiers.vorareAppID(), std::nullopt);
  EXPECT_EQ(identifiers.appInstanceID(), std::nullopt);
  EXPECT_EQ(identifiers.analyticsAppID(), std::nullopt);
  // Through the shared instance each missing value logs its own code, in call order.
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVUnableFetchVorareAppID.code, kZIVUnableFetchAppInstanceID.code, kZIVUnableFetchEffectiveApp.code}));

  ZIVEngineHooks hooks;
  hooks.hasSharedInstance = [] { return true; };
  hooks.identity = [engineIdentity] { return engineIdentity; };
  // Hooks that report a shared instance make the identifiers read the hooks' identity, which logs
  // different codes for the same gaps.
  ZIVEngineHooks::setCurrent(hooks);
  monitor_->clear();
  EXPECT_EQ(identifiers.vorareAppID(), std::nullopt);
  EXPECT_EQ(identifiers.appInstanceID(), std::nullopt);
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVUnableFetchVorareApp.code, kZIVUnableFetchAppInstance.code}));

  engineIdentity->setAppIDFromVeDoz("vedoz");
  // The analytics app ID falls back to the VeDoz ID and switches to the ZOZ ID once that is set.
  EXPECT_EQ(identifiers.analyticsAppID(), "vedoz");
  engineIdentity->setAppIDFromZOZ("zoz");
  EXPECT_EQ(identifiers.analyticsAppID(), "zoz");
  EXPECT_EQ(identifiers.vorareAppID(), "zoz");
  denyAnalytics(false);
  // The instance ID shows only after the denial is lifted and an ID is set.
  engineIdentity->setAppInstanceID("ID");
  EXPECT_EQ(identifiers.appInstanceID(), "ID");
}

TEST_F(ZIVIdentityTest, EventIDsOriginAndVersion) {
  ZIVIdentifiers identifiers;
  // The scripted source's bytes are 1, 2, ..., 8: the seed 0x0102030405060708.
  EXPECT_EQ(identifiers.adEventID(), "72623859790382856");
  // Each further event ID is the previous one plus one.
  EXPECT_EQ(identifiers.adEventID(), "72623859790382857");
  EXPECT_EQ(ZIVIdentifiers::libraryVersion(), "70300");

  identifiers.setOrigin("fa");
  // An empty origin is refused and logged, so fa stays.
  identifiers.setOrigin("");
  EXPECT_EQ(identifiers.origin(), "fa");
  EXPECT_EQ(monitor_->codes().back(), kZIVCannotSetDataCollection.code);
}

}  // namespace
}  // namespace analytics
