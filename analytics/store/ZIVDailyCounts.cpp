/*
 * Keeps one day's limit counters. Each increment first calls moveToDay, which restarts every count
 * when the given day differs from the stored one, then adds through the saturating add helper.
 */
#include "analytics/store/ZIVDailyCounts.h"

#include <algorithm>
#include <limits>

namespace analytics {
namespace {

// `count` + `amount`, kept within the int32 range.
void add(int32_t& count, int64_t amount) {
  // Summing in int64 cannot overflow before the clamp, so 2147483647 + 1 gives 2147483648, which
  // is clamped back to 2147483647.
  int64_t sum = static_cast<int64_t>(count) + amount;
  count = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

}  // namespace

void ZIVDailyCounts::resetWithNewDay(int32_t day) { *this = ZIVDailyCounts(day, 0, 0, 0, 0, 0); }

void ZIVDailyCounts::moveToDay(int32_t day) {
  // Any different day resets the counts, an earlier day included; the same day keeps them.
  if (day != day_) resetWithNewDay(day);
}

void ZIVDailyCounts::incrementCountsForCurrentDay(int32_t day, bool isPublicEvent, bool isConversion,
                                                  int32_t byEffectiveEventCount) {
  moveToDay(day);
  if (isConversion) add(conversionsCount_, 1);
  // The effective count is added as given, so zero leaves the count unchanged and a negative count
  // lowers it.
  add(allEventsCount_, byEffectiveEventCount);
  if (isPublicEvent) add(publicEventsCount_, byEffectiveEventCount);
}

void ZIVDailyCounts::incrementCountsForCurrentDay(int32_t day, bool isPublicEvent, bool isConversion) {
  incrementCountsForCurrentDay(day, isPublicEvent, isConversion, 1);
}

void ZIVDailyCounts::incrementErrorEventsCountForCurrentDay(int32_t day) {
  moveToDay(day);
  add(allEventsCount_, 1);
  add(errorEventsCount_, 1);
}

void ZIVDailyCounts::incrementRealtimeCountsForCurrentDay(int32_t day) {
  moveToDay(day);
  add(realtimeCount_, 1);
}

void ZIVDailyCounts::decrementAllEventsCount() {
  if (allEventsCount_ > 0) --allEventsCount_;
}

}  // namespace analytics
