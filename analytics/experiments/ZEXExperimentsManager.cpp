/*
 * Coordinates registered libraries' default flags and their activated, pending and launched
 * snapshots around one serial background queue. That queue reads and writes the dictionaries that
 * hold them. Look-ups and activation run synchronously on the queue; registration, reset and fetch
 * results run asynchronously, with exceptions logged so that the queue keeps going. A task manager
 * fetches and stores snapshots and calls back as this manager's delegate. startTaskManager
 * suspends the queue until the task manager reports a start or a failure to start, so blocks
 * queued meanwhile run only after the stored snapshots are in place.
 */
#include "analytics/experiments/ZEXExperimentsManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/config/ZIVMeasurementService.h"
#include "analytics/experiments/ZEXExperimentRequestBuilder.h"
#include "analytics/experiments/ZEXFlagValues.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "platform/dispatch/ExceptionGuard.h"
#include "platform/base/Clock.h"

namespace analytics {
namespace {

ZIVLogContext describe(const std::shared_ptr<const ZEXSnapshot>& snapshot) {
  // A null snapshot gives an empty log context.
  return snapshot ? ZIVLogContext(snapshot->description()) : ZIVLogContext();
}

}  // namespace

std::shared_ptr<ZEXExperimentsManager> ZEXExperimentsManager::initWithTaskManager(
    std::shared_ptr<ZEXTaskManager> taskManager) {
  // The delegate is set only once a shared_ptr owns the manager, because the weak_ptr handed over
  // needs that ownership. The task manager holds the manager only weakly.
  std::shared_ptr<ZEXExperimentsManager> manager(new ZEXExperimentsManager(std::move(taskManager)));
  manager->taskManager_->setDelegate(std::weak_ptr<ZEXTaskManagerDelegate>(manager));
  return manager;
}

ZEXExperimentsManager::ZEXExperimentsManager(std::shared_ptr<ZEXTaskManager> taskManager)
    : taskManager_(std::move(taskManager)),
      queue_(dispatch::Queue::serial(kSerialQueueLabel, dispatch::QoS::Background)) {}

// Resumes the queue if startTaskManager suspended it and neither start notice arrived.
ZEXExperimentsManager::~ZEXExperimentsManager() { releaseHold(); }

void ZEXExperimentsManager::startTaskManager() {
  // exchange makes the suspension happen once even when start is called repeatedly. releaseHold
  // resumes only while holding_ is set, so each suspend is matched by exactly one resume.
  if (!holding_.exchange(true)) queue_->suspend();
  taskManager_->startTaskManager();
}

void ZEXExperimentsManager::releaseHold() {
  if (holding_.exchange(false)) queue_->resume();
}

// --- Queue -------------------------------------------------------------------------------------

void ZEXExperimentsManager::dispatchAsyncOnSerialQueue(dispatch::Block block) {
  queue_->async([block = std::move(block)] {
    (void)dispatch::runGuarded(block, [](std::string_view what) {  // reported here; the queue goes on
      experimentsMonitor().logWithLevel(kZEXExceptionOnAsyncExperimentation,
                                        {ZIVException{"std::exception", std::string(what), {}}});
    });
  });
}

void ZEXExperimentsManager::dispatchSyncOnSerialQueue(const dispatch::Block& block) {
  // Capturing block by reference is enough, because the guarded lambda runs before this call
  // returns.
  auto guarded = [&block] {
    (void)dispatch::runGuarded(block, [](std::string_view what) {  // the caller keeps its default answer
      experimentsMonitor().logWithLevel(kZEXExceptionOnSyncExperimentation,
                                        {ZIVException{"std::exception", std::string(what), {}}});
    });
  };
  // From the queue itself (a delegate's fetch-error notice) the block runs in place.
  if (queue_->isCurrent()) {
    // A sync onto the serial queue from that same queue would deadlock, so the block runs in
    // place.
    guarded();
  } else {
    queue_->sync(guarded);
  }
}

// --- Registration and look-ups ------------------------------------------------------------------

std::shared_ptr<ZEXClient> ZEXExperimentsManager::registerSDKProperty(
    const ZEXSDKProperty* property, const foundation::PlistValue::Dictionary& defaultFlags) {
  if (!property) {
    experimentsMonitor().logWithLevel(kZEXCannotRegisterClientNil);
    return nullptr;
  }
  const std::string name = property->name();
  if (name.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotRegisterExperimentClient);
    return nullptr;
  }
  // All defaults are converted before any state changes. One value that makes no flag rejects the
  // whole registration, and nothing is stored.
  auto flags = std::make_shared<FlagMap>();
  std::vector<ZEXFlag> flagList;
  for (const auto& [flagName, value] : defaultFlags) {
    ZEXFlag flag = experimentFlagMessage(flagName, value);
    if (!flag) {
      experimentsMonitor().logWithLevel(kZEXClientFlagsInvalid, {flagName, value});
      return nullptr;
    }
    flags->emplace(flagName, flag);
    flagList.push_back(std::move(flag));
  }
  // The client is returned at once, while the dictionaries are filled later on the queue. Because
  // the queue is serial, any look-up made after this call still sees the client.
  auto client = std::make_shared<ZEXRegisteredClient>(*property, std::move(flagList), weak_from_this());
  std::weak_ptr<ZEXExperimentsManager> weak = weak_from_this();
  // The property is captured by value, because the caller's pointer need not outlive the queued
  // block.
  dispatchAsyncOnSerialQueue([weak, client, flags, property = *property] {
    auto self = weak.lock();
    if (!self) return;
    const std::string& name = property.name();
    // A second registration of a name is logged and then replaces the client, its defaults and its
    // request property.
    if (self->clients_.objectForKey(name)) {
      experimentsMonitor().logWithLevel(kZEXRegisteredSDKAlreadyRegistered, {name});
    }
    self->clients_.setObject(client, name);
    self->defaultFlags_.setObject(flags, name);
    // Adding the property to the request builder makes later fetches include this library.
    self->taskManager_->requestBuilder().addSDKProperty(&property);
    experimentsMonitor().logWithLevel(kZEXRegisteredClient, {name});
  });
  return client;
}

