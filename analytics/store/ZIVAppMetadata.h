#pragma once

#include <cstdint>
#include <optional>

namespace analytics {

// The app's upload bookkeeping (table app_metadata): the index of the last bundle and
// the time span it covered. Value class; not thread-safe.
class ZIVAppMetadata {
 public:
  // Nothing, with 2/kZIVFailedCreateAppMetadata, for a negative index.
  [[nodiscard]] static std::optional<ZIVAppMetadata> initWithLastBundleIndex(int32_t lastBundleIndex,
                                                                             double lastBundleStartTimestamp,
                                                                             double lastBundleEndTimestamp);

  int32_t lastBundleIndex() const { return lastBundleIndex_; }
  double lastBundleStartTimestamp() const { return lastBundleStartTimestamp_; }
  void setLastBundleStartTimestamp(double timestamp) { lastBundleStartTimestamp_ = timestamp; }
  double lastBundleEndTimestamp() const { return lastBundleEndTimestamp_; }
  void setLastBundleEndTimestamp(double timestamp) { lastBundleEndTimestamp_ = timestamp; }

  // + 1; at 2147483647 the index wraps to 0 with 5/kZIVBundleIndexOverflowBundle.
  void incrementLastBundleIndex();

 private:
  ZIVAppMetadata(int32_t index, double start, double end)
      : lastBundleIndex_(index), lastBundleStartTimestamp_(start), lastBundleEndTimestamp_(end) {}

  int32_t lastBundleIndex_;
  double lastBundleStartTimestamp_;
  double lastBundleEndTimestamp_;
};

}  // namespace analytics
