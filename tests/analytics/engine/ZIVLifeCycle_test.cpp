// The engine through the application's life cycle: the background task resigning active
// takes and who ends it, the upload it queues, and the configuration check on activation.

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/engine/FrontTestSupport.h"

namespace analytics {
namespace {

using testing::FrontTest;

class ZIVLifeCycleTest : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    applicationClass_.emplace("UIApplication");
    app_ = std::make_shared<uikit::UIApplication>();
    uikit::UIApplication::setShared(app_);
    start();
    engine_ = ZIVMeasurement::currentInstance();
    ASSERT_TRUE(engine_);
    monitor_->clear();
  }
  void TearDown() override {
    engine_.reset();
    FrontTest::TearDown();
    uikit::UIApplication::setShared(nullptr);
    applicationClass_.reset();
  }

  // The identifiers logged with `line`.
  std::vector<std::string> taskIDsLoggedWith(const ZIVLogCode& line) const {
    std::vector<std::string> ids;
    for (const auto& entry : monitor_->entries()) {
      if (entry.code == line.code && !entry.contexts.empty()) ids.push_back(entry.contexts[0].description());
    }
    return ids;
  }
  // Upload attempts: each begins with "Starting data upload".
  size_t uploads() const { return messagesWithCode(kZIVStartingDataUpload).size(); }
  // Configuration checks on becoming active: a configuration older than a week asks for a
  // fetch, which waits while another request is pending (installSettings marks one).
  size_t configurationChecks() const { return messagesWithCode(kZIVConfigurationFetchPending).size(); }
  void installSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
    auto config = engine_->remoteConfigInstance();
    engine_->scheduler()->scheduleOnWorkerQueueBlockID("test", [config, settings, engine = engine_] {
      ASSERT_TRUE(config->updateMeasurementConfig(testing::makeConfig("1:123:ios:abc", settings)));
      engine->uploader().setNetworkRequestPending(true);
    });
    dispatch::runUntilIdle();
  }

  std::optional<foundation::ScopedClassRegistration> applicationClass_;
  std::shared_ptr<uikit::UIApplication> app_;
  std::shared_ptr<ZIVMeasurement> engine_;
};

TEST_F(ZIVLifeCycleTest, ResigningActiveSavesTakesATaskAndQueuesTheUploadAfterEarlierCalls) {
  // The worker queue waits while the calling thread's steps are checked: the upload ends
  // the task it holds once it is done.
  auto worker = engine_->scheduler()->workerQueue();
  worker->suspend();
  ZIVAnalytics::logEventWithName("before_resign", {});
  // A call the worker queue answers with a line of its own, to place it beside the upload's.
  ZIVAnalytics::setDefaultEventParameters(ZIVObjectParameters{{"a", ZIVObject(foundation::PlistValue(int64_t{1}))}});
  app_->enterBackground();
  // Steps 1-4 ran on the calling thread.
  std::vector<int64_t> lifeCycleCodes;
  for (int64_t code : monitor_->codes()) {
    if (code >= kZIVCancellingBackgroundUploadTask.code && code <= kZIVBackgroundTaskStarted.code) lifeCycleCodes.push_back(code);
  }
  EXPECT_EQ(lifeCycleCodes, (std::vector<int64_t>{kZIVAppResignActiveState.code, kZIVBackgroundTaskStarted.code}));
  EXPECT_EQ(messagesWithCode(kZIVBackgroundTaskStarted), std::vector<std::string>{"Background task started. Task ID"});
  ASSERT_EQ(taskIDsLoggedWith(kZIVBackgroundTaskStarted).size(), 1u);
  EXPECT_TRUE(app_->hasBackgroundTasks());
  EXPECT_EQ(engine_->state().backgroundUpdateTask.load(), std::stoull(taskIDsLoggedWith(kZIVBackgroundTaskStarted)[0]));

  // Resigning again ends the first task as the second begins.
  const std::string first = taskIDsLoggedWith(kZIVBackgroundTaskStarted)[0];
  app_->enterBackground();
  EXPECT_EQ(taskIDsLoggedWith(kZIVCancellingBackgroundUploadTask), std::vector<std::string>{first});
  EXPECT_EQ(messagesWithCode(kZIVCancellingBackgroundUploadTask), std::vector<std::string>{"Cancelling background upload task. Task ID "});
  EXPECT_TRUE(app_->hasBackgroundTasks());

  worker->resume();
  dispatch::runUntilIdle();
  // The calls made before reached the engine before the first upload began.
  std::vector<int64_t> workerCodes;
  for (int64_t code : monitor_->codes()) {
    if (code == kZIVUpdatingDefaultEventParameters.code || code == kZIVStartingDataUpload.code) workerCodes.push_back(code);
  }
  EXPECT_EQ(workerCodes, (std::vector<int64_t>{kZIVUpdatingDefaultEventParameters.code, kZIVStartingDataUpload.code, kZIVStartingDataUpload.code}));
  EXPECT_EQ(work->eventNames(), std::vector<std::string>{"before_resign"});
  EXPECT_EQ(uploads(), 2u);
  EXPECT_FALSE(app_->hasBackgroundTasks()) << "the upload ends the task it held";
}

