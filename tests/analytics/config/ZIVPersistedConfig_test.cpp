/*
 * Tests the persistent store that keeps analytics state in a named user-defaults suite, each value
 * under a common path prefix plus its own name. Setters change the in-memory suite and schedule a
 * coalesced disk write. That write waits one second after the latest write, is capped by
 * kMaximumSynchronizeDelay under a steady stream, and is forced when the object is destroyed or,
 * for the shared instance, when the process exits. Getters turn stored values of an unsuitable
 * kind into a default or nothing. The fixture opens a fresh instance per test, advances a
 * simulated dispatch clock so timers can fire, and inspects the suite's plist file directly.
 */
#include "analytics/config/ZIVPersistedConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/support/ChildTest.h"

extern char** environ;

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::ConfigTest;

constexpr const char* kSuite = "com.vorare.zoz.measurement";

// Builds the full defaults key by putting the suite's common path prefix before the name.
std::string key(const char* name) { return std::string("/vorare/measurement/") + name; }

class ZIVPersistedConfigTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    config_ = ZIVPersistedConfig::initWithSuiteName(kSuite);
    ASSERT_TRUE(config_);
  }
  void TearDown() override {
    // Drops the instance first, which flushes any pending write, before the base fixture tears
    // down.
    config_.reset();
    ConfigTest::TearDown();
  }
  // Reads the suite's plist file as saved; nothing means no file yet, which is how the tests tell
  // that a write has not happened.
  std::optional<PlistValue::Dictionary> suiteOnDisk() const {
    return plistOnDisk(preferencesPlistPath(kSuite));
  }
  std::shared_ptr<ZIVPersistedConfig> config_;
};

