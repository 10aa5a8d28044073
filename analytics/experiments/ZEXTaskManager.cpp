/*
 * Runs the experiments' outside work as blocks on one serial worker queue, holding the task
 * manager only weakly. The start opens the database, runs the start transaction, hands the tables
 * to the delegate and schedules. The alarm then asks the delegate and either fetches or postpones.
 * The network answer returns on the same queue and is inflated and handled: the outcome goes to
 * the persisted timestamps, snapshots are stored as pending, the delegate is told, and the
 * schedule is rearmed. The atomic reset generation, raised at each reset() call, voids answers to
 * fetches started earlier.
 */
#include "analytics/experiments/ZEXTaskManager.h"

#include <cmath>
#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/config/ZIVMeasurementService.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/config/ZIVThreadCheck.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/experiments/ZEXExperimentResponse.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "platform/dispatch/ExceptionGuard.h"
#include "platform/base/Clock.h"
#include "platform/vorareutilities/ZUZGzip.h"

namespace analytics {
namespace {

// Tolerance for treating a double as zero: a due time of 0 (no further attempt), a back-off of 0,
// or a near-zero delay.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Guarded runs hand over only the what() text, so the exception is reported under the generic type
// name "std::exception" with no further context.
ZIVException exceptionNamed(std::string_view what) { return ZIVException{"std::exception", std::string(what), {}}; }

// The client's lines, on the monitor at the levels the engine's client uses.
class NetworkLogger : public vorare::ZUZNetworkLoggerDelegate {
 public:
  using vorare::ZUZNetworkLoggerDelegate::ZUZNetwork_logWithLevel;
  // Maps the client's level to a monitor level and converts each context, in order, into a
  // ZIVLogContext.
  void ZUZNetwork_logWithLevel(int level, int messageCode, const std::string& message,
                               const std::vector<foundation::PlistValue>& contexts) override {
    std::vector<ZIVLogContext> logContexts(contexts.begin(), contexts.end());
    experimentsMonitor().logWithLevel(ZIVMeasurement::monitorLevelForNetworkLevel(level), messageCode, message,
                       std::move(logContexts));
  }
};

// One logger for the process, made on first use (a function-local static) and given to every
// client that init sets up.
std::shared_ptr<NetworkLogger> networkLogger() {
  static auto logger = std::make_shared<NetworkLogger>();
  return logger;
}

}  // namespace

// A base URL that is missing or empty leaves parts.network null, which later turns scheduling into
// a single log line. The alarm is made on the worker queue so that its block runs there with the
// rest of the state.
std::shared_ptr<ZEXTaskManager> ZEXTaskManager::init(const std::optional<std::string>& serviceBaseURL) {
  Parts parts;
  parts.queue = dispatch::Queue::serial(kWorkerQueueLabel, dispatch::QoS::Background);
  parts.alarm = ZIVAlarm::initWithDispatchQueue(parts.queue, kAlarmName);
  if (serviceBaseURL && !serviceBaseURL->empty()) {
    parts.fetchURL = *serviceBaseURL + kFetchPath;
    parts.network = vorare::ZUZNetwork::initWithReachabilityHost(parts.fetchURL);
  }
  if (parts.network) {
    parts.network->setMaximumResponseBytes(kMaximumResponseBytes);
    parts.network->setLoggerDelegate(networkLogger());
    // The running program's tests trust their loopback service's authority, as the
    // engine's client does.
    if (auto options = measurementServiceTestOptions()) parts.network->setTestOptions(*options);
  }
  parts.persistedStorage = std::make_shared<ZIVUserDefaults>(kSuiteName);
  parts.databasePath = applicationSupportPath(ZEXDatabase::kFileName);
  // The no-op deleter lets Parts hold the process-wide builder like an owned one without ever
  // deleting the singleton.
  parts.requestBuilder = std::shared_ptr<ZEXExperimentRequestBuilder>(
      &ZEXExperimentRequestBuilder::sharedInstance(), [](ZEXExperimentRequestBuilder*) {});
  // This start time is the base of the back-off ladder when no success has been recorded.
  parts.initTimestamp = foundation::Clock::current()->now().timeIntervalSince1970();
  return initWithParts(std::move(parts));
}

std::shared_ptr<ZEXTaskManager> ZEXTaskManager::initWithParts(Parts parts) {
  // Filled here so that fetchExperiments and requestBuilder() can always dereference the builder;
  // plain new is used because the constructor is private.
  if (!parts.requestBuilder) parts.requestBuilder = std::make_shared<ZEXExperimentRequestBuilder>();
  return std::shared_ptr<ZEXTaskManager>(new ZEXTaskManager(std::move(parts)));
}

// Reads parts_, not the moved-from argument; parts_ is declared first, so it is already
// initialized.
ZEXTaskManager::ZEXTaskManager(Parts parts)
    : parts_(std::move(parts)), initializationTimestamp_(parts_.initTimestamp) {}

// Keeps a pending fetch from firing; the alarm's block would in any case find its weak pointer
// expired.
ZEXTaskManager::~ZEXTaskManager() {
  if (parts_.alarm) parts_.alarm->cancel();
}

// Read afresh on every call, so a replaced Clock::current() governs all due times, delays and
// outcome stamps.
double ZEXTaskManager::now() const { return foundation::Clock::current()->now().timeIntervalSince1970(); }

// The delegate is held weakly, so this yields null once it is gone; the mutex is needed because
// setDelegate may run on any thread while the worker queue reads.
std::shared_ptr<ZEXTaskManagerDelegate> ZEXTaskManager::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}

