#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analytics/experiments/ZEXSnapshot.h"
#include "analytics/proto/ExperimentMessages.h"
#include "platform/base/Error.h"

// The reading of the service's answer to an experiments request, free of any state so
// that the fuzz target links it alone.
namespace analytics {

// The domain of the per-library errors the service answers.
inline constexpr const char* kZEXExperimentErrorDomain = "com.vorare.zoz.measurement.experiment.ErrorDomain";

// The answer's snapshots: its top-level `snapshots`, or when it has none, the snapshot of
// every per-library answer that carries one, named after that answer's non-empty
// sdk_name. A message that makes no snapshot logs (2, kZEXCannotCreateSnapshotProto) and is left out. Nothing
// after (2, kZEXCannotCreateExperimentSnapshots) for no response.
std::optional<std::vector<ZEXSnapshot>> experimentSnapshotsFromExperimentResponse(const ZIVPBExperimentResponse* response);

// The per-library errors by library name: for every per-library answer with a non-zero
// error code and a name, an error of kZEXExperimentErrorDomain without details whose code
// is -2, -3, -4 for the service's 1, 2, 3 and -1 for any other (a later one of a name
// replaces an earlier one). Nothing for no response.
std::optional<std::map<std::string, foundation::Error>> errorsFromExperimentResponse(
    const ZIVPBExperimentResponse* response);

// The snapshots of an encoded answer; nothing after (2, kZEXCannotCreateExperimentSnapshotsEmpty) for no bytes, and for
// bytes that do not decode.
std::optional<std::vector<ZEXSnapshot>> experimentSnapshotsFromData(std::span<const uint8_t> data);

}  // namespace analytics
