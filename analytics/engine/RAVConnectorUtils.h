#pragma once

#include <set>
#include <string>
#include <string_view>

#include "analytics/store/ZIVValue.h"

namespace analytics {

// What a sibling library may write through the interop connector and what it may hear:
// fixed tables and pure checks.
class RAVConnectorUtils {
 public:
  RAVConnectorUtils() = delete;

  static const std::set<std::string, std::less<>>& blacklistedOrigins();          // "auto", "app", "am"
  static const std::set<std::string, std::less<>>& allowedListenerOrigins();      // "fiam", "crash", "clx"
  static const std::set<std::string, std::less<>>& blacklistedEventNames();       // "_e", "_f", "_iap", "_s", "_au"
  static const std::set<std::string, std::less<>>& blacklistedParameters();       // "_r", "_dbg"
  static const std::set<std::string, std::less<>>& blacklistedUserProperties();   // "_fot", "_ln", "_id", ...
  static const std::set<std::string, std::less<>>& hiddenEventNames();            // "_xa", ..., "_exp_expire"

  static bool isOriginAllowed(std::string_view origin);
  // "app", or "app+" followed by anything.
  static bool isAppOrigin(std::string_view origin);
  static bool isListenerOriginAllowed(std::string_view origin);
  static bool isEventNameAllowedForListeners(std::string_view name);
  static bool shouldLogEventWithName(std::string_view name, const ZIVObjectParameters& parameters);
  // "_ln" only from "fcm" and "fiam"; never a blocked name, "_ltv_" with three capital
  // letters, or "_cc" with one digit from 1 to 5.
  static bool isUserPropertyAllowed(std::string_view name, std::string_view origin);
};

}  // namespace analytics