TEST_F(ZIVLifeCycleTest, TheTaskEndsInTheForegroundOrWhenItsTimeRunsOutOnce) {
  struct Row {
    const char* how;
    std::function<void(uikit::UIApplication&)> end;
  };
  const Row rows[] = {
      {"foreground", [](uikit::UIApplication& app) { app.enterForeground(); }},
      {"expiration",
       [](uikit::UIApplication& app) {
         app.expireBackgroundTasks();
         dispatch::drainMainQueue();
       }},
  };
  // The upload resigning active queues ends the task too, on a worker thread. Held back,
  // the ending under test is the one that ends the task, and the checks look right after
  // it. Left to run, the upload races the ending (it may take the task first and still be
  // ending it when the ending returns): once both are done, the task ended exactly once.
  auto worker = engine_->scheduler()->workerQueue();
  for (const auto& row : rows) {
    for (const bool uploadHeld : {true, false}) {
      const std::string how = std::string(row.how) + (uploadHeld ? ", upload held back" : ", upload racing");
      monitor_->clear();
      if (uploadHeld) worker->suspend();
      app_->enterBackground();
      const auto task = taskIDsLoggedWith(kZIVBackgroundTaskStarted).at(0);
      row.end(*app_);
      if (uploadHeld) {
        EXPECT_EQ(taskIDsLoggedWith(kZIVCancellingBackgroundUploadTask), std::vector<std::string>{task}) << how;
        EXPECT_FALSE(app_->hasBackgroundTasks()) << how;
        EXPECT_EQ(engine_->state().backgroundUpdateTask.load(), uikit::UIBackgroundTaskInvalid) << how;
        // Ending again finds nothing to end: here, and in the upload once it runs.
        engine_->terminateBackgroundTask();
        worker->resume();
      }
      dispatch::runUntilIdle();
      EXPECT_EQ(uploads(), 1u) << how;
      EXPECT_EQ(taskIDsLoggedWith(kZIVCancellingBackgroundUploadTask), std::vector<std::string>{task}) << how;
      EXPECT_FALSE(app_->hasBackgroundTasks()) << how;
      EXPECT_EQ(engine_->state().backgroundUpdateTask.load(), uikit::UIBackgroundTaskInvalid) << how;
    }
  }
}

TEST_F(ZIVLifeCycleTest, ActivationChecksTheConfigurationOnlyWhenBlacklistInternalIsOn) {
  struct Row {
    const char* value;
    size_t checks;
  };
  const Row rows[] = {{"0", 0}, {"1", 1}};
  size_t total = 0;
  for (const auto& row : rows) {
    installSettings({{"measurement.upload.blacklist_internal", row.value}});
    clock_->advance(8 * 86400);  // the configuration is older than a week
    const size_t before = configurationChecks();
    app_->enterForeground();
    dispatch::runUntilIdle();
    total += row.checks;
    EXPECT_EQ(configurationChecks() - before, row.checks) << row.value;
  }
  EXPECT_EQ(configurationChecks(), total);
}

TEST_F(ZIVLifeCycleTest, AnEngineThatIsGoneLeavesItsExpiredTaskAlone) {
  // The upload would end the task itself: the engine goes before its worker queue runs.
  auto worker = engine_->scheduler()->workerQueue();
  worker->suspend();
  app_->enterBackground();
  std::weak_ptr<ZIVMeasurement> weak = engine_;
  engine_.reset();
  ZIVMeasurement::resetSharedInstanceForTesting();
  worker->resume();
  dispatch::runUntilIdle();
  ASSERT_TRUE(weak.expired());
  app_->expireBackgroundTasks();
  dispatch::drainMainQueue();
  EXPECT_TRUE(app_->hasBackgroundTasks()) << "the handler of an engine that is gone does nothing";
}

}  // namespace
}  // namespace analytics
