#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVUserDefaults.h"
#include "analytics/engine/ZIVAlarm.h"
#include "analytics/experiments/ZEXDatabase.h"
#include "analytics/experiments/ZEXExperimentRequestBuilder.h"
#include "analytics/experiments/ZEXTaskManagerDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/base/Error.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

// Everything of the experiments that touches the outside world: the experiments
// database, the preference suite with the fetch times, the fetch alarm and the network
// client. On start it deletes stale activated snapshots, activates the pending ones not
// marked for manual activation and hands the three tables to its delegate; then it
// fetches new snapshots for every registered library in one POST to "<service>/sdk-exp",
// at most every 4 hours, backing off after failures (1,800 s doubling six times from the
// due time; 12 hours after a 503 or 429), stores what the service answers as pending and
// tells the delegate.
//
// Without a service address there is no client: the start runs, and the schedule logs
// (6, kZEXNoMeasurementServiceExperiments) "No measurement service. Experiments are not fetched" once and arms nothing.
//
// Threads: all state is touched on the serial worker queue "ZIVExperimentWorkerQueue";
// the public operations only queue work there and return at once. Blocks hold the task
// manager weakly. Handled through std::shared_ptr.
class ZEXTaskManager : public std::enable_shared_from_this<ZEXTaskManager> {
 public:
  static constexpr const char* kWorkerQueueLabel = "ZIVExperimentWorkerQueue";
  static constexpr const char* kAlarmName = "ZIVExperimentAlarm";
  static constexpr const char* kSuiteName = "ZIVExperimentSuiteName";
  static constexpr const char* kSuccessKey = "ZIVExperimentFetchSuccessTimestamp";
  static constexpr const char* kFailureKey = "ZIVExperimentFetchFailureTimestamp";
  static constexpr const char* kBackoffKey = "ZIVExperimentFetchBackoffTimestamp";
  static constexpr const char* kFetchPath = "/sdk-exp";
  static constexpr double kFetchInterval = 14400;
  static constexpr double kBackoffInterval = 43200;
  static constexpr size_t kMaximumResponseBytes = 1024 * 1024;
  static constexpr size_t kMaximumInflatedBytes = 4 * 1024 * 1024;

  // What a task manager is made of; `init` fills it for the process.
  struct Parts {
    std::shared_ptr<dispatch::Queue> queue;
    std::shared_ptr<ZIVAlarm> alarm;                  // bound to `queue`
    std::shared_ptr<vorare::ZUZNetwork> network;      // nullptr: no service, nothing fetched
    std::string fetchURL;                             // "<service base URL>/sdk-exp"
    std::shared_ptr<ZIVUserDefaults> persistedStorage;
    std::string databasePath;
    std::shared_ptr<ZEXExperimentRequestBuilder> requestBuilder;
    double initTimestamp = 0;
  };

  // The process's task manager: the worker queue and its alarm, the suite, the database
  // at applicationSupportPath(ZEXDatabase::kFileName), the shared request builder, and a
  // client for "<serviceBaseURL>/sdk-exp" when a base URL is given (answers capped at 1
  // MiB, the test authority of TALLIFY_MEASUREMENT_TEST_CA_FILE for a loopback service,
  // its lines on the monitor).
  static std::shared_ptr<ZEXTaskManager> init(const std::optional<std::string>& serviceBaseURL);
  // A task manager over `parts` (tests); it only stores them.
  static std::shared_ptr<ZEXTaskManager> initWithParts(Parts parts);
  ~ZEXTaskManager();
  ZEXTaskManager(const ZEXTaskManager&) = delete;
  ZEXTaskManager& operator=(const ZEXTaskManager&) = delete;

