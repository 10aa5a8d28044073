/*
 * Keeps a launch campaign link and the time it was saved in user defaults, tests the saved time
 * against an age limit, and computes hour boundaries in milliseconds. storeDeepLink writes both
 * keys in one setObjects call. clearExpiredDeepLink reads the standard defaults through
 * isDeepLinkExpired and, when that answers yes, removes both keys through clearDeepLink.
 */
#include "analytics/engine/ZIVDeepLinkStore.h"

#include <cmath>

#include "platform/base/Clock.h"

namespace analytics {

namespace {
constexpr int64_t kDeepLinkHourMillis = 3'600'000;

}  // namespace

void storeDeepLink(ZIVUserDefaults& defaults, const std::string& url) {
  // One change: a link seen or saved without its time would never expire.
  (void)defaults.setObjects({{kZIVDeepLinkKey, foundation::PlistValue(url)},
                             {kZIVDeepLinkTimestampKey, foundation::PlistValue(foundation::Clock::secondsSince1970())}});
}

void clearDeepLink(ZIVUserDefaults& defaults) {
  defaults.removeObjectForKey(kZIVDeepLinkKey);
  defaults.removeObjectForKey(kZIVDeepLinkTimestampKey);
}

bool isDeepLinkExpired(ZIVUserDefaults& defaults, double interval) {
  if (!defaults.objectForKey(kZIVDeepLinkTimestampKey)) return false;
  return std::fabs(foundation::Clock::secondsSince1970() - defaults.doubleForKey(kZIVDeepLinkTimestampKey)) > interval;
}

bool clearExpiredDeepLink(ZIVRemoteConfig& config) {
  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  if (!isDeepLinkExpired(defaults, config.attributionCacheTTLInterval())) return false;
  clearDeepLink(defaults);
  return true;
}

// Example: 7,200,005 truncates to 7,200,000, and subtracting one hour gives 3,600,000.
int64_t previousHourStartMillis(int64_t milliseconds) { return (milliseconds / kDeepLinkHourMillis) * kDeepLinkHourMillis - kDeepLinkHourMillis; }

}  // namespace analytics
