#include "analytics/audiences/ZIVAudienceTimestampsCache.h"

#include <variant>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/audiences/ZIVMessageItems.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics::audiences {

void ZIVAudienceTimestampsCache::populateCachedTimestamps(const ZIVFilterResult* result, int32_t audienceID) {
  if (hasLoadedAudienceID(audienceID)) return;
  auto current = result ? ZIVPBResultData::fromBuffer(result->currentResults()) : nullptr;
  populateCachedTimestampsFromResultData(current.get(), audienceID);
}

void ZIVAudienceTimestampsCache::populateCachedTimestampsFromResultData(const ZIVPBResultData* current,
                                                                        int32_t audienceID) {
  if (!dynamicTimes_.contains(audienceID)) {
    std::map<int32_t, double> times;
    for (const auto& entry :
         messageItems<ZIVPBDynamicFilterResultTimestamp>(current, result_data_slot::kDynamicFilterTimestamps)) {
      times[NanoGetInt32(entry.get(), dynamic_filter_result_timestamp_slot::kFilterID)] =
          static_cast<double>(NanoGetInt64(entry.get(), dynamic_filter_result_timestamp_slot::kTimestamp));
    }
    dynamicTimes_.emplace(audienceID, std::move(times));
  }
  if (!sequenceTimes_.contains(audienceID)) {
    auto cache = *ZIVSequenceTimestampsCache::initWithAudienceID(audienceID);
    for (const auto& entry :
         messageItems<ZIVPBSequenceFilterResultTimestamp>(current, result_data_slot::kSequenceFilterTimestamps)) {
      auto times = NanoGetArray(entry.get(), sequence_filter_result_timestamp_slot::kEvalTimestamps);
      if (!times || times->empty()) continue;
      const auto* last = std::get_if<int64_t>(&times->back());
      if (!last) continue;
      cache.addEventFilterTimestamp(static_cast<double>(*last),
                                    NanoGetInt32(entry.get(), sequence_filter_result_timestamp_slot::kFilterID));
    }
    sequenceTimes_.emplace(audienceID, std::move(cache));
  }
}

void ZIVAudienceTimestampsCache::addEvaluationTimestamp(double time, const ZIVAudienceFilter& filter) {
  const int32_t audienceID = filter.audienceID();
  if (filter.isSequence()) {
    auto found = sequenceTimes_.find(audienceID);
    if (found == sequenceTimes_.end()) {
      found = sequenceTimes_.emplace(audienceID, *ZIVSequenceTimestampsCache::initWithAudienceID(audienceID)).first;
    }
    if (dynamic_cast<const ZIVEventFilter*>(&filter)) {
      found->second.addEventFilterTimestamp(time, filter.filterID());
    } else {
      found->second.setUserPropertyTimestamp(time, filter.filterID());
    }
    return;
  }
  if (!filter.isSessionScoped() && !filter.isDynamic()) return;
  auto audience = dynamicTimes_.find(audienceID);
  if (audience == dynamicTimes_.end()) return;
  auto& times = audience->second;
  auto entry = times.find(filter.filterID());
  const double stored = entry == times.end() ? 0.0 : entry->second;
  if (stored < time) {
    times[filter.filterID()] = time;
    return;
  }
  audienceLog(5, 6037, "Candidate evaluation timestamp is earlier than cached evaluation timestamp",
              {filter.filterID(), time, stored});
}

std::vector<std::unique_ptr<ZIVPBDynamicFilterResultTimestamp>> ZIVAudienceTimestampsCache::
    dynamicTimestampsForAudienceID(int32_t audienceID) const {
  std::vector<std::unique_ptr<ZIVPBDynamicFilterResultTimestamp>> out;
  auto audience = dynamicTimes_.find(audienceID);
  if (audience == dynamicTimes_.end()) return out;
  for (const auto& [filterID, time] : audience->second) {
    auto message = ZIVPBDynamicFilterResultTimestamp::create();
    NanoSetInt32(message.get(), dynamic_filter_result_timestamp_slot::kFilterID, filterID);
    NanoSetInt64(message.get(), dynamic_filter_result_timestamp_slot::kTimestamp, wholeSeconds(time));
    out.push_back(std::move(message));
  }
  return out;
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