void ZEXTaskManager::setDelegate(std::weak_ptr<ZEXTaskManagerDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

// --- Queues ------------------------------------------------------------------------------------

void ZEXTaskManager::dispatchAsyncOnWorkerQueue(dispatch::Block block) {
  // The block is moved into the queue. A thrown std::exception is logged and swallowed, so later
  // blocks on the queue still run.
  parts_.queue->async([block = std::move(block)] {
    (void)dispatch::runGuarded(block, [](std::string_view what) {  // reported here; the queue goes on
      experimentsMonitor().logWithLevel(kZEXExceptionOnAsyncWorker, {exceptionNamed(what)});
    });
  });
}

// Logs and rethrows, so the caller of a synchronous dispatch still sees the exception.
void ZEXTaskManager::dispatchSyncOnWorkerQueue(const dispatch::Block& block) {
  auto guarded = [&block] {
    try {
      block();
    } catch (const std::exception& exception) {
      experimentsMonitor().logWithLevel(kZEXExceptionOnSyncWorker, {ZIVException::fromException(exception)});
      throw;
    }
  };
  // A call from the worker queue itself would wait on itself.
  if (parts_.queue->isCurrent()) {
    // On the serial worker queue itself, a sync dispatch would wait for its own block to finish,
    // so the block runs in place instead.
    guarded();
  } else {
    parts_.queue->sync(guarded);
  }
}

// --- Start -------------------------------------------------------------------------------------

void ZEXTaskManager::startTaskManager() {
  std::weak_ptr<ZEXTaskManager> weak = weak_from_this();
  parts_.queue->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before each start; only fetchAllSnapshotsOnWorkerQueue sets it. An unopened database
    // or an exception before the load therefore still ends in exactly one failure report.
    self->startReported_ = false;
    (void)dispatch::runGuarded([&] { self->startTaskManagerOnWorkerQueue(); },  // reported here
                               [](std::string_view what) {
                                 experimentsMonitor().logWithLevel(kZEXExceptionOnAsyncWorker, {exceptionNamed(what)});
                               });
    // Whatever stopped the start, the delegate hears that it ended.
    if (!self->startReported_) {
      if (auto delegate = self->delegate()) delegate->taskManagerDidFailToStart(*self);
    }
  });
}

void ZEXTaskManager::startTaskManagerOnWorkerQueue() {
  (void)checkOnBackgroundThreadWithMethodName("startTaskManagerOnWorkerQueue");  // a warning only
  // If the database fails to open, nothing is loaded or scheduled; only reset() later tries to
  // open it again.
  database_ = ZEXDatabase::initWithPath(parts_.databasePath);
  if (!database_) return;
  // Runs before the load, so tests can seed rows that the start then processes.
  if (databaseOpenedHook_) databaseOpenedHook_(*database_);
  fetchAllSnapshotsOnWorkerQueue();
  scheduleFetchingExperimentsOnWorkerQueue();
}

