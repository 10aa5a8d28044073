#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analytics/experiments/ZEXSnapshot.h"

namespace analytics {

// The snapshot of one stored row: the encoded Snapshot message of its snapshotProto
// column, stamped with its timestamp column and marked from its manually_activated column
// (NULL reads NO). Nothing when the bytes do not decode or name no library. Free of the
// database, so the fuzz target links it alone.
std::optional<ZEXSnapshot> snapshotOfStoredRow(std::span<const uint8_t> blob, std::optional<double> timestamp,
                                               std::optional<int64_t> manuallyActivated);

}  // namespace analytics
