/*
 * Tests ZIVMeasurement's process-wide lifecycle through the FrontTest fixture: first-time
 * initialization, the ordered set-up steps recorded in setUpTrace, recovery from failed database
 * opens, enabling and deactivation, logging of worker-queue exceptions, the mapping of network log
 * levels, and deep-link extraction. Most tests call start() and then read currentInstance().
 * failDatabaseOpens and databaseOpens are fixture counters that inject failed opens and count the
 * attempts. Logged messages are checked through monitor codes after dispatch::runUntilIdle drains
 * queued work.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "tests/analytics/engine/FrontTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::FrontTest;

class ZIVMeasurementTest : public FrontTest {};

TEST_F(ZIVMeasurementTest, OnlyTheFirstInitializationOfTheProcessCounts) {
  // An empty app ID is refused with one log line and creates no instance.
  ZIVMeasurement::initializeSharedInstanceWithAppID("", true, false, std::nullopt);
  EXPECT_EQ(messagesWithCode(kZIVCannotStartMeasurementApp), std::vector<std::string>{"Cannot start Measurement. App ID is empty."});
  ZIVMeasurement::initializeSharedInstanceWithAppID("1:1:ios:a", true, false, std::nullopt);
  // A refused first initialization also blocks a later, valid one in the same process.
  EXPECT_FALSE(ZIVMeasurement::hasSharedInstance());

  // After the reset, the test expects no shared instance and exactly one record with the given
  // code.
  ZIVMeasurement::resetSharedInstanceForTesting();
  EXPECT_EQ(ZIVMeasurement::sharedInstance(), nullptr);
  EXPECT_EQ(logs_->recordsWithCode("I-ACS023147").size(), 1u);
  ZIVMeasurement::initializeSharedInstanceWithAppID("1:1:ios:a", true, false, std::nullopt);
  auto first = ZIVMeasurement::currentInstance();
  ZIVMeasurement::initializeSharedInstanceWithAppID("1:1:ios:b", true, false, std::nullopt);
  // The second call, with a different app ID, is ignored and the first instance stays current.
  EXPECT_EQ(ZIVMeasurement::currentInstance(), first);
  dispatch::runUntilIdle();
}

TEST_F(ZIVMeasurementTest, TheSetUpRunsInOrderAndInstallsTheConfiguration) {
  start();
  auto engine = ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->isEnabled());
  EXPECT_TRUE(engine->didInitializeComponents());
  // The trace must match step for step, so reordering or adding a set-up step breaks this test.
  EXPECT_EQ(engine->setUpTrace(),
            (std::vector<std::string>{"identity", "consent and wipe", "database", "remote configuration", "audience",
                                      "backup exclusion", "stale data", "personalized ads and session number",
                                      "session reporter", "first open", "stored link or deferred deep link",
                                      "app and OS update", "search ads", "feature rollouts", "life-cycle observers"}));
  EXPECT_EQ(ZIVMeasurement::remoteConfig(), engine->remoteConfigInstance());
  // The database file is created under the application support path during set-up.
  EXPECT_TRUE(std::filesystem::exists(applicationSupportPath(ZIVMeasurement::kDatabaseName)));
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsCollectionEnabled), std::vector<std::string>{"Analytics collection enabled"});
  // Without a service address there is no network client.
  EXPECT_EQ(engine->network(), nullptr);
  EXPECT_EQ(messagesWithCode(kZIVNoMeasurementServiceConfigured),
            std::vector<std::string>{"No measurement service configured. Nothing is fetched or uploaded"});
  EXPECT_TRUE(messagesWithCode(kZIVFailedInitializeNetworkComponent).empty());
  // The configuration components now see the engine.
  EXPECT_TRUE(ZIVEngineHooks::current().callHasSharedInstance());
  EXPECT_TRUE(ZIVEngineHooks::current().callIsEnabled());
  EXPECT_EQ(ZIVEngineHooks::current().callIdentity(), engine->identity());
}

TEST_F(ZIVMeasurementTest, ASecondDatabaseAttemptRescuesTheStart) {
  // One failed open is absorbed by a second attempt: two opens, and set-up completes.
  failDatabaseOpens = 1;
  start();
  EXPECT_EQ(databaseOpens, 2);
  EXPECT_TRUE(ZIVMeasurement::currentInstance()->didInitializeComponents());
}

TEST_F(ZIVMeasurementTest, AFailedSetUpSwitchesCollectionOffAndTheNextEnablingRetries) {
  // Two failed opens exhaust the start's attempts. The later enabling retries with a third open,
  // which succeeds.
  failDatabaseOpens = 2;
  start();
  auto engine = ZIVMeasurement::currentInstance();
  EXPECT_EQ(messagesWithCode(kZIVFailedStartAnalyticsAnalytics), std::vector<std::string>{"Failed to start Analytics. Analytics is disabled"});
  EXPECT_FALSE(engine->isEnabled());
  EXPECT_FALSE(engine->didInitializeComponents());
  ZIVAnalytics::setAnalyticsEnabled(true);
  dispatch::runUntilIdle();
  EXPECT_EQ(databaseOpens, 3);
  EXPECT_TRUE(engine->isEnabled());
  EXPECT_TRUE(engine->didInitializeComponents());
}

TEST_F(ZIVMeasurementTest, APersistedLoadTimeFromAnEarlierRunIsKept) {
  // A load time persisted before start becomes initTimestamp, rather than a time taken during this
  // start.
  ZIVPersistedConfig::sharedInstance()->setLoadTimestampValue(PlistValue(1000.5));
  start();
  EXPECT_EQ(ZIVMeasurement::currentInstance()->initTimestamp(), 1000.5);
}

TEST_F(ZIVMeasurementTest, DeactivatedEnablingChangesNothing) {
  // The deactivation flag given at start makes the later setEnabled(true) a logged no-op.
  start({{ZIVAnalytics::kCollectionDeactivatedKey, PlistValue(true)}, {ZIVAnalytics::kLogTagKey, PlistValue(std::string("t"))}});
  auto engine = ZIVMeasurement::currentInstance();
  engine->setEnabled(true);
  dispatch::runUntilIdle();
  EXPECT_FALSE(engine->isEnabled());
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsCollectionDeactivated).size(), 1u);
  EXPECT_FALSE(engine->didInitializeComponents());
}

TEST_F(ZIVMeasurementTest, WorkerExceptionsCarryTheBlockIDAndTheNetworkLevelsMap) {
  start();
  auto engine = ZIVMeasurement::currentInstance();
  // The throw is caught on the worker queue, since runUntilIdle returns and exactly one message
  // names the block ID.
  engine->scheduler()->scheduleOnWorkerQueueBlockID("ZIVMeasurement:2094", [] { throw std::runtime_error("boom"); });
  dispatch::runUntilIdle();
  auto messages = messagesWithCode(kZIVExceptionOnWorkerQueue);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("ZIVMeasurement:2094"), std::string::npos);

  // Each pair is a network level and the monitor level expected for it. Levels 2 and 9, outside 3
  // to 7, fall back to 3, and 5 also maps to 3.
  const std::pair<int, int64_t> levels[] = {{3, 1}, {4, 4}, {5, 3}, {6, 6}, {7, 7}, {2, 3}, {9, 3}};
  for (const auto& [network, monitorLevel] : levels) {
    EXPECT_EQ(ZIVMeasurement::monitorLevelForNetworkLevel(network), monitorLevel) << network;
  }
  monitor_->clear();
  // Network level 5 arrives in the monitor as level 3, and the code 43001 passes through
  // unchanged.
  engine->ZUZNetwork_logWithLevel(5, 43001, "GET host /a 200");
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 3);
  EXPECT_EQ(entries[0].code, 43001);
}

TEST_F(ZIVMeasurementTest, DeepLinksComeOnlyFromBrowsingActivitiesWithAnAddress) {
  EXPECT_EQ(ZIVMeasurement::deepLinkFromUserActivity(nullptr), std::nullopt);
  uikit::NSUserActivity web{uikit::NSUserActivityTypeBrowsingWeb, std::string("https://tallify.app/t")};
  EXPECT_EQ(ZIVMeasurement::deepLinkFromUserActivity(&web), "https://tallify.app/t");
  uikit::NSUserActivity empty{uikit::NSUserActivityTypeBrowsingWeb, std::string()};
  EXPECT_EQ(ZIVMeasurement::deepLinkFromUserActivity(&empty), std::nullopt);
  // Across the three calls the monitor expects exactly these two codes, in this order.
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVUserActivityEmpty.code, kZIVUserActivityDoesNotDeep.code}));
}

}  // namespace
}  // namespace analytics