std::shared_ptr<ZEXRegisteredClient> ZEXExperimentsManager::clientForSDKName(const std::string& SDKName) {
  if (SDKName.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotFindClientEmpty);
    return nullptr;
  }
  std::shared_ptr<ZEXRegisteredClient> client;
  dispatchSyncOnSerialQueue([&] { client = clients_.objectForKey(SDKName).value_or(nullptr); });
  return client;
}

std::optional<foundation::PlistValue> ZEXExperimentsManager::flagValueForFlagName(const std::string& flagName,
                                                                                  const std::string& SDKName) {
  if (SDKName.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotRetrieveFlagValue);
    return std::nullopt;
  }
  if (flagName.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotRetrieveFlagValueEmpty);
    return std::nullopt;
  }
  std::optional<foundation::PlistValue> answer;
  // Resolution order: an activated value first, then a launched value, then the registered
  // default. For example, if activated lacks flag x and launched has x = 2, the answer is 2.
  dispatchSyncOnSerialQueue([&] {
    if (!clients_.objectForKey(SDKName)) {
      experimentsMonitor().logWithLevel(kZEXSDKNotRegisteredYet, {SDKName});
      return;
    }
    auto defaults = defaultFlags_.objectForKey(SDKName);
    if (!defaults || !*defaults) {
      experimentsMonitor().logWithLevel(kZEXCannotGetFlagUnregistered, {SDKName, flagName});
      return;
    }
    auto defaultFlag = (*defaults)->find(flagName);
    if (defaultFlag == (*defaults)->end()) {
      experimentsMonitor().logWithLevel(kZEXCannotGetFlagUnregisteredFlag, {SDKName, flagName});
      return;
    }
    // The debug lines' contexts (a snapshot's description) are built only when written.
    const bool verbose = experimentsMonitor().isLogged(8);
    auto activated = activated_.objectForKey(SDKName).value_or(nullptr);
    if (verbose) {
      experimentsMonitor().logWithLevel(kZEXLookingActivatedFlagSDK, {SDKName, flagName, describe(activated)});
    }
    if (activated) {
      // A snapshot that lacks the flag, or whose flag gives no value, falls through to the next
      // source.
      if ((answer = experimentFlagValue(activated->flagByName(flagName).get()))) return;
    }
    auto launched = launched_.objectForKey(SDKName).value_or(nullptr);
    if (verbose) {
      experimentsMonitor().logWithLevel(kZEXCannotFindActivatedFlag, {SDKName, flagName, describe(launched)});
    }
    if (launched) {
      if ((answer = experimentFlagValue(launched->flagByName(flagName).get()))) return;
    }
    // Registration guarantees the default exists here, so the answer is empty only if the default
    // itself yields no value.
    answer = experimentFlagValue(defaultFlag->second.get());
    if (verbose) {
      experimentsMonitor().logWithLevel(kZEXCannotFindLaunchedFlag,
                                        {SDKName, flagName, answer ? ZIVLogContext(*answer) : ZIVLogContext()});
    }
  });
  return answer;
}

