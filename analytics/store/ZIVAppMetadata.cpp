/*
 * Creates and advances the upload bundle bookkeeping. A negative starting index is refused with a
 * log, and the index wraps instead of overflowing.
 */
#include "analytics/store/ZIVAppMetadata.h"

#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVStoreLog.h"

namespace analytics {

std::optional<ZIVAppMetadata> ZIVAppMetadata::initWithLastBundleIndex(int32_t lastBundleIndex,
                                                                      double lastBundleStartTimestamp,
                                                                      double lastBundleEndTimestamp) {
  if (lastBundleIndex < 0) {
    zivLog(kZIVFailedCreateAppMetadata);
    return std::nullopt;
  }
  return ZIVAppMetadata(lastBundleIndex, lastBundleStartTimestamp, lastBundleEndTimestamp);
}

void ZIVAppMetadata::incrementLastBundleIndex() {
  // Incrementing a signed int32 past its maximum is undefined, so at INT32_MAX the index is set to
  // 0 and the wrap is logged.
  if (lastBundleIndex_ == std::numeric_limits<int32_t>::max()) {
    lastBundleIndex_ = 0;
    zivLog(kZIVBundleIndexOverflowBundle);
    return;
  }
  ++lastBundleIndex_;
}

}  // namespace analytics
