#pragma once

#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace analytics {

// The app's service-info property list, "VorareService-Info.plist": the measurement
// identifiers ("VORARE_APP_ID", "VEDOZ_APP_ID") and the measurement service's address
// ("MEASUREMENT_SERVICE_URL"). Looked up in the main bundle first, then in the library's
// own bundle (foundation::Bundle::library()). Read from disk at each call; nothing is
// logged (callers report a missing file).
class ZIVInfoPlistFileUtil {
 public:
  static constexpr const char* kResourceName = "VorareService-Info";
  static constexpr const char* kResourceType = "plist";

  ZIVInfoPlistFileUtil() = delete;

  // The first path found, or nothing.
  static std::optional<std::string> vorareServiceInfoPlistPath();
  // The file's top-level dictionary; nothing when there is no file or it is not a
  // property list with a dictionary at its top.
  [[nodiscard]] static std::optional<foundation::PlistValue::Dictionary> dictionaryFromVorareServiceInfoPlist();
};

}  // namespace analytics
