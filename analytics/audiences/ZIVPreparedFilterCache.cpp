/*
 * Implements the cache: lookUp returns the filter kept for a record's raw bytes, or prepares and
 * keeps one while room remains, and the two evaluate methods fall back to the stored evaluation
 * whenever lookUp gives null. Event and property filters live in separate maps but share one size
 * limit.
 */
#include "analytics/audiences/ZIVPreparedFilterCache.h"

namespace analytics {

namespace {

std::string_view preparedFilterKey(std::span<const uint8_t> data) {
  // Views the bytes as characters without copying, so find can search the string-keyed map through
  // the transparent hash and equal_to<>.
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

template <class Map>
typename Map::mapped_type keptFilterFor(const Map& map, std::span<const uint8_t> data) {
  auto found = map.find(preparedFilterKey(data));
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

template <class Prepared, class Record, class Prepare>
std::shared_ptr<const Prepared> ZIVPreparedFilterCache::lookUp(Map<Prepared>& map, const Record& filter,
                                                               Prepare prepare) {
  // A kept filter is found even when the cache is full; only new preparations stop.
  if (auto kept = keptFilterFor(map, filter.data())) return kept;
  if (size() >= kMaxEntries) return nullptr;
  // A filter that does not prepare is not stored, so it is prepared again on each call and then
  // evaluated as stored.
  auto prepared = prepare(filter);
  // The key is copied into the map's own string because the record's bytes need not outlive this
  // call.
  if (prepared) map.emplace(std::string(preparedFilterKey(filter.data())), prepared);
  return prepared;
}

std::shared_ptr<const ZIVPreparedEventFilter> ZIVPreparedFilterCache::keptEventFilter(
    std::span<const uint8_t> data) const {
  return keptFilterFor(events_, data);
}

std::shared_ptr<const ZIVPreparedPropertyFilter> ZIVPreparedFilterCache::keptPropertyFilter(
    std::span<const uint8_t> data) const {
  return keptFilterFor(properties_, data);
}

std::optional<bool> ZIVPreparedFilterCache::evaluateEventFilter(const ZIVEventFilter& filter,
                                                                const ZIVParameters& parameters,
                                                                const ZIVEventAggregates* aggregates) {
  if (auto prepared = lookUp(events_, filter, prepareStoredEventFilter)) {
    // The event name comes from the record, as the stored evaluation uses it.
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
  // Callers still holding a shared_ptr from keptEventFilter or keptPropertyFilter keep a valid
  // filter after this.
  events_.clear();
  properties_.clear();
}

}  // namespace analytics
