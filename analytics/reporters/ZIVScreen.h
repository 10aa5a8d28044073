#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/store/ZIVValue.h"

namespace analytics {

// A screen the user saw: its name and class (either may be missing) and the instance ID
// that tells two showings apart.
struct ZIVScreen {
  std::optional<std::string> name;
  std::optional<std::string> screenClass;
  int64_t instanceID = 0;

  // "_sn", "_sc" and "_si" of this screen; a missing or empty name or class is left out.
  ZIVObjectParameters currentScreenParameters() const;
};

}  // namespace analytics
