/*
 * Keeps a campaign link in user defaults next to the time it was stored, and clears it once that
 * time lies too far from now. It also holds one process-wide campaign handler behind a mutex.
 * storeDeepLink writes the link and then its time, and the expiry check reads only the time.
 */
#include "analytics/engine/ZIVStoredDeepLink.h"

#include <cmath>
#include <mutex>

#include "platform/foundation/Clock.h"

namespace analytics {

namespace {
constexpr int64_t kHourMillis = 3'600'000;

double now() { return foundation::Clock::current()->now().timeIntervalSince1970(); }

// Function-local statics are built on first use, so callers never see them uninitialised whatever
// the order of static initialisation.
std::mutex& handlerMutex() {
  static std::mutex mutex;
  return mutex;
}
ZIVStoredCampaignHandler& installedHandler() {
  static ZIVStoredCampaignHandler handler;
  return handler;
}
}  // namespace

void storeDeepLink(ZIVUserDefaults& defaults, const std::string& url) {
  (void)defaults.setObject(foundation::PlistValue(url), kZIVDeepLinkKey);
  (void)defaults.setObject(foundation::PlistValue(now()), kZIVDeepLinkTimestampKey);
}

void clearDeepLink(ZIVUserDefaults& defaults) {
  defaults.removeObjectForKey(kZIVDeepLinkKey);
  defaults.removeObjectForKey(kZIVDeepLinkTimestampKey);
}

bool isDeepLinkExpired(ZIVUserDefaults& defaults, double interval) {
  // With no stored time the link never counts as expired, so clearExpiredDeepLink leaves it alone.
  if (!defaults.objectForKey(kZIVDeepLinkTimestampKey)) return false;
  // The absolute difference also ages out a time lying ahead of now. Example: stored 1000,
  // interval 60; at now 1061 the gap is 61 > 60, so it is expired.
  return std::fabs(now() - defaults.doubleForKey(kZIVDeepLinkTimestampKey)) > interval;
}

bool clearExpiredDeepLink(ZIVRemoteConfig& config) {
  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  if (!isDeepLinkExpired(defaults, config.attributionCacheTTLInterval())) return false;
  clearDeepLink(defaults);
  return true;
}

// Example: 7,250,000 / 3,600,000 = 2 → 7,200,000 − 3,600,000 = 3,600,000. For −1 the division
// gives 0, so the answer is −3,600,000.
int64_t previousHourStartMillis(int64_t milliseconds) { return (milliseconds / kHourMillis) * kHourMillis - kHourMillis; }

void setStoredCampaignHandler(ZIVStoredCampaignHandler handler) {
  std::lock_guard lock(handlerMutex());
  installedHandler() = std::move(handler);
}

ZIVStoredCampaignHandler storedCampaignHandler() {
  std::lock_guard lock(handlerMutex());
  // Returns a copy made under the lock, so the caller can run it without holding the mutex.
  return installedHandler();
}

}  // namespace analytics
