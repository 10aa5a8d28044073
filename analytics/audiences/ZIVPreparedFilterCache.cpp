#include "analytics/audiences/ZIVPreparedFilterCache.h"

namespace analytics {

template <class Prepared, class Record, class Prepare>
std::shared_ptr<const Prepared> ZIVPreparedFilterCache::lookUp(
    std::unordered_map<std::string, std::shared_ptr<const Prepared>>& map, const Record& filter, Prepare prepare) {
  std::string key(filter.data().begin(), filter.data().end());
  if (auto found = map.find(key); found != map.end()) return found->second;
  if (size() >= kMaxEntries) return nullptr;
  auto prepared = prepare(filter);
  if (prepared) map.emplace(std::move(key), prepared);
  return prepared;
}

std::optional<bool> ZIVPreparedFilterCache::evaluateEventFilter(const ZIVEventFilter& filter,
                                                                const ZIVParameters& parameters,
                                                                const ZIVEventAggregates* aggregates) {
  if (auto prepared = lookUp(events_, filter, prepareStoredEventFilter)) {
    return evaluatePreparedEventFilter(*prepared, filter.eventName(), parameters, aggregates);
  }
  return evaluateStoredEventFilter(filter, parameters, aggregates);
}

std::optional<bool> ZIVPreparedFilterCache::evaluatePropertyFilter(const ZIVPropertyFilter& filter,
                                                                   const ZIVUserAttribute* attribute) {
  if (auto prepared = lookUp(properties_, filter, prepareStoredPropertyFilter)) {
    return evaluatePreparedPropertyFilter(*prepared, attribute);
  }
  return evaluateStoredPropertyFilter(filter, attribute);
}

void ZIVPreparedFilterCache::clear() {
  events_.clear();
  properties_.clear();
}

}  // namespace analytics
