/*
 * Builds a ZIVRawEventData only from a non-null event and a non-negative row ID. Otherwise it logs
 * the failure and answers nothing; the fingerprint is kept as given.
 */
#include "analytics/store/ZIVRawEventData.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVStoreLog.h"

namespace analytics {

std::optional<ZIVRawEventData> ZIVRawEventData::initWithRawEvent(std::shared_ptr<ZIVEvent> rawEvent, int64_t rowID,
                                                                 int64_t metadataFingerprint) {
  if (!rawEvent) {
    zivLog(kZIVFailedCreateRawEvent);
    return std::nullopt;
  }
  if (rowID < 0) {
    zivLog(kZIVFailedCreateRawEventData, {rowID});
    return std::nullopt;
  }
  return ZIVRawEventData(std::move(rawEvent), rowID, metadataFingerprint);
}

}  // namespace analytics
