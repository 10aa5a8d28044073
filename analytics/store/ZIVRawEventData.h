#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "analytics/store/ZIVEvent.h"

namespace analytics {

// A stored raw event with its row identifier and the key of its metadata row (a row of
// table raw_events). Value class; the event is shared.
class ZIVRawEventData {
 public:
  // Nothing for a null event (4/kZIVFailedCreateRawEvent) or a negative row ID (4/kZIVFailedCreateRawEventData); row 0 is valid.
  [[nodiscard]]
  static std::optional<ZIVRawEventData> initWithRawEvent(std::shared_ptr<ZIVEvent> rawEvent, int64_t rowID,
                                                         int64_t metadataFingerprint);

  const std::shared_ptr<ZIVEvent>& rawEvent() const { return rawEvent_; }
  int64_t rowID() const { return rowID_; }
  int64_t metadataFingerprint() const { return metadataFingerprint_; }

 private:
  ZIVRawEventData(std::shared_ptr<ZIVEvent> event, int64_t rowID, int64_t fingerprint)
      : rawEvent_(std::move(event)), rowID_(rowID), metadataFingerprint_(fingerprint) {}

  std::shared_ptr<ZIVEvent> rawEvent_;
  int64_t rowID_;
  int64_t metadataFingerprint_;
};

}  // namespace analytics