void ZEXTaskManager::fetchAllSnapshotsOnWorkerQueue() {
  (void)checkOnBackgroundThreadWithMethodName("fetchAllSnapshotsOnWorkerQueue");  // a warning only
  auto delegate = this->delegate();
  // A null database also counts as a failed load. The first failing step logs its own code and
  // ends the transaction with false, skipping the steps after it.
  const bool loaded = database_ && database_->performTransaction([&] {
    foundation::Error error;
    if (!database_->deleteStaleActivatedSnapshots(&error)) {
      experimentsMonitor().logWithLevel(kZEXCannotDeleteStaleActivated, {error});
      return false;
    }
    if (!database_->activatePendingSnapshotsAutomatically(&error)) {
      experimentsMonitor().logWithLevel(kZEXCannotActivatePendingSnapshots, {error});
      return false;
    }
    return true;
  });
  // Set before any delegate call, so the start wrapper does not report a second failure after this
  // method reports one.
  startReported_ = true;
  if (!loaded) {
    experimentsMonitor().logWithLevel(kZEXFailedStartTaskManager);
    if (delegate) delegate->taskManagerDidFailToStart(*this);
    return;
  }
  experimentsMonitor().logWithLevel(kZEXSuccessfullyStartTaskManager);
  // With no delegate, the three tables are not read at all.
  if (!delegate) return;
  // A failed read logs its table's code and yields an empty list, so the delegate still receives
  // the other tables.
  auto read = [&](ZEXDatabase::Table table, const ZIVLogCode& code) {
    foundation::Error error;
    auto snapshots = database_->fetchAllSnapshots(table, &error);
    if (!snapshots) {
      experimentsMonitor().logWithLevel(code, {error});
      return std::vector<ZEXSnapshot>();
    }
    return std::move(*snapshots);
  };
  const auto activated =
      read(ZEXDatabase::Table::Activated, kZEXErrorInFetchingAll);
  const auto pending = read(ZEXDatabase::Table::Pending, kZEXErrorInFetchingAllPending);
  const auto launched =
      read(ZEXDatabase::Table::Launched, kZEXErrorInFetchingAllLaunched);
  delegate->taskManagerDidStart(*this, activated, pending, launched);
}

// --- Schedule ----------------------------------------------------------------------------------

double ZEXTaskManager::fetchTimeFromLastSuccessfulTimestamp(double lastSuccessfulTimestamp,
                                                            double lastFailedTimestamp) {
  // Worked example with current 1000: S=900 gives base 900; S=1100 gives base 900; S=0 gives base
  // 0, which makes due 14400, long past.
  const double current = now();
  // S itself when it lies in the past, mirrored into the past when the clock moved
  // back, 0 when there was none.
  const double base = current - std::fabs(lastSuccessfulTimestamp - current);
  const double due = base + kFetchInterval;
  // Only the first call of the process takes this branch (exchange returns the old false). With no
  // success, due lies in the past, so the answer is current+10. With S an hour ago, the answer is
  // current+10800.
  if (!hasMadeInitialFetch_.exchange(true)) return std::max(due, current + 10);
  // The negated comparison sends a zero, negative or NaN failure time here as well.
  if (!(lastFailedTimestamp > 0)) return due;
  // The ladder: 1,800 s doubling six times from the due time (or the start).
  double candidate = base != 0 ? due : initializationTimestamp();
  for (int step = 0; step < 6; ++step) {
    candidate += 1800 * std::pow(2.0, step);
    if (candidate > lastFailedTimestamp) return candidate;
  }
  // F lies past all six candidates: the attempts are used up.
  return 0;
}

