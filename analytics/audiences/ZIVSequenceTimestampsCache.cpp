/*
 * Keeps, per sequence filter ID, the times at which filters answered, and turns them into
 * whole-second lists for messages. Event filters append a time unless it falls in the last entry's
 * whole second, and property filters replace the list with one time. Both output forms walk the
 * ordered map, so entries come out in ascending filter ID, and the message form is built from the
 * plain-value form so the two agree.
 */
#include "analytics/audiences/ZIVSequenceTimestampsCache.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {

int64_t wholeSeconds(double seconds) {
  // NaN is handled first because every comparison with it is false, so it would otherwise reach
  // the cast, which the language leaves undefined for NaN.
  if (std::isnan(seconds)) return 0;
  // 2^63 is exactly representable; every double below it (and at or above -2^63)
  // truncates to a value int64 holds.
  constexpr double kLimit = 9223372036854775808.0;
  // For example, 1e19 lands here and gives INT64_MAX.
  if (seconds >= kLimit) return std::numeric_limits<int64_t>::max();
  if (seconds < -kLimit) return std::numeric_limits<int64_t>::min();
  // Truncation is toward zero: 2.9 gives 2 and -1.5 gives -1.
  return static_cast<int64_t>(seconds);
}

std::optional<ZIVSequenceTimestampsCache> ZIVSequenceTimestampsCache::initWithAudienceID(
    std::optional<int32_t> audienceID) {
  if (!audienceID) return std::nullopt;
  return ZIVSequenceTimestampsCache(*audienceID);
}

std::optional<std::vector<double>> ZIVSequenceTimestampsCache::sequenceTimestampsForFilterID(
    std::optional<int32_t> filterID) const {
  if (!filterID) return std::nullopt;
  auto found = times_.find(*filterID);
  if (found == times_.end()) return std::nullopt;
  return found->second;
}

void ZIVSequenceTimestampsCache::addEventFilterTimestamp(double time, std::optional<int32_t> filterID) {
  if (!filterID) return;
  auto& list = times_[*filterID];
  if (!list.empty() && list.back() > time) {
    audienceLog(kZIVAddingSequenceTimestampLessThanLast, {*filterID, time, list.back()});
  }
  // For example, after 10.2 a time of 10.9 is dropped (both are second 10) while 11.0 is appended;
  // only the last entry is compared, so a time repeating an older entry's second is kept.
  if (!list.empty() && wholeSeconds(list.back()) == wholeSeconds(time)) return;
  list.push_back(time);
}

void ZIVSequenceTimestampsCache::setUserPropertyTimestamp(double time, std::optional<int32_t> filterID) {
  if (!filterID) return;
  auto& list = times_[*filterID];
  if (!list.empty() && list.back() > time) {
    audienceLog(kZIVSettingSequenceTimestampLessThanLast, {*filterID, time, list.back()});
  }
  // Any earlier times are replaced whatever their order, so the list holds exactly one entry.
  list.assign(1, time);
}

std::vector<std::pair<int32_t, std::vector<int64_t>>> ZIVSequenceTimestampsCache::sequenceFilterResultSeconds() const {
  std::vector<std::pair<int32_t, std::vector<int64_t>>> out;
  out.reserve(times_.size());
  for (const auto& [filterID, list] : times_) {
    std::vector<int64_t> seconds;
    seconds.reserve(list.size());
    for (double time : list) seconds.push_back(wholeSeconds(time));
    // Sorting is needed because event times may arrive out of order; equal seconds that were not
    // adjacent when added stay as duplicates.
    std::sort(seconds.begin(), seconds.end());
    out.emplace_back(filterID, std::move(seconds));
  }
  return out;
}

std::vector<std::unique_ptr<ZIVPBSequenceFilterResultTimestamp>>
ZIVSequenceTimestampsCache::sequenceFilterResultTimestamps() const {
  std::vector<std::unique_ptr<ZIVPBSequenceFilterResultTimestamp>> out;
  out.reserve(times_.size());
  for (const auto& [filterID, seconds] : sequenceFilterResultSeconds()) {
    auto message = ZIVPBSequenceFilterResultTimestamp::create();
    NanoSetInt32(message.get(), sequence_filter_result_timestamp_slot::kFilterID, filterID);
    // An empty list leaves the times field unset instead of writing an empty array.
    if (!seconds.empty()) {
      std::vector<ArrayItem> items(seconds.begin(), seconds.end());
      NanoSetArray(message.get(), sequence_filter_result_timestamp_slot::kEvalTimestamps, items);
    }
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace analytics
