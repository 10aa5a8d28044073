#pragma once

#include <cstdint>
#include <string>

#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/config/ZIVUserDefaults.h"

namespace analytics {

// A campaign link the app was launched with is kept in the standard user defaults until the
// engine's start reports it (the engine may not exist yet when the launch happens). The
// defaults are safe to use from any thread, so are these functions.
inline constexpr const char* kZIVDeepLinkKey = "/vorare/measurement/deep_link";
inline constexpr const char* kZIVDeepLinkTimestampKey = "/vorare/measurement/deep_link_timestamp_seconds";

// Stores the link's text with the time now (seconds since 1970, from foundation::Clock).
void storeDeepLink(ZIVUserDefaults& defaults, const std::string& url);
// Removes the link and its time.
void clearDeepLink(ZIVUserDefaults& defaults);
// YES when a stored time exists and lies more than `interval` seconds from now, either way;
// NO without a stored time.
bool isDeepLinkExpired(ZIVUserDefaults& defaults, double interval);
// Clears the standard defaults' link once it is older than the configuration's attribution
// time to live; answers whether it did.
bool clearExpiredDeepLink(ZIVRemoteConfig& config);
// The start of the hour before the one holding `milliseconds` (division truncating toward
// zero, so any time in the first hour after 1970 gives -3,600,000).
int64_t previousHourStartMillis(int64_t milliseconds);

}  // namespace analytics
