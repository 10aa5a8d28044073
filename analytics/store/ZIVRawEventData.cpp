#include "analytics/store/ZIVRawEventData.h"

#include "analytics/store/ZIVStoreLog.h"

namespace analytics {

std::optional<ZIVRawEventData> ZIVRawEventData::initWithRawEvent(std::shared_ptr<ZIVEvent> rawEvent, int64_t rowID,
                                                                 int64_t metadataFingerprint) {
  if (!rawEvent) {
    zivLog(4, 28000, "Failed to create raw event data. Received invalid raw event.");
    return std::nullopt;
  }
  if (rowID < 0) {
    zivLog(4, 28001, "Failed to create raw event data. Received invalid row ID. Row ID", {rowID});
    return std::nullopt;
  }
  return ZIVRawEventData(std::move(rawEvent), rowID, metadataFingerprint);
}

}  // namespace analytics
