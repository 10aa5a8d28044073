#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace analytics {

// Components that the parts above the engine make for it; the engine only holds them.
class ZIVAudienceEvaluating;
class ZIVSearchAdReporting;

// The background task identifier that stands for "no task held".
inline constexpr uint64_t kZIVInvalidBackgroundTask = 0;

// The engine's state that its parts share beyond the components the engine sets up
// itself: the audience evaluator and the Search Ads reporter when the set-up made them, the
// app ID replaced by the last wipe, the background task held, whether the stored-link
// step has run and the launch link's click time. One per engine, reached through
// ZIVMeasurement::state(). Worker queue only, except backgroundUpdateTask, which a task's
// expiration may swap from another thread.
//
// The upload in flight is the uploader's own (ZIVUploader): it notes its row IDs with the
// database's generation (ZIVDatabase::generation(), raised by every reset, a wipe's
// included) and forgets them once the generation has moved on, so an upload that began
// before a wipe never deletes rows of the new file by IDs that now name others.
struct ZIVMeasurementState {
  std::shared_ptr<ZIVAudienceEvaluating> audiences;
  std::shared_ptr<ZIVSearchAdReporting> searchAdReporter;
  // The ZOZ app ID persisted when data was last wiped in this run.
  std::optional<std::string> previousZOZAppID;
  std::atomic<uint64_t> backgroundUpdateTask{kZIVInvalidBackgroundTask};
  // Whether this process's set-up has run its stored-link step: a launch link stored
  // after it is reported by the launch handling instead.
  bool didRunStoredLinkStep = false;
  // The click time of this launch's link once this process has reported a first open: the
  // first open's time minus 1. The launch stores its link on the main thread while the set-up
  // runs here, so the link may come after the first open's report; whichever step reports
  // it then gives it this time. None without a first open in this process.
  std::optional<int64_t> launchLinkClickMillis;
};

}  // namespace analytics