std::vector<int64_t> ZEXExperimentsManager::experimentIDs() {
  std::vector<int64_t> ids;
  dispatchSyncOnSerialQueue([&] {
    for (const auto& [name, client] : clients_.dictionary()) {
      // Clients that carry their own diversion key are skipped; only experiments grouped by the
      // app's key are reported.
      if (client->SDKProperty().diversionKey()) continue;  // its own groups, not the app's
      auto activated = activated_.objectForKey(name).value_or(nullptr);
      if (!activated) continue;
      for (const auto& [id, experiment] : activated->experimentsByID()) ids.push_back(id);
    }
  });
  // IDs are sorted, and an ID that appears under two libraries is kept twice.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// --- Activation and resets ---------------------------------------------------------------------

bool ZEXExperimentsManager::activateSnapshotOfSDK(const std::string& SDKName, foundation::Error* error) {
  if (SDKName.empty()) {
    setErrorOut(error, 1, "SDK name cannot be empty");
    experimentsMonitor().logWithLevel(kZEXCannotActivatePendingSnapshot);
    return false;
  }
  bool answer = false;
  dispatchSyncOnSerialQueue([&] {
    auto pending = pending_.objectForKey(SDKName).value_or(nullptr);
    if (!pending) {
      experimentsMonitor().logWithLevel(kZEXNoPendingSnapshotActivate, {SDKName});
      return;
    }
    const double now = foundation::Clock::secondsSince1970();
    // The experiments that carry flags, all at once: the snapshot indexes its flags once,
    // not once per experiment.
    std::vector<ZEXExperiment> carried;
    for (const auto& [id, experiment] : pending->experimentsByID()) {
      // ID 0 holds the launched flags and becomes its own launched snapshot. Other experiments go
      // to the activated snapshot only if they carry flags, so experiments without flags are
      // dropped.
      if (id != 0) {
        if (!experiment.flagsByName().empty()) carried.push_back(experiment);
      } else if (auto launched = ZEXSnapshot::initWithSDKName(SDKName, {experiment})) {
        launched->setTimestamp(now);
        // The launched snapshot is stored at this point, even if building the activated snapshot
        // fails below.
        launched_.setObject(std::make_shared<const ZEXSnapshot>(std::move(*launched)), SDKName);
      }
    }
    auto activated = ZEXSnapshot::initWithSDKName(SDKName, std::move(carried));
    // On failure the pending snapshot stays and the answer is false, although a launched snapshot
    // may already have been replaced.
    if (!activated) return;
    activated->setTimestamp(now);
    activated_.setObject(std::make_shared<const ZEXSnapshot>(std::move(*activated)), SDKName);
    // The pending entry is removed only after the activated snapshot is stored. The task manager
    // is then told, with the same timestamp.
    pending_.removeObjectForKey(SDKName);
    taskManager_->activatePendingSnapshot(pending, now);
    answer = true;
  });
  // The success line is logged after the queue block returns.
  if (answer) experimentsMonitor().logWithLevel(kZEXSuccessfullyActivatedSnapshotSDK, {SDKName});
  return answer;
}

int ZEXExperimentsManager::activatedSnapshotStatusOfSDKName(const std::string& SDKName) {
  if (SDKName.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotCheckActivatedSnapshot);
    return -1;
  }
  // Statuses: -1 for an unregistered library, -2 for no activated snapshot or a timestamp of about
  // zero, 1 when the timestamp is more than kStaleInterval away from now, and 0 otherwise. fabs
  // makes a future timestamp count as stale as well.
  int status = -2;
  dispatchSyncOnSerialQueue([&] {
    if (!clients_.objectForKey(SDKName)) {
      status = -1;
      return;
    }
    auto activated = activated_.objectForKey(SDKName).value_or(nullptr);
    if (!activated || activated->timestamp() <= std::numeric_limits<double>::epsilon()) {
      status = -2;
      return;
    }
    status = std::fabs(activated->timestamp() - foundation::Clock::secondsSince1970()) > kStaleInterval ? 1 : 0;
  });
  return status;
}

