#pragma once

#include <optional>
#include <string>

namespace uikit {

// The activity type of a web page the user continues in the app (a universal link).
inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// A user activity handed to the app to continue: its type and, for web browsing, the
// page's address.
struct NSUserActivity {
  std::string activityType;
  std::optional<std::string> webpageURL;
};

}  // namespace uikit