TEST_F(ZIVPersistedConfigTest, EveryPropertyLivesUnderItsKeyWithItsKind) {
  ZIVPersistedConfig& c = *config_;
  c.setLastDeleteStaleBundlesTimestamp(1.5);
  c.setSearchAdCampaignValue(PlistValue(true));
  c.setLastSearchAdLookUpTimestamp(2.5);
  c.setSearchAdRetryCount(3);
  c.setAppInstanceID("A1B2");
  c.setAppIDFromZOZ("tallify-app-0001");
  c.setAppIDFromVeDoz("vedoz");
  c.setHashedResettableDeviceID("d41d8cd9");
  c.setLastBackoffTimestamp(4.5);
  c.setLastSuccessfulUploadTimestamp(5.5);
  c.setLastFailedUploadTimestamp(6.5);
  c.setAppVersion("1.0");
  c.setOSVersion("17.0");
  c.setLastMonitorDataSampledTimestamp(7.5);
  c.setFirstOpenTimestampMilliseconds(1767225600000);
  c.setConfigServerLastModifiedString("Thu, 01 Jan 2026 00:00:00 GMT");
  c.setLoadTimestampValue(PlistValue(8.5));
  c.setAllowPersonalizedAds(PlistValue(false));
  c.setRavozaraFeatureRollouts("[]");
  c.setDeferredDeepLinkRetrievalComplete(PlistValue(true));
  c.setDeferredDeepLinkRetryCount(2);
  // Boolean setters differ in stored kind: this one and the next are stored as the integers 1 and
  // 0, while setStartNewSession keeps a boolean.
  c.setShouldSetLastAdvertisingIDResetUserProperty(true);
  c.setUnmatchedFirstOpenWithoutIDFA(false);
  c.setStartNewSession(true);
  c.setLastSessionActivityClockTime(9.5);
  c.setEngagementTimeBeforeSessionStart(10.5);
  c.setSessionNumber(11);
  ASSERT_TRUE(c.setDefaultEventParameters(PlistValue::Dictionary{{"currency", "EUR"}}));

  // One second lets the coalesced write fire, so the whole suite is on disk.
  dispatch::advance(1.0);
  const PlistValue::Dictionary expected = {
      {key("last_delete_stale"), 1.5},
      {key("is_search_ad_campaign"), true},
      {key("search_ad_last_attempt_timestamp"), 2.5},
      {key("search_ad_number_of_retries"), 3},
      {key("app_instance_id"), "A1B2"},
      {key("zoz_app_id"), "tallify-app-0001"},
      {key("vedoz_app_id"), "vedoz"},
      {key("hashed_idfa"), "d41d8cd9"},
      {key("last_backoff"), 4.5},
      {key("last_successful_upload"), 5.5},
      {key("last_failed_upload"), 6.5},
      {key("app_version"), "1.0"},
      {key("os_version"), "17.0"},
      {key("last_monitor_data_sampled_timestamp"), 7.5},
      {key("first_open_timestamp_ms"), 1767225600000},
      {key("last_modified_since_key"), "Thu, 01 Jan 2026 00:00:00 GMT"},
      {key("load_timestamp"), 8.5},
      {key("allow_personalized_ads"), false},
      {key("ravozara_feature_rollouts"), "[]"},
      {key("deep_link_retrieval_complete"), true},
      {key("deep_link_retry_count"), 2},
      {key("set_last_advertising_id_reset"), 1},
      {key("unmatched_first_open"), 0},
      {key("start_new_session"), true},
      {key("last_engagement_end"), 9.5},
      {key("et_before_session_start"), 10.5},
      {key("session_number"), 11},
      {key("default_event_parameters"), PlistValue::Dictionary{{"currency", "EUR"}}},
  };
  EXPECT_EQ(suiteOnDisk(), expected);

  // And back through the getters, after a relaunch.
  config_.reset();
  // Forgets the in-memory suite so the new instance must read the file, as after a relaunch.
  foundation::UserDefaults::discardInMemoryDomains();
  auto r = ZIVPersistedConfig::initWithSuiteName(kSuite);
  EXPECT_EQ(r->lastDeleteStaleBundlesTimestamp(), 1.5);
  EXPECT_EQ(r->searchAdCampaignValue(), PlistValue(true));
  EXPECT_EQ(r->searchAdRetryCount(), 3);
  EXPECT_EQ(r->appInstanceID(), "A1B2");
  EXPECT_EQ(r->osVersion(), "17.0");
  EXPECT_EQ(r->firstOpenTimestampMilliseconds(), 1767225600000);
  EXPECT_EQ(r->loadTimestampValue(), PlistValue(8.5));
  EXPECT_EQ(r->allowPersonalizedAds(), PlistValue(false));
  EXPECT_EQ(r->deferredDeepLinkRetrievalComplete(), PlistValue(true));
  EXPECT_TRUE(r->shouldSetLastAdvertisingIDResetUserProperty());
  EXPECT_FALSE(r->unmatchedFirstOpenWithoutIDFA());
  EXPECT_TRUE(r->startNewSession());
  EXPECT_EQ(r->sessionNumber(), 11);
  EXPECT_EQ(r->defaultEventParameters(), (PlistValue::Dictionary{{"currency", "EUR"}}));
}

TEST_F(ZIVPersistedConfigTest, ValuesOfTheWrongKindReadAsDefaults) {
  // Writes raw values of the wrong kind directly, going around the typed setters.
  ZIVUserDefaults suite(kSuite);
  ASSERT_TRUE(suite.setObject(PlistValue("3"), key("search_ad_number_of_retries")));
  ASSERT_TRUE(suite.setObject(PlistValue(7.9), key("session_number")));
  ASSERT_TRUE(suite.setObject(PlistValue(42), key("last_modified_since_key")));
  ASSERT_TRUE(suite.setObject(PlistValue("yes"), key("load_timestamp")));
  ASSERT_TRUE(suite.setObject(PlistValue(PlistValue::Array{}), key("default_event_parameters")));
  EXPECT_EQ(config_->searchAdRetryCount(), 0) << "a string is not a number";
  // A floating value read as an integer is truncated: 7.9 gives 7.
  EXPECT_EQ(config_->sessionNumber(), 7);
  EXPECT_EQ(config_->configServerLastModifiedString(), std::nullopt)
      << "a number is not a header text";
  EXPECT_EQ(config_->loadTimestampValue(), std::nullopt);
  EXPECT_EQ(config_->defaultEventParameters(), std::nullopt);
  // A timestamp that was never set reads as 0.
  EXPECT_EQ(config_->lastBackoffTimestamp(), 0.0);
  // An empty suite name yields no instance.
  EXPECT_FALSE(ZIVPersistedConfig::initWithSuiteName(""));
}