void ZEXExperimentsManager::resetToDefaultsOfSDKName(const std::string& SDKName) {
  if (SDKName.empty()) {
    experimentsMonitor().logWithLevel(kZEXCannotResetDefaultsEmpty);
    return;
  }
  dispatchSyncOnSerialQueue([&] {
    // Only an existing activated snapshot triggers a reset; the pending and launched snapshots are
    // kept.
    if (activated_.objectForKey(SDKName)) {
      activated_.removeObjectForKey(SDKName);
      taskManager_->resetToDefaultsForSDKName(SDKName);
      experimentsMonitor().logWithLevel(kZEXResetAllExperimentsDefault, {SDKName});
    } else {
      experimentsMonitor().logWithLevel(kZEXCannotResetDefaultsUnregistered, {SDKName});
    }
  });
}

void ZEXExperimentsManager::reset() {
  // At the call, not when the block below runs: an answer handled meanwhile on the task
  // manager's queue belongs to the identity the reset removes, and its notice would come
  // behind the block and put its snapshots back.
  taskManager_->voidFetchesStartedSoFar();
  std::weak_ptr<ZEXExperimentsManager> weak = weak_from_this();
  dispatchAsyncOnSerialQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    // The task manager resets first, on the queue, and the three snapshot dictionaries are then
    // cleared. Clients and their defaults stay registered.
    self->taskManager_->reset();
    self->activated_.removeAllObjects();
    self->pending_.removeAllObjects();
    self->launched_.removeAllObjects();
  });
}

std::shared_ptr<const ZEXSnapshot> ZEXExperimentsManager::activatedSnapshot(const std::string& SDKName) const {
  // These three accessors read their dictionaries directly rather than through the serial queue.
  return activated_.objectForKey(SDKName).value_or(nullptr);
}
std::shared_ptr<const ZEXSnapshot> ZEXExperimentsManager::pendingSnapshot(const std::string& SDKName) const {
  return pending_.objectForKey(SDKName).value_or(nullptr);
}
std::shared_ptr<const ZEXSnapshot> ZEXExperimentsManager::launchedSnapshot(const std::string& SDKName) const {
  return launched_.objectForKey(SDKName).value_or(nullptr);
}

// --- The task manager's questions and notices ---------------------------------------------------

bool ZEXExperimentsManager::taskManagerShouldFetchExperiments(ZEXTaskManager& /*taskManager*/) {
  // This runs on the task manager's side, not the queue, and works from one copy of the clients
  // dictionary.
  const auto clients = clients_.dictionary();
  if (clients.empty()) return false;
  for (const auto& [name, client] : clients) {
    auto delegate = client->delegate();
    // A client whose delegate is missing, or does not implement the question, counts as wanting a
    // fetch, and one yes is enough. With no clients there is no fetch.
    if (!delegate || !delegate->implements(ZEXExperimentObserverDelegate::kShouldFetchExperimentsForClient) ||
        delegate->shouldFetchExperimentsForClient(*client)) {
      return true;
    }
  }
  return false;
}

void ZEXExperimentsManager::storeStartedSnapshots(const std::vector<ZEXSnapshot>& activated,
                                                  const std::vector<ZEXSnapshot>& pending,
                                                  const std::vector<ZEXSnapshot>& launched) {
  auto store = [](SnapshotMap& map, const std::vector<ZEXSnapshot>& snapshots) {
    for (const ZEXSnapshot& snapshot : snapshots) {
      // Each snapshot is stored as a copy keyed by its library name, so a later snapshot of that
      // name replaces an earlier one.
      map.setObject(std::make_shared<const ZEXSnapshot>(snapshot.copy()), snapshot.SDKName());
    }
  };
  store(activated_, activated);
  store(pending_, pending);
  store(launched_, launched);
}

void ZEXExperimentsManager::taskManagerDidStart(ZEXTaskManager& /*taskManager*/,
                                                const std::vector<ZEXSnapshot>& activatedSnapshots,
                                                const std::vector<ZEXSnapshot>& pendingSnapshots,
                                                const std::vector<ZEXSnapshot>& launchedSnapshots) {
  // While the hold is on, the queue runs none of its queued blocks, so the snapshots are stored
  // directly before any queued look-up can run.
  if (holding_.load()) {
    // The serial queue waits for these: store them first, then let it run.
    storeStartedSnapshots(activatedSnapshots, pendingSnapshots, launchedSnapshots);
    releaseHold();
    return;
  }
  std::weak_ptr<ZEXExperimentsManager> weak = weak_from_this();
  // Once the queue is running, the vectors are copied into the block and stored in queue order.
  dispatchAsyncOnSerialQueue([weak, activatedSnapshots, pendingSnapshots, launchedSnapshots] {
    if (auto self = weak.lock()) self->storeStartedSnapshots(activatedSnapshots, pendingSnapshots, launchedSnapshots);
  });
}

