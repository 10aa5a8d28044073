#pragma once

#include <cstdint>

namespace analytics {

// The counts of one day that enforce the daily limits (day columns of app_metadata).
// Every increment names the current day; another day than the stored one first restarts
// all six counters on that day. Counts stop at 2147483647 instead of wrapping: a count
// that large exceeds every daily limit, and wrapping to 0 would reopen them. Value class;
// not thread-safe.
class ZIVDailyCounts {
 public:
  static ZIVDailyCounts initWithDay(int32_t day, int32_t conversionsCount, int32_t allEventsCount,
                                    int32_t publicEventsCount, int32_t errorEventsCount, int32_t realtimeCount) {
    return ZIVDailyCounts(day, conversionsCount, allEventsCount, publicEventsCount, errorEventsCount,
                          realtimeCount);
  }

  int32_t day() const { return day_; }
  int32_t conversionsCount() const { return conversionsCount_; }
  int32_t allEventsCount() const { return allEventsCount_; }
  int32_t publicEventsCount() const { return publicEventsCount_; }
  int32_t errorEventsCount() const { return errorEventsCount_; }
  int32_t realtimeCount() const { return realtimeCount_; }

  // Conversions + 1 for a conversion (whatever the count); all + count; public + count
  // for a public event.
  void incrementCountsForCurrentDay(int32_t day, bool isPublicEvent, bool isConversion,
                                    int32_t byEffectiveEventCount);
  void incrementCountsForCurrentDay(int32_t day, bool isPublicEvent, bool isConversion);
  // Errors + 1 and all + 1.
  void incrementErrorEventsCountForCurrentDay(int32_t day);
  void incrementRealtimeCountsForCurrentDay(int32_t day);
  // Sets the day and restarts every counter.
  void resetWithNewDay(int32_t day);
  // All - 1, never below 0.
  void decrementAllEventsCount();

  bool operator==(const ZIVDailyCounts&) const = default;

 private:
  void moveToDay(int32_t day);
  ZIVDailyCounts(int32_t day, int32_t conversions, int32_t all, int32_t publicEvents, int32_t errors,
                 int32_t realtime)
      : day_(day),
        conversionsCount_(conversions),
        allEventsCount_(all),
        publicEventsCount_(publicEvents),
        errorEventsCount_(errors),
        realtimeCount_(realtime) {}

  int32_t day_;
  int32_t conversionsCount_;
  int32_t allEventsCount_;
  int32_t publicEventsCount_;
  int32_t errorEventsCount_;
  int32_t realtimeCount_;
};

}  // namespace analytics
