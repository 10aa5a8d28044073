/*
 * Rebuilds a snapshot from one stored row: decodes the message bytes into a snapshot, then
 * replaces its fresh stamp and unset mark with the row's columns when present, any nonzero mark
 * reading YES.
 */
#include "analytics/experiments/ZEXStoredSnapshot.h"

namespace analytics {

std::optional<ZEXSnapshot> snapshotOfStoredRow(std::span<const uint8_t> blob, std::optional<double> timestamp,
                                               std::optional<int64_t> manuallyActivated) {
  auto message = ZIVPBSnapshot::fromBuffer(blob);
  if (!message) return std::nullopt;
  auto snapshot = ZEXSnapshot::initWithProtobuf(*message);
  if (!snapshot) return std::nullopt;
  if (timestamp) snapshot->setTimestamp(*timestamp);
  if (manuallyActivated) snapshot->setManuallyActivated(*manuallyActivated != 0);
  return snapshot;
}

}  // namespace analytics
