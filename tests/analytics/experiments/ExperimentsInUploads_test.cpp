// The engine's uploads with the real experiments manager behind the analytics
// configuration, against the loopback measurement service: a snapshot fetched during the
// run is activated once nothing waits to upload, and the bundles made after it carry its
// experiment IDs.

#include <gtest/gtest.h>

#include "analytics/config/ZIVRemoteConfig.h"
#include "tests/analytics/engine/UploadTestSupport.h"
#include "tests/analytics/experiments/ExperimentAnswers.h"
#include "tests/analytics/experiments/ExperimentsTestSupport.h"

namespace analytics::testing {
namespace {

constexpr const char* kFlag = "redundant_engagement_removal_enabled";

class ExperimentsInUploads : public UploadEngineTest {
 protected:
  void SetUp() override {
    UploadEngineTest::SetUp();
    useService();
    const std::string url = service->baseURL() + ZEXTaskManager::kFetchPath;
    taskManager = testTaskManager(serviceClient(url, service->caFile()), url);
    manager = ZEXExperimentsManager::initWithTaskManager(taskManager);
    manager->startTaskManager();
    DEROVidevad::setSharedInstance(manager);  // what the engine hands to its configuration
    startWithFreshConfiguration();
    service->setDefault("POST", MeasurementService::kUploadPath, Answer(204));
  }
  void TearDown() override {
    dispatch::runUntilIdle();
    engine.reset();
    DEROVidevad::setSharedInstance(nullptr);
    manager.reset();
    taskManager.reset();
    UploadEngineTest::TearDown();
  }

  // The service answers the next fetch with experiment 42 of the configuration's flag;
  // the fetch runs and its notice reaches the configuration on the main queue.
  void fetchExperiment42() {
    service->script("POST", ZEXTaskManager::kFetchPath,
                    {Answer(200, {}, gzippedAnswerWith(snapshotMessage(ZIVRemoteConfig::kSDKPropertyName, 42, kFlag, 1)))});
    taskManager->dispatchAsyncOnWorkerQueue([this] { taskManager->fetchExperiments(); });
    dispatch::runUntilIdle();
    dispatch::drainMainQueue();
    ASSERT_EQ(service->requestsTo("POST", ZEXTaskManager::kFetchPath).size(), 1u);
    ASSERT_EQ(rows(ZEXDatabase::Table::Pending), std::vector<std::string>{ZIVRemoteConfig::kSDKPropertyName});
  }
  // The libraries with a row in `table`.
  std::vector<std::string> rows(ZEXDatabase::Table table) {
    std::vector<std::string> names;
    taskManager->dispatchSyncOnWorkerQueue([&] {
      auto snapshots = taskManager->database()->fetchAllSnapshots(table, nullptr);
      for (const auto& snapshot : snapshots.value_or(std::vector<ZEXSnapshot>())) names.push_back(snapshot.SDKName());
    });
    return names;
  }
  std::vector<int64_t> experimentIDs() {
    return engine->remoteConfigInstance()->experimentIDs().value_or(std::vector<int64_t>());
  }
  // The experiment IDs (tag 45) of each bundle the service has received, in order.
  std::vector<std::vector<uint64_t>> uploadedExperimentIDs() {
    std::vector<std::vector<uint64_t>> ids;
    for (const auto& upload : service->uploads()) {
      EXPECT_TRUE(upload.batch) << upload.decodeError;
      if (!upload.batch) continue;
      for (const auto* bundle : upload.batch->messages(1)) ids.push_back(bundle->varints(45));
    }
    return ids;
  }

  std::shared_ptr<ZEXTaskManager> taskManager;
  std::shared_ptr<ZEXExperimentsManager> manager;
};

TEST_F(ExperimentsInUploads, AFetchedSnapshotWaitsForTheUploadThenItsIDsTravel) {
  logNumbered(1, 1);
  fetchExperiment42();
  // Data waits to upload: the snapshot stays pending.
  onWorker([&] {
    uploader()->updateSchedule();
    return true;
  });
  EXPECT_TRUE(experimentIDs().empty());
  EXPECT_FALSE(engine->remoteConfigInstance()->redundantEngagementRemovalEnabled());

  upload();  // the bundle made before the activation; then nothing is left to upload
  EXPECT_EQ(uploadedExperimentIDs(), (std::vector<std::vector<uint64_t>>{{}}));
  EXPECT_EQ(experimentIDs(), std::vector<int64_t>{42});
  EXPECT_TRUE(engine->remoteConfigInstance()->redundantEngagementRemovalEnabled());
  EXPECT_TRUE(rows(ZEXDatabase::Table::Pending).empty());
  EXPECT_EQ(rows(ZEXDatabase::Table::Activated), std::vector<std::string>{ZIVRemoteConfig::kSDKPropertyName});

  logNumbered(2, 1);
  upload();
  EXPECT_EQ(uploadedExperimentIDs(), (std::vector<std::vector<uint64_t>>{{}, {42}}));
}

// Where the engine activates a waiting snapshot: whenever it finds nothing to upload,
// whether scheduling or at an attempt, and never while data waits.
TEST_F(ExperimentsInUploads, TheEngineActivatesWhenNothingWaitsToUpload) {
  struct Case {
    const char* name;
    bool dataWaits;
    bool attempt;  // an upload attempt, else a schedule
    bool activated;
  };
  const Case cases[] = {
      {"a schedule with nothing to upload", false, false, true},
      {"an attempt with nothing to upload", false, true, true},
      {"a schedule with data waiting", true, false, false},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    if (c.dataWaits) logNumbered(1, 1);
    fetchExperiment42();
    onWorker([&] {
      if (c.attempt) {
        uploader()->uploadData();
      } else {
        uploader()->updateSchedule();
      }
      return true;
    });
    dispatch::runUntilIdle();
    EXPECT_EQ(experimentIDs(), c.activated ? std::vector<int64_t>{42} : std::vector<int64_t>{});
    EXPECT_EQ(rows(ZEXDatabase::Table::Pending).empty(), c.activated);
    EXPECT_TRUE(service->uploads().empty());
  }
}

}  // namespace
}  // namespace analytics::testing
