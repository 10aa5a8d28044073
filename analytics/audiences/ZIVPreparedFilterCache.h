#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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

  void clear();
  size_t size() const { return events_.size() + properties_.size(); }

 private:
  template <class Prepared, class Record, class Prepare>
  std::shared_ptr<const Prepared> lookUp(std::unordered_map<std::string, std::shared_ptr<const Prepared>>& map,
                                         const Record& filter, Prepare prepare);

  std::unordered_map<std::string, std::shared_ptr<const ZIVPreparedEventFilter>> events_;
  std::unordered_map<std::string, std::shared_ptr<const ZIVPreparedPropertyFilter>> properties_;
};

}  // namespace analytics
