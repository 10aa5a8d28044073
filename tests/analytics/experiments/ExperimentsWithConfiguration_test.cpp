// The experiments manager under the real analytics configuration, its one client.

#include <gtest/gtest.h>

#include "analytics/config/ZIVRemoteConfig.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/experiments/ExperimentsTestSupport.h"

namespace analytics::testing {
namespace {

// Snapshots stored under this name are the ones the configuration reads its flags and experiment
// IDs from.
constexpr const char* kSDK = ZIVRemoteConfig::kSDKPropertyName;

class ExperimentsWithConfiguration : public ExperimentsTest {
 protected:
  std::shared_ptr<ZIVRemoteConfig> makeConfiguration() {
    // Takes manager_ as it stands at the call, so a manager must be started first.
    return configWithSettings(storage_, {}, {}, manager_);
  }
  std::shared_ptr<FakeConfigStorage> storage_ = std::make_shared<FakeConfigStorage>();
};

TEST_F(ExperimentsWithConfiguration, AFetchedFlagReachesTheSwitchesAndTheExperimentIDs) {
  // The service's address is not needed: the answer is handed to the task manager.
  startManager(vorare::ZUZNetwork::initWithReachabilityHost("http://127.0.0.1:9/sdk-exp"), "http://127.0.0.1:9/sdk-exp");
  auto configuration = makeConfiguration();
  dispatch::runUntilIdle();
  EXPECT_FALSE(configuration->redundantEngagementRemovalEnabled());

  auto answer = ZIVPBExperimentResponse::create();
  std::vector<ArrayItem> top;
  top.emplace_back(std::unique_ptr<NanoMessageBase>(
      makeSnapshot(kSDK, {{42, {{"redundant_engagement_removal_enabled", 1}}}}).proto()));
  NanoSetArray(answer.get(), experiment_response_slot::kSnapshots, top);
  // The encoded, uncompressed response bytes, handed straight to the response handler.
  const auto bytes = answer->protoBuffer().value();
  onWorker([&] { taskManager_->handleFetchingExperimentsResponse(vorare::ZUZHTTPURLResponse{200, {}}, bytes, std::nullopt); });
  dispatch::runUntilIdle();

  // Stored as pending, marked: the configuration activates it when it chooses.
  std::optional<std::vector<ZEXSnapshot>> pending;
  onWorker([&] { pending = taskManager_->database()->fetchAllPendingSnapshots(nullptr); });
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  // The row is marked, so automatic activation leaves it for the configuration.
  EXPECT_TRUE((*pending)[0].manuallyActivated());
  EXPECT_FALSE(configuration->redundantEngagementRemovalEnabled());

  dispatch::drainMainQueue();  // the notice arrives on the main queue
  // Draining the main queue first lets the notice reach the configuration before it is asked to
  // activate.
  EXPECT_TRUE(configuration->activateNewSnapshot());
  dispatch::runUntilIdle();
  EXPECT_EQ(configuration->experimentIDs(), std::vector<int64_t>{42});
  EXPECT_TRUE(configuration->redundantEngagementRemovalEnabled());
  std::optional<std::vector<ZEXSnapshot>> activated;
  onWorker([&] { activated = taskManager_->database()->fetchAllActivatedSnapshots(nullptr); });
  ASSERT_EQ(activated->size(), 1u);
  EXPECT_EQ(idsOf((*activated)[0]), std::vector<int32_t>{42});
}

TEST_F(ExperimentsWithConfiguration, ANewManagerActivatesAStoredSnapshotAtRegistration) {
  {
    auto database = openDatabase();
    ZEXSnapshot marked = makeSnapshot(kSDK, {{42, {{"redundant_engagement_removal_enabled", 1}}}});
    marked.setManuallyActivated(true);
    ASSERT_TRUE(database->upsertPendingExperimentSnapshots({marked}, nullptr));
  }
  taskManager_ = makeTaskManager();
  manager_ = ZEXExperimentsManager::initWithTaskManager(taskManager_);
  // No queue is run between the start and the configuration's creation, yet the stored marked
  // snapshot is already in effect.
  manager_->startTaskManager();
  // Right after the start, as the engine does at its set-up.
  auto configuration = makeConfiguration();
  EXPECT_TRUE(configuration->redundantEngagementRemovalEnabled());
  EXPECT_EQ(configuration->experimentIDs(), std::vector<int64_t>{42});
}

}  // namespace
}  // namespace analytics::testing
