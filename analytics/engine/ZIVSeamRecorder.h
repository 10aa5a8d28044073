#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace analytics {

// One call that reached a recording default, in place of a part that is not installed.
struct ZIVSeamCall {
  std::string method;  // e.g. "ZIVMeasurementWork.resetAnalyticsData"
  std::string detail;  // the arguments that identify the call (names, never values)

  bool operator==(const ZIVSeamCall&) const = default;
};

// The default bodies of the engine's seams keep what reached them: the last kKept calls
// and a count of all of them. Each call also logs one level-7 line (kZIVNotAvailableInBuild) naming the
// method, so a debug log shows which parts were missing. Thread-safe.
class ZIVSeamRecorder {
 public:
  static constexpr size_t kKept = 1000;

  void record(std::string method, std::string detail = {});
  std::vector<ZIVSeamCall> calls() const;
  // Every call since creation, also those no longer kept.
  uint64_t count() const;
  // The kept calls of `method`.
  std::vector<ZIVSeamCall> callsOf(const std::string& method) const;

  // Counts a call of a seam reached on every event, without a line or a kept call.
  void tally(const std::string& method);
  // How often `method` was tallied.
  uint64_t tallyOf(const std::string& method) const;

 private:
  mutable std::mutex mutex_;
  std::deque<ZIVSeamCall> calls_;
  uint64_t count_ = 0;
  std::map<std::string, uint64_t, std::less<>> tallies_;
};

}  // namespace analytics
