#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analytics/experiments/ZEXSnapshot.h"
#include "platform/base/Error.h"

namespace analytics {

class ZEXTaskManager;

// What the task manager asks and tells its owner (the experiments manager). Every call
// comes on the task manager's worker queue.
class ZEXTaskManagerDelegate {
 public:
  virtual ~ZEXTaskManagerDelegate() = default;

  // Whether to fetch now; asked when the fetch alarm fires.
  virtual bool taskManagerShouldFetchExperiments(ZEXTaskManager& taskManager) = 0;
  // The stored snapshots, after the start's clean-up and automatic activation.
  virtual void taskManagerDidStart(ZEXTaskManager& taskManager, const std::vector<ZEXSnapshot>& activatedSnapshots,
                                   const std::vector<ZEXSnapshot>& pendingSnapshots,
                                   const std::vector<ZEXSnapshot>& launchedSnapshots) = 0;
  // The start ended without handing over snapshots (no database, a failed load).
  virtual void taskManagerDidFailToStart(ZEXTaskManager& taskManager) = 0;
  // A fetch answered: its snapshots (stored as pending) and its per-library errors.
  // `fetchGeneration` is the reset generation the fetch was started in: once a reset is
  // called (ZEXTaskManager::droppedAfterReset answers true for it) nothing of the answer
  // may be kept or passed on.
  virtual void taskManagerDidFinishFetching(ZEXTaskManager& taskManager, const std::vector<ZEXSnapshot>& snapshots,
                                            const std::map<std::string, foundation::Error>& errors,
                                            uint64_t fetchGeneration) = 0;
  // Snapshots marked for manual activation were stored again.
  virtual void taskManagerDidUpsertPendingSnapshots(ZEXTaskManager& taskManager,
                                                    const std::vector<ZEXSnapshot>& snapshots) = 0;
};

}  // namespace analytics
