#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/config/ZIVUserDefaults.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// A campaign link the app was opened with before the engine could take it is kept in the
// standard user defaults until the engine's start reports it.
inline constexpr const char* kZIVDeepLinkKey = "/vorare/measurement/deep_link";
inline constexpr const char* kZIVDeepLinkTimestampKey = "/vorare/measurement/deep_link_timestamp_seconds";

// Stores the link with the time now (seconds since 1970).
void storeDeepLink(ZIVUserDefaults& defaults, const std::string& url);
// Removes the link and its time.
void clearDeepLink(ZIVUserDefaults& defaults);
// Whether a stored time exists and lies more than `interval` seconds from now (either way).
bool isDeepLinkExpired(ZIVUserDefaults& defaults, double interval);
// Clears the standard defaults' link once it is older than the configuration's
// attribution time to live; answers whether it did.
bool clearExpiredDeepLink(ZIVRemoteConfig& config);
// The start of the hour before the one holding `milliseconds` (truncating toward zero).
int64_t previousHourStartMillis(int64_t milliseconds);

// Who turns a stored link into a campaign event, on the worker queue: the link's URL, the
// click time in milliseconds (if any), the event time in seconds and extra parameters.
// None is installed until campaign links are reported; the stored link then stays.
using ZIVStoredCampaignHandler =
    std::function<void(const std::string& url, std::optional<int64_t> clickTimestampMillis, double eventTimestamp,
                       const ZIVObjectParameters& extraParameters)>;
void setStoredCampaignHandler(ZIVStoredCampaignHandler handler);
ZIVStoredCampaignHandler storedCampaignHandler();

}  // namespace analytics