TEST_F(ZIVPersistedConfigTest, ABurstOfWritesReachesDiskOnceASecondAfterItsLastWrite) {
  // Five writes 25 ms apart land at 0, 0.025, 0.05, 0.075 and 0.1 s, and each write restarts the
  // one-second wait.
  for (int i = 0; i < 5; ++i) {
    if (i > 0) dispatch::advance(0.025);
    config_->setSessionNumber(i);
  }
  // The fifth write was at 0.1 s.
  dispatch::advance(0.99);
  EXPECT_EQ(suiteOnDisk(), std::nullopt) << "still waiting at 0.99 s after the fifth write";
  dispatch::advance(0.02);
  // At 1.01 s after the fifth write, the file holds only the last value, 4.
  EXPECT_EQ(suiteOnDisk(), (PlistValue::Dictionary{{key("session_number"), 4}}));
}

// Covers three setter paths, one each for a property-list value, a boolean and the campaign value;
// all three keys must reach the file.
TEST_F(ZIVPersistedConfigTest, EveryKindOfWriteIsSynchronized) {
  config_->setLoadTimestampValue(PlistValue(1767225600.0));  // O
  config_->setStartNewSession(true);                         // T
  config_->setSearchAdCampaignValue(PlistValue(false));      // N
  dispatch::advance(1.0);
  auto onDisk = suiteOnDisk();
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->size(), 3u);
}

TEST_F(ZIVPersistedConfigTest, AStreamOfWritesStillReachesDiskWithinTheMaximumDelay) {
  double elapsedUntilWritten = 0;
  // A write every 0.5 s keeps restarting the one-second wait, so only the maximum delay can end
  // it; the loop gives up after 40 steps, or 20 s.
  for (int i = 0; i < 40 && !suiteOnDisk(); ++i) {
    config_->setLastSessionActivityClockTime(i);
    dispatch::advance(0.5);
    elapsedUntilWritten += 0.5;
  }
  // The extra 0.5 s allows for the size of the loop's steps.
  EXPECT_LE(elapsedUntilWritten, ZIVPersistedConfig::kMaximumSynchronizeDelay + 0.5);
  EXPECT_TRUE(suiteOnDisk());
}

TEST_F(ZIVPersistedConfigTest, ThePendingWriteIsFlushedWhenTheObjectGoes) {
  config_->setAppInstanceID("FLUSHED");
  // Destruction writes at once, without the clock being advanced.
  config_.reset();
  EXPECT_EQ(suiteOnDisk(), (PlistValue::Dictionary{{key("app_instance_id"), "FLUSHED"}}));
}

TEST_F(ZIVPersistedConfigTest, OnlyNumbersBecomeTheSearchAdCampaignValue) {
  config_->setSearchAdCampaignValue(PlistValue(true));
  // Text and nothing are ignored, so the earlier true stays.
  config_->setSearchAdCampaignValue(PlistValue("no"));
  config_->setSearchAdCampaignValue(std::nullopt);
  EXPECT_EQ(config_->searchAdCampaignValue(), PlistValue(true));
}

TEST_F(ZIVPersistedConfigTest, TheMidnightOffsetIsDrawnOnceAndKept) {
  auto random =
      std::make_shared<testing::ScriptedRandomSource>(std::deque<uint32_t>{12345678, 999});
  security::ScopedRandomSource scoped(random);
  // The draw 12345678 has a bound of 86400000 milliseconds, one day, and is returned in seconds:
  // 12345.678.
  EXPECT_EQ(config_->midnightOffset(), 12345.678);
  // A second call reuses the stored offset without drawing again.
  EXPECT_EQ(config_->midnightOffset(), 12345.678);
  EXPECT_EQ(random->bounds(), std::vector<uint32_t>{86400000u});

  dispatch::advance(1.0);
  config_.reset();
  foundation::UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(ZIVPersistedConfig::initWithSuiteName(kSuite)->midnightOffset(), 12345.678)
      << "the same after a relaunch";

  // Replacing the stored offset with text forces a new draw, which takes the scripted 999, or
  // 0.999 s.
  ASSERT_TRUE(ZIVUserDefaults(kSuite).setObject(PlistValue("noon"), key("midnight_offset")));
  double replaced = ZIVPersistedConfig::initWithSuiteName(kSuite)->midnightOffset();
  EXPECT_EQ(replaced, 0.999) << "a value that is no number is drawn again";
}

