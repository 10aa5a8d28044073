/*
 * Holds per-audience filter times for one bundling pass in two maps keyed by audience ID. One map
 * holds dynamic and session-scoped times as filter ID to latest time, and the other holds sequence
 * times in a ZIVSequenceTimestampsCache. Stored times are loaded once per audience through any of
 * the populate calls, which all end in populateCachedTimestampsFromContent. addEvaluationTimestamp
 * then records new times, and writeTimesForAudienceID or the two ...ForAudienceID calls read them
 * back out for storage.
 */
#include "analytics/audiences/ZIVAudienceTimestampsCache.h"

#include <variant>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/audiences/ZIVMessageItems.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics::audiences {

void ZIVAudienceTimestampsCache::populateCachedTimestamps(const ZIVFilterResult* result, int32_t audienceID) {
  // Skips decoding when both parts are already loaded. A result whose bytes do not decode loads as
  // if nothing were stored.
  if (hasLoadedAudienceID(audienceID)) return;
  auto current = result ? resultDataContentFromBytes(result->currentResults()) : std::nullopt;
  populateCachedTimestampsFromContent(current ? &*current : nullptr, audienceID);
}

void ZIVAudienceTimestampsCache::populateCachedTimestampsFromResultData(const ZIVPBResultData* current,
                                                                        int32_t audienceID) {
  if (hasLoadedAudienceID(audienceID)) return;
  if (!current) return populateCachedTimestampsFromContent(nullptr, audienceID);
  const auto content = resultDataContentOf(*current);
  populateCachedTimestampsFromContent(&content, audienceID);
}

void ZIVAudienceTimestampsCache::populateCachedTimestampsFromContent(const ZIVResultDataContent* current,
                                                                     int32_t audienceID) {
  // Each part is filled only when it is missing, so times recorded during the pass are never
  // replaced by stored ones.
  if (!dynamicTimes_.contains(audienceID)) {
    std::map<int32_t, double> times;
    if (current) {
      // When a filter ID repeats in the stored list, its last entry wins.
      for (const auto& [filterID, time] : current->dynamicTimestamps) times[filterID] = static_cast<double>(time);
    }
    dynamicTimes_.emplace(audienceID, std::move(times));
  }
  if (!sequenceTimes_.contains(audienceID)) {
    auto cache = *ZIVSequenceTimestampsCache::initWithAudienceID(audienceID);
    if (current) {
      for (const auto& [filterID, times] : current->sequenceTimestamps) {
        // Only the last stored time of each sequence filter seeds the cache, and an empty list
        // adds nothing.
        if (!times.empty()) cache.addEventFilterTimestamp(static_cast<double>(times.back()), filterID);
      }
    }
    sequenceTimes_.emplace(audienceID, std::move(cache));
  }
}

void ZIVAudienceTimestampsCache::addEvaluationTimestamp(double time, const ZIVAudienceFilter& filter) {
  const int32_t audienceID = filter.audienceID();
  if (filter.isSequence()) {
    auto found = sequenceTimes_.find(audienceID);
    // Sequence entries are created on demand, unlike dynamic ones, so a sequence filter records a
    // time even for an audience that was never loaded.
    if (found == sequenceTimes_.end()) {
      found = sequenceTimes_.emplace(audienceID, *ZIVSequenceTimestampsCache::initWithAudienceID(audienceID)).first;
    }
    // An event filter appends to its filter's list; any other sequence filter replaces its single
    // time.
    if (dynamic_cast<const ZIVEventFilter*>(&filter)) {
      found->second.addEventFilterTimestamp(time, filter.filterID());
    } else {
      found->second.setUserPropertyTimestamp(time, filter.filterID());
    }
    return;
  }
  // A filter that is neither sequence, dynamic nor session-scoped records nothing.
  if (!filter.isSessionScoped() && !filter.isDynamic()) return;
  auto audience = dynamicTimes_.find(audienceID);
  // Dynamic times are kept only for an audience whose stored times were loaded; for any other
  // audience the time is dropped.
  if (audience == dynamicTimes_.end()) return;
  auto& times = audience->second;
  auto entry = times.find(filter.filterID());
  // A filter with no entry counts as stored 0, so any positive time is recorded. An equal or
  // earlier time, for example 100 after a stored 100, is only logged, with the filter ID, the new
  // time and the stored time.
  const double stored = entry == times.end() ? 0.0 : entry->second;
  if (stored < time) {
    times[filter.filterID()] = time;
    return;
  }
  audienceLog(kZIVCandidateEvaluationTimestampEarlier, {filter.filterID(), time, stored});
}

std::vector<std::unique_ptr<ZIVPBDynamicFilterResultTimestamp>> ZIVAudienceTimestampsCache::
    dynamicTimestampsForAudienceID(int32_t audienceID) const {
  ZIVResultDataContent content;
  // Built through writeTimesForAudienceID so that both share the conversion to whole seconds;
  // iterating the std::map gives ascending filter IDs.
  writeTimesForAudienceID(audienceID, content);
  std::vector<std::unique_ptr<ZIVPBDynamicFilterResultTimestamp>> out;
  for (const auto& [filterID, seconds] : content.dynamicTimestamps) {
    auto message = ZIVPBDynamicFilterResultTimestamp::create();
    NanoSetInt32(message.get(), dynamic_filter_result_timestamp_slot::kFilterID, filterID);
    NanoSetInt64(message.get(), dynamic_filter_result_timestamp_slot::kTimestamp, seconds);
    out.push_back(std::move(message));
  }
  return out;
}

void ZIVAudienceTimestampsCache::writeTimesForAudienceID(int32_t audienceID, ZIVResultDataContent& content) const {
  // The dynamic list is cleared and the sequence list is replaced, so no earlier times in
  // `content` survive.
  content.dynamicTimestamps.clear();
  if (auto audience = dynamicTimes_.find(audienceID); audience != dynamicTimes_.end()) {
    for (const auto& [filterID, time] : audience->second) content.dynamicTimestamps.emplace_back(filterID, wholeSeconds(time));
  }
  const auto* sequence = sequenceCacheForAudienceID(audienceID);
  content.sequenceTimestamps = sequence ? sequence->sequenceFilterResultSeconds()
                                        : std::vector<std::pair<int32_t, std::vector<int64_t>>>{};
}

std::optional<std::vector<std::unique_ptr<ZIVPBSequenceFilterResultTimestamp>>>
ZIVAudienceTimestampsCache::sequenceTimestampsForAudienceID(int32_t audienceID) const {
  const auto* cache = sequenceCacheForAudienceID(audienceID);
  if (!cache) return std::nullopt;
  return cache->sequenceFilterResultTimestamps();
}

const ZIVSequenceTimestampsCache* ZIVAudienceTimestampsCache::sequenceCacheForAudienceID(int32_t audienceID) const {
  auto found = sequenceTimes_.find(audienceID);
  return found == sequenceTimes_.end() ? nullptr : &found->second;
}

}  // namespace analytics::audiences