void ZEXTaskManager::scheduleFetchingExperimentsOnWorkerQueue() {
  (void)checkOnBackgroundThreadWithMethodName("scheduleFetchingExperimentsOnWorkerQueue");  // a warning only
  if (!parts_.network) {
    // Logged once per task manager; no alarm is ever armed without a client.
    if (!toldNoService_) experimentsMonitor().logWithLevel(kZEXNoMeasurementServiceExperiments);
    toldNoService_ = true;
    return;
  }
  ZIVUserDefaults& storage = *parts_.persistedStorage;
  double due = fetchTimeFromLastSuccessfulTimestamp(storage.doubleForKey(kSuccessKey), storage.doubleForKey(kFailureKey));
  if (std::fabs(due) < kEpsilon) {
    // With the success key gone, later computations have no success base and climb the ladder from
    // the initialization time; no alarm is armed now.
    storage.removeObjectForKey(kSuccessKey);
    saveStorage();
    experimentsMonitor().logWithLevel(kZEXNetworkAttemptedTooMany);
    return;
  }
  const double current = now();
  const auto armed = parts_.alarm->scheduledTimestamp();
  const double armedAt = armed ? armed->timeIntervalSince1970() : 0;
  // An alarm already armed at or before the due time is kept, so repeated scheduling never pushes
  // an earlier fetch later. The log carries the seconds until it fires.
  if (armedAt != 0 && armedAt <= due) {
    experimentsMonitor().logWithLevel(kZEXDoNotScheduleFetch, {armedAt - current});
    return;
  }
  const double backoff = storage.doubleForKey(kBackoffKey);
  // Within 12 h of a 503 or 429, due moves to at least back-off+43200. Example: back-off at B,
  // current B+3600 gives a delay of 39600 s.
  if (std::fabs(backoff) >= kEpsilon && current - backoff < kBackoffInterval) {
    due = std::max(due, backoff + kBackoffInterval);
  }
  double delay = due - current;
  // A past or zero delay becomes 1 ms, so the alarm fires almost at once.
  if (delay < 0 || std::fabs(delay) < kEpsilon) delay = 0.001;
  std::weak_ptr<ZEXTaskManager> weak = weak_from_this();
  parts_.alarm->runAfterDelay(delay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    (void)dispatch::runGuarded(  // reported here; the queue goes on
        [&] {
          // Asked now, not when armed: libraries register after the start's first schedule.
          auto delegate = self->delegate();
          // With no delegate the fetch always goes ahead; a refusal is recorded as a success,
          // pushing the next fetch out by the fetch interval.
          const bool go = !delegate || delegate->taskManagerShouldFetchExperiments(*self);
          if (go) {
            self->fetchExperiments();
          } else {
            self->postponeFetchExperiments();
          }
        },
        [](std::string_view what) {
          experimentsMonitor().logWithLevel(kZEXExceptionOnAsyncWorker, {exceptionNamed(what)});
        });
  });
}

// The write's result is ignored; the values stay in the suite for the next write.
void ZEXTaskManager::saveStorage() {
  (void)parts_.persistedStorage->synchronize();  // a failed write logs there; the values stay for the next one
}

// A success clears the failure and back-off times, which turns off the ladder and the 12 h wait. A
// failure keeps the last success, so the ladder keeps its base.
void ZEXTaskManager::recordOutcome(bool success, int status, double at) {
  ZIVUserDefaults& storage = *parts_.persistedStorage;
  if (success) {
    storage.setDouble(at, kSuccessKey);
    storage.removeObjectForKey(kFailureKey);
    storage.removeObjectForKey(kBackoffKey);
  } else {
    storage.setDouble(at, kFailureKey);
    if (status == vorare::kZUZNetworkHTTPStatusCodeUnavailable ||
        status == vorare::kZUZNetworkHTTPStatusCodeCannotAcceptTraffic) {
      storage.setDouble(at, kBackoffKey);
    }
  }
  saveStorage();
}

void ZEXTaskManager::postponeFetchExperiments() {
  // Status 0 with success true clears failure and back-off, so the next due time is now+14400.
  recordOutcome(true, 0, now());
  scheduleFetchingExperimentsOnWorkerQueue();
}

// --- Fetch -------------------------------------------------------------------------------------

