#pragma once

#include <cstdint>

#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/engine/ZIVEngineLog.h"
#include "analytics/store/ZIVDailyCounts.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVRawEventData.h"
#include "analytics/store/ZIVSqliteStore.h"

namespace analytics {

// The per-day limits the server sets (all events, public events, error events,
// conversions, real-time events) and the marks they decide. The caller reads the day's
// counts from the database, these calls change them in memory, and the caller writes them
// back in the same transaction. An increment on another day than the counts' restarts
// them first.
//
// Over-limit lines are logged only when the excess (count - limit before this event is
// counted) is a multiple of 1000: the first refusal and every thousandth after it.
//
// Value class over the configuration in force and today's day number; worker queue only.
class ZIVDailyLimits {
 public:
  // `today`: floor((now - midnightOffset) / 86400) (ZIVDatabase::currentDay).
  ZIVDailyLimits(ZIVRemoteConfig& config, int32_t today) : config_(config), today_(today) {}

  // Admission of an event being written. Refused (NO): over the all-events limit
  // (1/kZIVDataLossTooMany; counted, as an error event when it is one), over the error-events limit
  // (1/kZIVTooManyErrorEvents; only the error count rises) or, for a public event, over the public-events
  // limit (1/kZIVDataLossTooManyPublic and the error event 16; only the public count rises). Accepted events
  // are counted: "_err" as an error event, any other by its effective count (1 + the
  // elements of its array parameters). The error event 16 waits for the commit of
  // `transaction`'s open transaction when one is given (it is logged at once otherwise).
  [[nodiscard]] bool shouldProcessEvent(ZIVEvent& event, ZIVDailyCounts& counts, bool isPublicEvent,
                                        ZIVSqliteStore* transaction = nullptr);
  // The real-time flag to store with the raw event: a conversion (its own mark or the
  // configuration's custom conversion) under the real-time limit, or one not subject to
  // it, or an event whose real-time mark survives. An eligible event marked real-time
  // loses the mark at the limit (4/kZIVTooManyRealTime); in debug mode every event is marked real-time
  // and debug (7/kZIVDebugModeEnabledMarking). The real-time count is not raised here.
  [[nodiscard]] bool isRealtimeEvent(ZIVEvent& event, const ZIVDailyCounts& counts);
  // In debug mode: marks the event real-time and debug (7/kZIVDebugModeEnabledMarking).
  void maybeAddDebugAndRealtimeParameters(ZIVEvent& event);

  // --- At bundling; each answers whether the counts changed.
  // A custom conversion is marked; a public conversion under the conversion limit raises
  // only the conversion count, one over it loses its mark (3/kZIVTooManyConversionEvents).
  [[nodiscard]] bool checkConversion(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts);
  // A real-time event or conversion: one not subject to the limit is marked real-time
  // (7/kZIVEventNotSubjectReal); an eligible one under the limit is marked and counted (7/kZIVEventUnderRealTime); one over it
  // loses the mark (4/kZIVNumberRealTimeEvents).
  [[nodiscard]] bool checkRealtime(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts);

  // floor((now - midnightOffset) / 86400), within the int32 range.
  static int32_t dayNumber(double now, double midnightOffset);

 private:
  // Counts of an earlier day are yesterday's: today starts from 0, also at bundling.
  void startToday(ZIVDailyCounts& counts) const;
  // Counts a refused or accepted event by its kind.
  void count(const ZIVEvent& event, ZIVDailyCounts& counts, bool isPublicEvent) const;

  ZIVRemoteConfig& config_;
  const int32_t today_;
};

// NO in debug mode and for "_iap", "_f" and "_fx", which are always real-time and never
// counted against the real-time limit; YES otherwise.
bool isEligibleForRealtimeOrConversion(const ZIVEvent& event);

}  // namespace analytics