TEST_F(ZIVPersistedConfigTest, TheEnabledStateIsOnDiskAtOnceAndOutlivesAWipe) {
  // The enabled state goes to the standard defaults, not the suite, and is on disk without the
  // clock being advanced.
  config_->setMeasurementEnabledState(2);
  auto standardPath = foundation::UserDefaults::standard().domainFilePath().string();
  auto standard = plistOnDisk(standardPath);
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->at(key("measurement_enabled_state")), PlistValue(2));

  config_->setAppInstanceID("OLD");
  dispatch::advance(1.0);
  // clearValues removes the suite file at once but leaves the enabled state in the standard
  // defaults.
  config_->clearValues();
  EXPECT_EQ(suiteOnDisk(), std::nullopt) << "the wipe is on disk at once";
  EXPECT_EQ(config_->measurementEnabledState(), 2);
  EXPECT_EQ(config_->appInstanceID(), std::nullopt);
}

TEST_F(ZIVPersistedConfigTest, UnstorableDefaultParametersAreRefused) {
  ASSERT_TRUE(config_->setDefaultEventParameters(PlistValue::Dictionary{{"kept", 1}}));
  // A dictionary holding a string value the store cannot hold is refused as a whole.
  PlistValue::Dictionary bad = {{"name", PlistValue(std::string("\xFF\xFE"))}};
  EXPECT_FALSE(config_->setDefaultEventParameters(bad));
  // The refusal logs one monitor entry with this code at level 1.
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVUnsupportedValuePassedInDictionary.code});
  EXPECT_EQ(monitor_->entries()[0].level, 1);
  EXPECT_EQ(monitor_->entries()[0].message, "Unsupported value passed in dictionary");
  // The earlier dictionary is untouched by the refused call.
  EXPECT_EQ(config_->defaultEventParameters(), (PlistValue::Dictionary{{"kept", 1}}));
  // Passing nothing removes the parameters and counts as success.
  EXPECT_TRUE(config_->setDefaultEventParameters(std::nullopt));
  EXPECT_EQ(config_->defaultEventParameters(), std::nullopt);
}

// Environment variable that gives the child process its app home; when it is absent, the child
// test skips itself in a normal run.
constexpr const char* kExitChildHome = "TALLIFY_TEST_PERSISTED_EXIT_HOME";

// Runs only in a fresh process started by the test below.
TEST(ZIVPersistedConfigExitTest, ChildWritesAndExitsAtOnce) {
  const char* root = std::getenv(kExitChildHome);
  if (!root) GTEST_SKIP() << "runs as a child of ThePendingWriteOfTheSharedInstanceSurvivesExit";
  foundation::AppHome::setCurrent(root);
  // Writes through the shared instance, whose disk write would otherwise wait for the coalescing
  // delay.
  ZIVPersistedConfig::sharedInstance()->setSessionNumber(42);
  std::exit(0);  // long before the coalesced write is due
}

TEST_F(ZIVPersistedConfigTest, ThePendingWriteOfTheSharedInstanceSurvivesExit) {
  // Runs the child test in a fresh process and points it at this fixture's home, so both use the
  // same suite file.
  auto exitCode = testsupport::runTestInChild("ZIVPersistedConfigExitTest.ChildWritesAndExitsAtOnce",
                                              {std::string(kExitChildHome) + "=" + home_->root().string()});
  ASSERT_EQ(exitCode, 0) << "the child failed or did not exit";
  // The value reached disk although the child exited before the timer could fire.
  EXPECT_EQ(suiteOnDisk(), (PlistValue::Dictionary{{key("session_number"), 42}}));
}

}  // namespace
}  // namespace analytics