  // Queues the start: open the database (a failure ends the start: nothing is loaded or
  // fetched in this process), load, schedule.
  void startTaskManager();
  void startTaskManagerOnWorkerQueue();
  // The start's transaction {stale deletion (kZEXCannotDeleteStaleActivated), automatic activation (kZEXCannotActivatePendingSnapshots)};
  // a failure logs (2, kZEXFailedStartTaskManager) and tells the delegate the start failed; otherwise (8,
  // kZEXSuccessfullyStartTaskManager) and the three tables go to the delegate (a failed read logs 820010-820012
  // and hands over an empty list).
  void fetchAllSnapshotsOnWorkerQueue();
  // Arms the alarm for the due time (see the class comment); an armed alarm that fires
  // no later stays (8, kZEXDoNotScheduleFetch). When no time is due the success key is removed and (2,
  // kZEXNetworkAttemptedTooMany) logged. At firing the delegate is asked whether to fetch: yes fetches, no
  // postpones.
  void scheduleFetchingExperimentsOnWorkerQueue();
  // When the next fetch is due (seconds since 1970) after the last success S and the last
  // failure F; 0 when no further attempt is to be made. The first call of the process
  // sets hasMadeInitialFetch and answers no earlier than 10 s from now.
  double fetchTimeFromLastSuccessfulTimestamp(double lastSuccessfulTimestamp, double lastFailedTimestamp);
  // Records now as the last success (failure and back-off removed) and schedules again.
  void postponeFetchExperiments();
  // Builds, logs (8, kZEXFetchingNewExperiments) and POSTs the request. An answer to a fetch started before
  // a reset() call (even one whose wipe has not run yet) is dropped with (3, kZEXDroppedFetchAnswerArrived)
  // "Dropped a fetch answer that arrived after a reset": nothing of it is stored and the
  // delegate hears nothing. A body that does not inflate logs (2, kZEXCannotInflateDownloadedExperiment) and counts as
  // none.
  void fetchExperiments();
  // A status other than 200 and 204 (or none) records a failure (and a back-off for 503
  // and 429), logs (1, kZEXNetworkFetchFailedRetry) and schedules again. 200 and 204 record a success, store
  // the answer's snapshots as pending (1/kZEXFetchedSnapshotsNotStored when that fails), tell the delegate
  // (also of nothing) and schedule again. `fetchGeneration` is the reset generation the
  // fetch was started in (nothing: the current one); once a reset is called the answer
  // is dropped (3/kZEXDroppedFetchAnswerArrived) before it is stored and before the delegate is told.
  void handleFetchingExperimentsResponse(const std::optional<vorare::ZUZHTTPURLResponse>& response,
                                         const std::optional<std::vector<uint8_t>>& data,
                                         const std::optional<foundation::Error>& error,
                                         std::optional<uint64_t> fetchGeneration = std::nullopt);
  // Writes the activation of `snapshot` at `timestamp` in one transaction (1/kZEXCannotActivateSnapshotSDK when
  // that fails). Nothing after (0, kZEXCannotActivateEmptySnapshot) for no snapshot. The snapshot is shared, not
  // copied, until the write is done.
  void activatePendingSnapshot(std::shared_ptr<const ZEXSnapshot> snapshot, double timestamp);
  // Deletes the library's activated row (1/kZEXCannotResetDefaultsInDatabase when that fails); an empty name logs
  // (1, kZEXCannotResetDefaultsEmptySDK).
  void resetToDefaultsForSDKName(const std::string& SDKName);
  // Stores the snapshots as pending rows and then tells the delegate (1/kZEXPendingSnapshotsNotStored when that
  // fails); an empty list logs (2, kZEXCannotUpsertEmptyPending). Snapshots of a fetch answer
  // (`fetchGeneration`, the fetch's reset generation) are dropped (3/kZEXDroppedFetchAnswerArrived) when a reset
  // has been called since that fetch started.
  void upsertPendingSnapshots(const std::vector<ZEXSnapshot>& snapshots,
                              std::optional<uint64_t> fetchGeneration = std::nullopt);
  // Deletes and recreates the database, removes the back-off, failure and success keys
  // and schedules again. Fetches started before the call are void from the call on.
  void reset();
  // Makes the fetches started so far void at once, as reset() does at its call: for an
  // owner that queues its reset() behind work of its own.
  void voidFetchesStartedSoFar() { ++resetGeneration_; }
  // The reset generation a fetch started now belongs to.
  uint64_t resetGeneration() const { return resetGeneration_.load(); }
  // True, after (3, kZEXDroppedFetchAnswerArrived), when a reset was called since the fetch of `generation`
  // started. Any thread.
  bool droppedAfterReset(uint64_t generation) const;

  // Run `block` on the worker queue, guarded: a std::exception is logged (1, kZEXExceptionOnAsyncWorker)
  // for an asynchronous block; (1, kZEXExceptionOnSyncWorker) for a synchronous one, and then rethrown. A
  // synchronous call made on the worker queue runs in place.
  void dispatchAsyncOnWorkerQueue(dispatch::Block block);
  void dispatchSyncOnWorkerQueue(const dispatch::Block& block);

  bool hasMadeInitialFetch() const { return hasMadeInitialFetch_.load(); }
  void setHasMadeInitialFetch(bool made) { hasMadeInitialFetch_.store(made); }
  double initializationTimestamp() const { return initializationTimestamp_.load(); }
  void setInitializationTimestamp(double timestamp) { initializationTimestamp_.store(timestamp); }
  std::shared_ptr<ZEXTaskManagerDelegate> delegate() const;
  void setDelegate(std::weak_ptr<ZEXTaskManagerDelegate> delegate);

  ZEXExperimentRequestBuilder& requestBuilder() { return *parts_.requestBuilder; }
  const std::shared_ptr<dispatch::Queue>& queue() const { return parts_.queue; }
  const std::shared_ptr<ZIVAlarm>& alarm() const { return parts_.alarm; }
  ZIVUserDefaults& persistedStorage() { return *parts_.persistedStorage; }
  const std::string& databasePath() const { return parts_.databasePath; }
  // The open database, or nullptr; only on the worker queue.
  ZEXDatabase* database() { return database_.get(); }

  // --- Test hooks.
  // Tests: called on the worker queue with the database the start has just opened.
  void setDatabaseOpenedHookForTesting(std::function<void(ZEXDatabase&)> hook) { databaseOpenedHook_ = std::move(hook); }

 private:
  explicit ZEXTaskManager(Parts parts);
  double now() const;
  void recordOutcome(bool success, int status, double now);
  void saveStorage();

  Parts parts_;
  std::unique_ptr<ZEXDatabase> database_;  // worker queue only
  std::atomic<bool> hasMadeInitialFetch_{false};
  mutable std::mutex delegateMutex_;
  std::weak_ptr<ZEXTaskManagerDelegate> delegate_;  // guarded by delegateMutex_
  std::atomic<double> initializationTimestamp_;
  // Raised by every reset() call, at the call: an answer handled after it but before the
  // wipe runs belongs to the identity the wipe removes.
  std::atomic<uint64_t> resetGeneration_{0};
  bool toldNoService_ = false;    // worker queue only
  bool startReported_ = false;    // worker queue only
  std::function<void(ZEXDatabase&)> databaseOpenedHook_;
};

}  // namespace analytics