// A failed start stores nothing and only lets the queue run.
void ZEXExperimentsManager::taskManagerDidFailToStart(ZEXTaskManager& /*taskManager*/) { releaseHold(); }

void ZEXExperimentsManager::taskManagerDidFinishFetching(ZEXTaskManager& /*taskManager*/,
                                                         const std::vector<ZEXSnapshot>& snapshots,
                                                         const std::map<std::string, foundation::Error>& errors,
                                                         uint64_t fetchGeneration) {
  // An answer with neither snapshots nor errors is logged and never reaches the queue.
  if (snapshots.empty() && errors.empty()) {
    experimentsMonitor().logWithLevel(kZEXNoPendingSnapshotsNotify);
    return;
  }
  std::weak_ptr<ZEXExperimentsManager> weak = weak_from_this();
  dispatchAsyncOnSerialQueue([weak, snapshots, errors, fetchGeneration] {
    auto self = weak.lock();
    if (!self) return;
    // Results from fetches started before a reset belong to the removed identity and are
    // discarded.
    if (self->taskManager_->droppedAfterReset(fetchGeneration)) return;
    std::vector<ZEXSnapshot> marked;
    for (const ZEXSnapshot& snapshot : snapshots) {
      ZEXSnapshot copy = snapshot.copy();
      auto client = self->clients_.objectForKey(snapshot.SDKName()).value_or(nullptr);
      auto delegate = client ? client->delegate() : nullptr;
      if (delegate && delegate->implements(ZEXExperimentObserverDelegate::kClientDidReceiveNewSnapshot)) {
        // The library activates it itself: the next start must not.
        copy.setManuallyActivated(true);
        marked.push_back(copy);
      }
      self->pending_.setObject(std::make_shared<const ZEXSnapshot>(std::move(copy)), snapshot.SDKName());
    }
    for (const auto& [name, error] : errors) {
      auto client = self->clients_.objectForKey(name).value_or(nullptr);
      auto delegate = client ? client->delegate() : nullptr;
      if (delegate && delegate->implements(ZEXExperimentObserverDelegate::kClientDidReceiveFetchError)) {
        // This runs on the serial queue, which is why a synchronous call the delegate makes from
        // here runs in place.
        delegate->clientDidReceiveFetchError(*client, error);
      }
    }
    if (!marked.empty()) self->taskManager_->upsertPendingSnapshots(marked, fetchGeneration);
  });
}

void ZEXExperimentsManager::taskManagerDidUpsertPendingSnapshots(ZEXTaskManager& /*taskManager*/,
                                                                 const std::vector<ZEXSnapshot>& snapshots) {
  for (const ZEXSnapshot& snapshot : snapshots) {
    auto client = clients_.objectForKey(snapshot.SDKName()).value_or(nullptr);
    auto delegate = client ? client->delegate() : nullptr;
    // A client that is missing or has no snapshot handler is logged and skipped, and the other
    // snapshots are still delivered.
    if (!delegate || !delegate->implements(ZEXExperimentObserverDelegate::kClientDidReceiveNewSnapshot)) {
      experimentsMonitor().logWithLevel(kZEXCannotNotifyNewSnapshot, {client ? client->SDKName() : snapshot.SDKName()});
      continue;
    }
    std::shared_ptr<dispatch::Queue> queue;
    if (delegate->implements(ZEXExperimentObserverDelegate::kQueue)) queue = delegate->queue();
    // When the delegate names no queue of its own, the notice goes to the main queue.
    if (!queue) queue = dispatch::Queue::main();
    std::weak_ptr<ZEXExperimentObserverDelegate> weakDelegate = delegate;
    // The delegate is held weakly, so the notice is dropped if the observer is gone before it
    // runs. The client is captured strongly.
    queue->async([weakDelegate, client] {
      if (auto observer = weakDelegate.lock()) observer->clientDidReceiveNewSnapshot(*client);
    });
  }
}

// --- Installation ------------------------------------------------------------------------------

void installExperimentsManager() {
  // The factory builds a manager whose task manager targets the measurement service's base URL,
  // and starts it before handing it out, so the queue is held until the start notice.
  DEROVidevad::setSharedInstanceFactory([]() -> std::shared_ptr<DEROVidevad> {
    auto manager = ZEXExperimentsManager::initWithTaskManager(ZEXTaskManager::init(measurementServiceBaseURL()));
    manager->startTaskManager();
    return manager;
  });
}

}  // namespace analytics
