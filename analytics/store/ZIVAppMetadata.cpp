#include "analytics/store/ZIVAppMetadata.h"

#include <limits>

#include "analytics/store/ZIVStoreLog.h"

namespace analytics {

std::optional<ZIVAppMetadata> ZIVAppMetadata::initWithLastBundleIndex(int32_t lastBundleIndex,
                                                                      double lastBundleStartTimestamp,
                                                                      double lastBundleEndTimestamp) {
  if (lastBundleIndex < 0) {
    zivLog(2, 4000, "Failed to create app metadata object. Received negative last bundle index.");
    return std::nullopt;
  }
  return ZIVAppMetadata(lastBundleIndex, lastBundleStartTimestamp, lastBundleEndTimestamp);
}

void ZIVAppMetadata::incrementLastBundleIndex() {
  if (lastBundleIndex_ == std::numeric_limits<int32_t>::max()) {
    lastBundleIndex_ = 0;
    zivLog(5, 4001, "Bundle index overflow. Bundle index reset to 0.");
    return;
  }
  ++lastBundleIndex_;
}

}  // namespace analytics