void ZEXTaskManager::fetchExperiments() {
  if (!parts_.network) return;
  auto request = parts_.requestBuilder->request();
  auto bytes = request->protoBuffer();
  // Nothing is posted and nothing is rescheduled here; the armed schedule is not touched.
  if (!bytes) return;  // the encoder printed why; the schedule stands
  // The message is built only when its level is logged.
  if (experimentsMonitor().isLogged(8)) {
    experimentsMonitor().logWithLevel(kZEXFetchingNewExperiments,
                                      {"ExperimentRequest of " + std::to_string(bytes->size()) + " bytes"});
  }
  std::weak_ptr<ZEXTaskManager> weak = weak_from_this();
  // Read before the post, so any reset() called while the request is in flight makes the answer
  // stale.
  const uint64_t generation = resetGeneration_.load();
  // The answer block is handed parts_.queue, so handling runs on the worker queue beside all other
  // state access.
  parts_.network->postURL(
      parts_.fetchURL, std::move(*bytes), parts_.queue, false,
      [weak, generation](std::optional<vorare::ZUZHTTPURLResponse> response, std::vector<uint8_t> body,
                         std::optional<foundation::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        (void)dispatch::runGuarded(  // reported here; the queue goes on
            [&] {
              // A reset wiped the identity this fetch was made for.
              if (self->droppedAfterReset(generation)) return;
              // An empty body, or one that fails to inflate (or exceeds 4 MiB inflated), leaves
              // data empty and is handled as an empty answer.
              std::optional<std::vector<uint8_t>> data;
              if (!body.empty()) {
                foundation::Error inflateError;
                data = vorare::zuz_dataByInflatingGzippedData(body, kMaximumInflatedBytes, &inflateError);
                if (!data) experimentsMonitor().logWithLevel(kZEXCannotInflateDownloadedExperiment, {inflateError});
              }
              self->handleFetchingExperimentsResponse(response, data, error, generation);
            },
            [](std::string_view what) {
              experimentsMonitor().logWithLevel(kZEXExceptionOnAsyncWorker, {exceptionNamed(what)});
            });
      });
}

bool ZEXTaskManager::droppedAfterReset(uint64_t generation) const {
  // Atomic read, usable from any thread; each stale check logs again.
  if (generation == resetGeneration_.load()) return false;
  experimentsMonitor().logWithLevel(kZEXDroppedFetchAnswerArrived);
  return true;
}

void ZEXTaskManager::handleFetchingExperimentsResponse(const std::optional<vorare::ZUZHTTPURLResponse>& response,
                                                       const std::optional<std::vector<uint8_t>>& data,
                                                       const std::optional<foundation::Error>& error,
                                                       std::optional<uint64_t> fetchGeneration) {
  // reset() may be called on another thread while this runs; its wipe comes after.
  const uint64_t generation = fetchGeneration.value_or(resetGeneration_.load());
  // No response at all gives status 0, which takes the failure path.
  const int status = response ? response->statusCode : 0;
  const double at = now();
  if (status != vorare::kZUZNetworkHTTPStatusOK && status != vorare::kZUZNetworkHTTPStatusNoContent) {
    recordOutcome(false, status, at);
    experimentsMonitor().logWithLevel(kZEXNetworkFetchFailedRetry,
                                      {status, error ? ZIVLogContext(*error) : ZIVLogContext()});
    scheduleFetchingExperimentsOnWorkerQueue();
    return;
  }
  // No body reads as an empty answer; a body that does not decode as none at all.
  std::unique_ptr<ZIVPBExperimentResponse> decoded =
      data ? ZIVPBExperimentResponse::fromBuffer(*data) : ZIVPBExperimentResponse::create();
  experimentsMonitor().logWithLevel(kZEXSuccessfulFetchGotNetwork, {status, decoded ? "ExperimentResponse" : "(nil)"});
  recordOutcome(true, status, at);
  auto snapshots = experimentSnapshotsFromExperimentResponse(decoded.get()).value_or(std::vector<ZEXSnapshot>());
  auto errors = errorsFromExperimentResponse(decoded.get()).value_or(std::map<std::string, foundation::Error>());
  // Checked before the store and again before the delegate, because reset() may be called during
  // the transaction.
  if (droppedAfterReset(generation)) return;
  if (!snapshots.empty() && database_) {
    foundation::Error storeError;
    const bool stored = database_->performTransaction(
        [&] { return database_->upsertPendingExperimentSnapshots(snapshots, &storeError); });
    if (!stored) {
      std::string names;
      // Library names joined as "a, b" for the log line.
      for (const ZEXSnapshot& snapshot : snapshots) names += (names.empty() ? "" : ", ") + snapshot.SDKName();
      experimentsMonitor().logWithLevel(kZEXFetchedSnapshotsNotStored, {storeError, names});
    }
  }
  if (droppedAfterReset(generation)) return;
  // Told even of an empty answer; the generation passed on lets a later upsertPendingSnapshots
  // drop the snapshots if a reset intervenes.
  if (auto delegate = this->delegate()) delegate->taskManagerDidFinishFetching(*this, snapshots, errors, generation);
  scheduleFetchingExperimentsOnWorkerQueue();
}

