#pragma once

namespace hostframework {

// The host framework's version as the libraries it runs report it.
inline const char* RAVRavozaraVersion() { return "7.3.0"; }

// The logging service name of the analytics library's console lines.
inline constexpr const char* kRAVLoggerAnalytics = "[Ravozara/Analytics]";

}  // namespace hostframework
