/*
 * Applies the day's limits to events, both when they are written and when they are bundled.
 * shouldProcessEvent first moves the counts to today, then checks the all-events, error-events and
 * public-events limits in that order, and each refusal changes different counters.
 * isRealtimeEvent, checkConversion and checkRealtime decide the real-time and conversion marks
 * against their own limits. isLoggedExcess thins the over-limit log lines, and debug mode marks
 * every event real-time and makes none eligible for the limits.
 */
#include "analytics/engine/ZIVDailyLimits.h"

#include <cmath>
#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVParameterCleaner.h"

namespace analytics {
namespace {

bool isDebugMode() { return ZIVMonitor::shared()->isDebugModeEnabled(); }

// The first refusal over a limit and every thousandth after it are logged.
bool isLoggedExcess(int32_t count, int32_t limit) {
  // Widened to 64 bits so the subtraction cannot overflow. With limit 500, counts 500, 1500 and
  // 2500 log, while 501 does not.
  return (static_cast<int64_t>(count) - static_cast<int64_t>(limit)) % 1000 == 0;
}

int32_t effectiveEventCount(const ZIVEvent& event) {
  // An event whose array parameters hold 7 elements counts 8. The result is clamped to the int32
  // maximum.
  int64_t count = 1 + static_cast<int64_t>(arrayParameterElementCount(*event.parameters()));
  return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

// The name and parameters of an event, for the level-7 lines about marks.
void logMark(const ZIVLogCode& code, const ZIVEvent& event) {
  zivLogDetailed(code, [&] {
    return std::vector<ZIVLogContext>{displayEventName(event.name()), describeParameters(*event.parameters())};
  });
}

}  // namespace

int32_t ZIVDailyLimits::dayNumber(double now, double midnightOffset) {
  // With now 90000 and offset 3600, the day is floor(86400 / 86400) = 1. With now 0 and offset
  // 3600, it is floor(-0.04) = -1.
  double day = std::floor((now - midnightOffset) / 86400.0);
  // The negated comparison also sends NaN to the int32 minimum.
  if (!(day > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (day > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(day);
}

void ZIVDailyLimits::count(const ZIVEvent& event, ZIVDailyCounts& counts, bool isPublicEvent) const {
  if (isErrorEvent(event)) {
    counts.incrementErrorEventsCountForCurrentDay(today_);
  } else {
    counts.incrementCountsForCurrentDay(today_, isPublicEvent, false, effectiveEventCount(event));
  }
}

void ZIVDailyLimits::startToday(ZIVDailyCounts& counts) const {
  if (counts.day() != today_) counts.resetWithNewDay(today_);
}

bool ZIVDailyLimits::shouldProcessEvent(ZIVEvent& event, ZIVDailyCounts& counts, bool isPublicEvent,
                                        ZIVSqliteStore* transaction) {
  startToday(counts);

  const int32_t maxEvents = config_.maxEventsPerDay();
  if (counts.allEventsCount() >= maxEvents) {
    if (isLoggedExcess(counts.allEventsCount(), maxEvents)) {
      monitor().logWithLevel(kZIVDataLossTooMany, displayEventName(event.name()), maxEvents);
    }
    // A refused event is still counted, so the count keeps rising past the limit and the
    // thousandth-refusal logging can fire.
    count(event, counts, isPublicEvent);
    return false;
  }

  if (isErrorEvent(event)) {
    const int32_t maxErrors = config_.maxErrorEventsPerDay();
    if (counts.errorEventsCount() >= maxErrors) {
      if (isLoggedExcess(counts.errorEventsCount(), maxErrors)) {
        auto code = event.parameters()->find(kErrorCodeParameter);
        ZIVLogContext errorCode;
        if (code != event.parameters()->end() && code->second) errorCode = code->second->description();
        monitor().logWithLevel(kZIVTooManyErrorEvents, errorCode, maxErrors);
      }
      // The error count keeps rising on refusals, which drives the thousandth-refusal logging for
      // error events.
      counts.incrementErrorEventsCountForCurrentDay(today_);
      counts.decrementAllEventsCount();
      return false;
    }
  }

  if (isPublicEvent) {
    const int32_t maxPublic = config_.maxPublicEventsPerDay();
    if (counts.publicEventsCount() >= maxPublic) {
      if (isLoggedExcess(counts.publicEventsCount(), maxPublic)) {
        monitor().logWithLevel(kZIVDataLossTooManyPublic, displayEventName(event.name()), maxPublic);
      }
      // Every refusal is reported to the service; its own daily limit bounds the reports.
      if (transaction) {
        // Deferred so that a write rolled back after this call reports nothing.
        transaction->runAfterCommit([] { logErrorEvent(kZIVPublicEventLimitReached); });
      } else {
        logErrorEvent(kZIVPublicEventLimitReached);
      }
      count(event, counts, isPublicEvent);
      counts.decrementAllEventsCount();
      return false;
    }
  }

  count(event, counts, isPublicEvent);
  return true;
}

void ZIVDailyLimits::maybeAddDebugAndRealtimeParameters(ZIVEvent& event) {
  if (!isDebugMode()) return;
  event.setRealtime(true);
  event.setDebug(true);
  logMark(kZIVDebugModeEnabledMarking, event);
}

bool ZIVDailyLimits::isRealtimeEvent(ZIVEvent& event, const ZIVDailyCounts& counts) {
  const bool conversion = event.isConversion() || config_.isEventCustomConversion(event.name());
  const bool eligible = isEligibleForRealtimeOrConversion(event);
  const int32_t limit = config_.maxRealtimeEventCountPerDay();
  const bool underLimit = counts.realtimeCount() < limit;
  // A conversion becomes real-time when it is under the limit, or when it is ineligible (debug
  // mode, "_iap", "_f", "_fx") at any count. An eligible conversion at the limit does not.
  const bool realtime = conversion && (underLimit || !eligible);
  // Only an eligible event loses its mark; an ineligible one keeps it whatever the count.
  if (event.isRealtime() && eligible && !underLimit) {
    event.setRealtime(false);
    if (isLoggedExcess(counts.realtimeCount(), limit)) {
      logMark(kZIVTooManyRealTime, event);
    }
  }
  // In debug mode this sets the real-time mark, so the answer is always YES.
  maybeAddDebugAndRealtimeParameters(event);
  return realtime || event.isRealtime();
}

bool ZIVDailyLimits::checkConversion(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts) {
  ZIVEvent& event = *rawEvent.rawEvent();
  // Marked before the check, so a custom conversion is limited like any other.
  if (config_.isEventCustomConversion(event.name())) event.setConversion(true);
  // Stored events do not keep their public flag: the name tells.
  if (!isPublicName(event.name()) || !event.isConversion()) return false;
  startToday(counts);
  const int32_t limit = config_.maxConversionsPerDay();
  if (counts.conversionsCount() >= limit) {
    // Unmarked at the limit, so the event no longer counts as a conversion downstream.
    event.setConversion(false);
    if (isLoggedExcess(counts.conversionsCount(), limit)) {
      monitor().logWithLevel(kZIVTooManyConversionEvents, displayEventName(event.name()), limit);
    }
    return false;
  }
  counts.incrementCountsForCurrentDay(today_, false, true);
  counts.decrementAllEventsCount();
  return true;
}

bool ZIVDailyLimits::checkRealtime(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts) {
  ZIVEvent& event = *rawEvent.rawEvent();
  // With neither mark there is nothing to decide, and the counts stay unchanged.
  if (!event.isRealtime() && !event.isConversion()) return false;
  if (!isEligibleForRealtimeOrConversion(event)) {
    event.setRealtime(true);
    logMark(kZIVEventNotSubjectReal, event);
    // Marked without counting, and NO because the counts did not change.
    return false;
  }
  startToday(counts);
  const int32_t limit = config_.maxRealtimeEventCountPerDay();
  // With limit 10 and count 9, the event is counted (10) and marked. The next event finds 10,
  // which is not below 10, so it loses its mark and logs (excess 0).
  if (counts.realtimeCount() < limit) {
    counts.incrementRealtimeCountsForCurrentDay(today_);
    event.setRealtime(true);
    logMark(kZIVEventUnderRealTime, event);
    return true;
  }
  event.setRealtime(false);
  if (isLoggedExcess(counts.realtimeCount(), limit)) {
    logMark(kZIVNumberRealTimeEvents, event);
  }
  return false;
}

bool isEligibleForRealtimeOrConversion(const ZIVEvent& event) {
  // Debug mode makes every event ineligible, so no limit ever removes a mark in debug mode.
  if (isDebugMode()) return false;
  const auto& name = event.name();
  return name != "_iap" && name != "_f" && name != "_fx";
}

}  // namespace analytics