// --- Writes asked by the manager ---------------------------------------------------------------

void ZEXTaskManager::activatePendingSnapshot(std::shared_ptr<const ZEXSnapshot> snapshot, double timestamp) {
  // Rejected on the calling thread, before anything is queued.
  if (!snapshot) {
    experimentsMonitor().logWithLevel(kZEXCannotActivateEmptySnapshot);
    return;
  }
  std::weak_ptr<ZEXTaskManager> weak = weak_from_this();
  // The captured shared_ptr keeps the snapshot alive until the write; with no open database the
  // block does nothing.
  dispatchAsyncOnWorkerQueue([weak, snapshot = std::move(snapshot), timestamp] {
    auto self = weak.lock();
    if (!self || !self->database_) return;
    foundation::Error error;
    if (!self->database_->performTransaction(
            [&] { return self->database_->activateSnapshot(snapshot.get(), timestamp, &error); })) {
      experimentsMonitor().logWithLevel(kZEXCannotActivateSnapshotSDK, {snapshot->SDKName(), error});
    }
  });
}

void ZEXTaskManager::resetToDefaultsForSDKName(const std::string& SDKName) {
  // Rejected on the calling thread; no block is queued.
  if (SDKName.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotResetDefaultsEmptySDK);
    return;
  }
  std::weak_ptr<ZEXTaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak, SDKName] {
    auto self = weak.lock();
    if (!self || !self->database_) return;
    foundation::Error error;
    if (!self->database_->deleteActivatedExperimentsOfSDKName(SDKName, &error)) {
      experimentsMonitor().logWithLevel(kZEXCannotResetDefaultsInDatabase, {SDKName, error});
    }
  });
}

void ZEXTaskManager::upsertPendingSnapshots(const std::vector<ZEXSnapshot>& snapshots,
                                            std::optional<uint64_t> fetchGeneration) {
  // Rejected on the calling thread; the list is copied into the block.
  if (snapshots.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotUpsertEmptyPending);
    return;
  }
  std::weak_ptr<ZEXTaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak, snapshots, fetchGeneration] {
    auto self = weak.lock();
    if (!self || !self->database_) return;
    // A reset called since the fetch: its wipe may have run already, and the new
    // database and the library must not get the old identity's snapshots.
    if (fetchGeneration && self->droppedAfterReset(*fetchGeneration)) return;
    foundation::Error error;
    if (!self->database_->performTransaction(
            [&] { return self->database_->upsertPendingExperimentSnapshots(snapshots, &error); })) {
      experimentsMonitor().logWithLevel(kZEXPendingSnapshotsNotStored, {error});
      return;
    }
    // The delegate hears only of a successful store.
    if (auto delegate = self->delegate()) delegate->taskManagerDidUpsertPendingSnapshots(*self, snapshots);
  });
}

void ZEXTaskManager::reset() {
  // Raised at the call, before the wipe is queued, so answers handled on the worker queue ahead of
  // the wipe are already dropped.
  voidFetchesStartedSoFar();
  std::weak_ptr<ZEXTaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->database_) {
      self->database_->reset();
      // A database that does not reopen after its reset is dropped, so later writes skip it.
      if (!self->database_->isOpen()) self->database_.reset();
    } else {
      // When the start never opened the database, reset tries again, and pending writes can then
      // proceed.
      self->database_ = ZEXDatabase::initWithPath(self->parts_.databasePath);
    }
    ZIVUserDefaults& storage = *self->parts_.persistedStorage;
    storage.removeObjectForKey(kBackoffKey);
    storage.removeObjectForKey(kFailureKey);
    storage.removeObjectForKey(kSuccessKey);
    self->saveStorage();
    // With all three keys removed, the schedule is computed as if no fetch had ever succeeded or
    // failed.
    self->scheduleFetchingExperimentsOnWorkerQueue();
  });
}

}  // namespace analytics
