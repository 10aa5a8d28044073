#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/DEROVidevad.h"
#include "analytics/experiments/ZEXRegisteredClient.h"
#include "analytics/experiments/ZEXSnapshot.h"
#include "analytics/experiments/ZEXTaskManager.h"
#include "analytics/experiments/ZEXTaskManagerDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/vorareutilities/ZUZMutableDictionary.h"

namespace analytics {

// The process's experiments manager. Libraries register their name and default flags and
// get a client; a flag read answers from the library's activated snapshot, else its
// launched snapshot (the flags of experiment 0), else the default; the pending snapshot
// (fetched, not in force) becomes the activated and launched ones when the library asks.
// The task manager (owned; the manager is its delegate) loads, fetches and stores.
//
// Until the task manager has handed over the stored snapshots (or its start has failed),
// the serial queue runs nothing: registrations, look-ups and activations made meanwhile
// wait and then run in their order, so the first answers already see the stored state.
//
// Threads: every call from any thread. The manager's own work runs on the serial queue
// "ZEXExperimentSerialQueue"; a synchronous call made on that queue (from a delegate's
// fetch-error notice) runs in place. Handled through std::shared_ptr.
class ZEXExperimentsManager : public DEROVidevad,
                              public ZEXTaskManagerDelegate,
                              public std::enable_shared_from_this<ZEXExperimentsManager> {
 public:
  static constexpr const char* kSerialQueueLabel = "ZEXExperimentSerialQueue";
  static constexpr double kStaleInterval = 259200;

  // A manager over `taskManager`, which it becomes the delegate of; not started.
  static std::shared_ptr<ZEXExperimentsManager> initWithTaskManager(std::shared_ptr<ZEXTaskManager> taskManager);
  ~ZEXExperimentsManager() override;

  // Holds the serial queue and starts the task manager; the hold ends with the hand-over.
  void startTaskManager();

  // --- DEROVidevad.
  // Checks (0/kZEXCannotRegisterClientNil no property, 0/kZEXCannotRegisterExperimentClient no name, 0/kZEXClientFlagsInvalid a default that makes no
  // flag: nothing registered), then queues the storing of the client and the defaults
  // (3/kZEXRegisteredSDKAlreadyRegistered when the name was registered already; the old client still reads) and
  // answers the client at once.
  std::shared_ptr<ZEXClient> registerSDKProperty(const ZEXSDKProperty* property,
                                                 const foundation::PlistValue::Dictionary& defaultFlags) override;
  // The experiment IDs of the activated snapshots of the libraries without their own
  // diversion key, ascending, duplicates kept.
  std::vector<int64_t> experimentIDs() override;
  // Makes the fetches started so far void at once (nothing of their answers reaches the
  // maps, either database or a library: 3/kZEXDroppedFetchAnswerArrived), then queues: the task manager's
  // reset, then the three snapshot maps emptied. Clients stay.
  void reset() override;

  // The registered client of `SDKName`, or nullptr (0/kZEXCannotFindClientEmpty for an empty name).
  std::shared_ptr<ZEXRegisteredClient> clientForSDKName(const std::string& SDKName);
  // See the class comment; 0/kZEXCannotRetrieveFlagValue, 0/kZEXCannotRetrieveFlagValueEmpty for empty names, 3/800012-800014 for an
  // unregistered library or flag.
  std::optional<foundation::PlistValue> flagValueForFlagName(const std::string& flagName, const std::string& SDKName);
  // Activates the library's pending snapshot now: its non-zero experiments become the
  // activated snapshot (also when there are none), its experiment 0 the launched one;
  // the task manager writes the same. False without an error (3/kZEXNoPendingSnapshotActivate) when nothing is
  // pending; false with code 1 "SDK name cannot be empty" (3/kZEXCannotActivatePendingSnapshot) for an empty name.
  [[nodiscard]] bool activateSnapshotOfSDK(const std::string& SDKName, foundation::Error* error);
  // 1 stale (activated more than 3 days ago or ahead), 0 fresh, -1 empty name or not
  // registered, -2 no activated snapshot.
  int activatedSnapshotStatusOfSDKName(const std::string& SDKName);
  // Drops the activated snapshot (8/kZEXResetAllExperimentsDefault), or logs 0/kZEXCannotResetDefaultsUnregistered when there is none.
  void resetToDefaultsOfSDKName(const std::string& SDKName);

  // Run `block` on the serial queue, guarded: a std::exception is logged (1/kZEXExceptionOnAsyncExperimentation async,
  // 1/kZEXExceptionOnSyncExperimentation sync) and the queue goes on.
  void dispatchAsyncOnSerialQueue(dispatch::Block block);
  void dispatchSyncOnSerialQueue(const dispatch::Block& block);

  // --- ZEXTaskManagerDelegate.
  bool taskManagerShouldFetchExperiments(ZEXTaskManager& taskManager) override;
  void taskManagerDidStart(ZEXTaskManager& taskManager, const std::vector<ZEXSnapshot>& activatedSnapshots,
                           const std::vector<ZEXSnapshot>& pendingSnapshots,
                           const std::vector<ZEXSnapshot>& launchedSnapshots) override;
  void taskManagerDidFailToStart(ZEXTaskManager& taskManager) override;
  void taskManagerDidFinishFetching(ZEXTaskManager& taskManager, const std::vector<ZEXSnapshot>& snapshots,
                                    const std::map<std::string, foundation::Error>& errors,
                                    uint64_t fetchGeneration) override;
  void taskManagerDidUpsertPendingSnapshots(ZEXTaskManager& taskManager,
                                            const std::vector<ZEXSnapshot>& snapshots) override;

  const std::shared_ptr<ZEXTaskManager>& taskManager() const { return taskManager_; }
  const std::shared_ptr<dispatch::Queue>& queue() const { return queue_; }
  // The snapshots in memory (tests).
  std::shared_ptr<const ZEXSnapshot> activatedSnapshot(const std::string& SDKName) const;
  std::shared_ptr<const ZEXSnapshot> pendingSnapshot(const std::string& SDKName) const;
  std::shared_ptr<const ZEXSnapshot> launchedSnapshot(const std::string& SDKName) const;

 private:
  using SnapshotMap = vorare::ZUZMutableDictionary<std::string, std::shared_ptr<const ZEXSnapshot>>;
  using FlagMap = std::map<std::string, ZEXFlag, std::less<>>;

  explicit ZEXExperimentsManager(std::shared_ptr<ZEXTaskManager> taskManager);
  void storeStartedSnapshots(const std::vector<ZEXSnapshot>& activated, const std::vector<ZEXSnapshot>& pending,
                             const std::vector<ZEXSnapshot>& launched);
  void releaseHold();

  SnapshotMap activated_;
  SnapshotMap pending_;
  SnapshotMap launched_;
  const std::shared_ptr<ZEXTaskManager> taskManager_;
  vorare::ZUZMutableDictionary<std::string, std::shared_ptr<ZEXRegisteredClient>> clients_;
  vorare::ZUZMutableDictionary<std::string, std::shared_ptr<const FlagMap>> defaultFlags_;
  const std::shared_ptr<dispatch::Queue> queue_;
  std::atomic<bool> holding_{false};
};

// Makes the process's experiments manager the one DEROVidevad::sharedInstance() answers:
// created on first use with a new task manager for the measurement service's address
// (none: nothing is fetched), and started then.
void installExperimentsManager();

}  // namespace analytics
