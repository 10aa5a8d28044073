#pragma once

#include <functional>

namespace analytics {

// Switches off the legacy measurement component "VUREduvareveri" when one is present in
// the process, so that two libraries do not measure the same app. A legacy component
// that is linked in registers its class name and its switch-off function here.
class ZIVBackwardCompatibilityUtil {
 public:
  // Switches the component's shared instance off; false when it has none.
  using Disabler = std::function<bool()>;

  ZIVBackwardCompatibilityUtil() = delete;

  // True when a class "VUREduvareveri" is present, a switch-off function is registered
  // and it switched a shared instance off; false otherwise.
  static bool disableVUREduvareveri();
  // Registers the component's switch-off function; an empty one removes it. Thread-safe.
  static void setVUREduvareveriDisabler(Disabler disabler);
};

}  // namespace analytics
