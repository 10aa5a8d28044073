#include "analytics/engine/ZIVDeepLinkStore.h"

#include <cmath>

#include "platform/foundation/Clock.h"

namespace analytics {

namespace {
constexpr int64_t kDeepLinkHourMillis = 3'600'000;

}  // namespace

void storeDeepLink(ZIVUserDefaults& defaults, const std::string& url) {
  (void)defaults.setObject(foundation::PlistValue(url), kZIVDeepLinkKey);
  (void)defaults.setObject(foundation::PlistValue(foundation::Clock::secondsSince1970()), kZIVDeepLinkTimestampKey);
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

int64_t previousHourStartMillis(int64_t milliseconds) { return (milliseconds / kDeepLinkHourMillis) * kDeepLinkHourMillis - kDeepLinkHourMillis; }

}  // namespace analytics
