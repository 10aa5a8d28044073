/*
 * Answers the upload schedule from facts read beforehand from the database: whether anything waits
 * to be sent, and when the next upload is due. Each fact is an optional with an error beside it.
 * An absent value is logged and counts as nothing to upload, no time, or no real-time data. The
 * due time starts from the last success or the newest data, then climbs a doubling retry ladder
 * past the last failure. In debug mode it is capped.
 */
#include "analytics/engine/ZIVUploadSchedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "platform/base/Clock.h"

namespace analytics {

bool zivHasDataToUpload(const ZIVUploadScheduleFacts& facts) {
  // The queue is checked first. Raw events are consulted only when the queue is known to be empty.
  if (!facts.queueEmpty) {
    monitor().logWithLevel(kZIVFailedCheckIfQueue, facts.queueEmptyError);
    return false;
  }
  if (!*facts.queueEmpty) return true;
  if (!facts.rawEventsEmpty) {
    monitor().logWithLevel(kZIVFailedCheckIfRaw, facts.rawEventsEmptyError);
    return false;
  }
  return !*facts.rawEventsEmpty;
}

double zivNextUploadingTime(const ZIVUploadScheduleFacts& facts, ZIVRemoteConfig& config,
                            ZIVPersistedConfig& persisted) {
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  // Only an error with a domain is logged; an absent time without one stays silent and counts as
  // 0.
  if (!facts.latestRawEventTime && !facts.latestRawEventTimeError.domain.empty()) {
    monitor().logWithLevel(kZIVFailedQueryLatestRaw, facts.latestRawEventTimeError);
  }
  if (!facts.latestBundleTime && !facts.latestBundleTimeError.domain.empty()) {
    monitor().logWithLevel(kZIVFailedQueryLatestBundle, facts.latestBundleTimeError);
  }
  const double latest = std::max(facts.latestRawEventTime.value_or(0), facts.latestBundleTime.value_or(0));
  if (std::fabs(latest) < kEpsilon) return 0;

  const bool debug = monitor().isDebugModeEnabled();
  // Debug mode counts as real time and skips both real-time queries and their logs.
  bool realtime = debug;
  if (!realtime) {
    if (!facts.realtimeBundles) {
      monitor().logWithLevel(kZIVFailedQueryRealTime, facts.realtimeBundlesError);
    }
    realtime = facts.realtimeBundles.value_or(false);
  }
  if (!realtime) {
    if (!facts.realtimeRawEvents) {
      monitor().logWithLevel(kZIVFailedQueryRealTimeRaw, facts.realtimeRawEventsError);
    }
    realtime = facts.realtimeRawEvents.value_or(false);
  }
  const double interval = realtime ? config.uploadingRealTimeInterval() : config.uploadingInterval();
  const double current = foundation::Clock::secondsSince1970();
  // Folds the newest time so it is never after now. Example: current 1000 with latest 1010 or 990
  // gives 990 either way.
  const double dataTime = current - std::fabs(latest - current);
  const double lastSuccess = persisted.lastSuccessfulUploadTimestamp();
  double next = std::fabs(current - lastSuccess) < interval ? lastSuccess + interval
                                                             : dataTime + config.uploadingInitialDelayInterval();
  const double lastFailed = persisted.lastFailedUploadTimestamp();
  // Example: next 1000, retry interval 10, three retries, last failure 1025. The ladder gives
  // 1010, then 1030 > 1025, so 1030. If every rung stays at or below the failure, 0 (no upload) is
  // returned.
  if (lastFailed >= dataTime) {
    const int32_t retries = config.uploadingRetryCount();
    const double retryInterval = config.uploadingRetryInterval();
    for (int32_t k = 0; k < retries; ++k) {
      next += retryInterval * std::pow(2.0, k);
      if (next > lastFailed) return next;
    }
    return 0;
  }
  // The debug cap applies only when no retry ladder ran.
  if (debug) next = std::min(next, dataTime + config.uploadingDebugModeInterval());
  return next;
}

}  // namespace analytics
