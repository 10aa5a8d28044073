#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace analytics {

// The per-event-name counters and sampling state (a row of table events). Value class;
// not thread-safe.
class ZIVEventAggregates {
 public:
  // Nothing when the name fails the internal event name rule (the validator logs) or a
  // count is negative (5/kZIVFailedCreateEventAggregates). The sampling state starts at: last bundled time 0, no
  // sampled complex event, sampling rate 1, not exempt, last bundled day 0.
  [[nodiscard]]
  static std::optional<ZIVEventAggregates> initWithName(std::string_view name, int32_t lifetimeCount,
                                                        int32_t currentBundleCount, int32_t currentSessionCount,
                                                        double lastFireTimestamp);

  const std::string& name() const { return name_; }
  int32_t lifetimeCount() const { return lifetimeCount_; }
  int32_t currentBundleCount() const { return currentBundleCount_; }
  int32_t currentSessionCount() const { return currentSessionCount_; }

  double lastFireTimestamp() const { return lastFireTimestamp_; }
  void setLastFireTimestamp(double timestamp) { lastFireTimestamp_ = timestamp; }
  double lastBundledTimestamp() const { return lastBundledTimestamp_; }
  void setLastBundledTimestamp(double timestamp) { lastBundledTimestamp_ = timestamp; }
  const std::optional<int64_t>& lastSampledComplexEventID() const { return lastSampledComplexEventID_; }
  void setLastSampledComplexEventID(std::optional<int64_t> id) { lastSampledComplexEventID_ = id; }
  int32_t lastSamplingRate() const { return lastSamplingRate_; }
  void setLastSamplingRate(int32_t rate) { lastSamplingRate_ = rate; }
  bool lastExemptFromSampling() const { return lastExemptFromSampling_; }
  void setLastExemptFromSampling(bool exempt) { lastExemptFromSampling_ = exempt; }
  int32_t lastBundledDay() const { return lastBundledDay_; }
  void setLastBundledDay(int32_t day) { lastBundledDay_ = day; }

  // + 1 each; at 2147483647 the count wraps to 0 with 5/kZIVLifetimeCountOverflowLifetime, kZIVBundleCountOverflowBundle, kZIVSessionCountOverflowSession.
  void incrementLifetimeCount();
  void incrementCurrentBundleCount();
  void incrementCurrentSessionCount();

 private:
  ZIVEventAggregates(std::string name, int32_t lifetime, int32_t bundle, int32_t session, double lastFire)
      : name_(std::move(name)),
        lifetimeCount_(lifetime),
        currentBundleCount_(bundle),
        currentSessionCount_(session),
        lastFireTimestamp_(lastFire) {}

  std::string name_;
  int32_t lifetimeCount_;
  int32_t currentBundleCount_;
  int32_t currentSessionCount_;
  double lastFireTimestamp_;
  double lastBundledTimestamp_ = 0;
  std::optional<int64_t> lastSampledComplexEventID_;
  int32_t lastSamplingRate_ = 1;
  bool lastExemptFromSampling_ = false;
  int32_t lastBundledDay_ = 0;
};

}  // namespace analytics
