#pragma once

#include <optional>

#include "platform/coredata/Value.h"
#include "platform/base/Date.h"

namespace tallify {

// A place on Earth where something was recorded, as the expense keeps it: coordinates in
// degrees, altitude in metres, accuracies in metres (negative: unknown) and the moment of
// the fix. A value type.
struct Location {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = -1;
  double verticalAccuracy = -1;
  foundation::Date timestamp;

  // The stored form: a short versioned text record; every double survives exactly.
  coredata::Bytes archived() const;
  // The location of a stored form; nothing for bytes that are not one.
  [[nodiscard]] static std::optional<Location> unarchive(const coredata::Bytes& bytes);

  bool operator==(const Location&) const = default;
};

}  // namespace tallify
