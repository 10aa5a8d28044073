#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "analytics/audiences/ZIVFilterEvaluation.h"

namespace analytics {

// Stored filters prepared once and kept, keyed by their bytes, so that evaluating an event
// against many filters neither decodes their messages nor compiles their regular
// expressions again. Answers and log lines are those of evaluateStoredEventFilter and
// evaluateStoredPropertyFilter: a filter that does not prepare (see prepareStoredEventFilter)
// is not kept and is evaluated as stored on every call, logging each time.
//
// Holds at most kMaxEntries prepared filters (events and properties together); once full,
// further filters are evaluated as stored until clear(). The owner clears it when the
// stored filters are replaced. Not thread-safe: one owner's queue uses it.
class ZIVPreparedFilterCache {
 public:
  static constexpr size_t kMaxEntries = 1000;

  std::optional<bool> evaluateEventFilter(const ZIVEventFilter& filter, const ZIVParameters& parameters,
                                          const ZIVEventAggregates* aggregates);
  std::optional<bool> evaluatePropertyFilter(const ZIVPropertyFilter& filter, const ZIVUserAttribute* attribute);

  // The filter kept for these stored bytes, or null: nothing is prepared or kept here. A
  // kept filter is evaluated with evaluatePreparedEventFilter / evaluatePreparedPropertyFilter
  // exactly as the two calls above would evaluate its record.
  std::shared_ptr<const ZIVPreparedEventFilter> keptEventFilter(std::span<const uint8_t> data) const;
  std::shared_ptr<const ZIVPreparedPropertyFilter> keptPropertyFilter(std::span<const uint8_t> data) const;

  void clear();
  size_t size() const { return events_.size() + properties_.size(); }

 private:
  // Keyed by the stored bytes, found without copying them.
  struct BytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
  };
  template <class Prepared>
  using Map = std::unordered_map<std::string, std::shared_ptr<const Prepared>, BytesHash, std::equal_to<>>;

  template <class Prepared, class Record, class Prepare>
  std::shared_ptr<const Prepared> lookUp(Map<Prepared>& map, const Record& filter, Prepare prepare);

  Map<ZIVPreparedEventFilter> events_;
  Map<ZIVPreparedPropertyFilter> properties_;
};

}  // namespace analytics
