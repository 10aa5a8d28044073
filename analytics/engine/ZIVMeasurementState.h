#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace analytics {

// Components that the parts above the engine make for it; the engine only holds them.
class ZIVAudienceEvaluating;
class ZIVSearchAdReporting;

// The background task identifier that stands for "no task held".
inline constexpr uint64_t kZIVInvalidBackgroundTask = 0;

// The engine's state that its parts share beyond the components the engine sets up
// itself: the audience evaluator and the Search Ads reporter when the set-up made them, the
// upload in flight and the wipes that made it stale, the app ID replaced by the last wipe, the background task
// held, the upload suspension and whether a network request is pending. One per engine,
// reached through ZIVMeasurement::state(). Worker queue only, except backgroundUpdateTask,
// which a task's expiration may swap from another thread.
struct ZIVMeasurementState {
  std::shared_ptr<ZIVAudienceEvaluating> audiences;
  std::shared_ptr<ZIVSearchAdReporting> searchAdReporter;
  // Row IDs of the queued bundles of the upload in flight.
  std::vector<int64_t> uploadingBundleIDs;
  // Raised by every wipe: an upload that began before it must not delete rows by their
  // IDs, which start again in the new file.
  uint64_t wipeGeneration = 0;
  // The ZOZ app ID persisted when data was last wiped in this run.
  std::optional<std::string> previousZOZAppID;
  std::atomic<uint64_t> backgroundUpdateTask{kZIVInvalidBackgroundTask};
  // Device uptime (seconds) at which uploads were suspended; 0 when they are not.
  double suspendedUploadTimestamp = 0;
  bool isNetworkRequestPending = false;
  // Whether this process's set-up has run its stored-link step: a launch link stored
  // after it is reported by the launch handling instead.
  bool didRunStoredLinkStep = false;
};

}  // namespace analytics
