#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVAudienceTimestampsCache.h"
#include "analytics/audiences/ZIVPreparedFilterCache.h"
#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/FilterResultBits.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVAudienceFilter.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVEventAggregates.h"
#include "analytics/store/ZIVUserAttribute.h"

namespace analytics {

// The engine's audience component. It replaces the stored audience filters when a new
// configuration arrives; while raw events are bundled it evaluates each event and user
// property against the stored filters and keeps one filter result per audience in the
// database; it hands a bundle one leaf result per audience; at a session start it forgets
// the answers of session-scoped filters; and it deletes results of audiences that no
// longer exist once there are too many.
//
// A filter's answer lives in two bit sets of its audience's ResultData (FilterResultBits):
// a status bit (it has an answer) and a result bit (the answer). Answers that come back as
// nothing leave the stored bits as they are.
//
// Failures: every method answers false only when a database read or write fails (after
// its monitor line); definitions or filters it cannot use are logged and skipped. An
// evaluation that stops early saves nothing. All methods run on the engine's worker queue.
//
// Filters are evaluated through a ZIVPreparedFilterCache of the component, dropped
// whenever updateAudiences is called.
class ZIVAudience {
 public:
  using LeafResults = std::vector<std::unique_ptr<ZIVPBAudienceLeafFilterResult>>;
  using TimestampsCache = audiences::ZIVAudienceTimestampsCache;
  // A result this component saved, with its bits: a stored row holding the same bytes
  // needs no decoding to tell which filters hold YES (a row's times grow with a bundle).
  struct SavedBits {
    std::vector<uint8_t> bytes;
    FilterResultBits bits;
  };

  // The component over `database` (held strongly; never null).
  static std::unique_ptr<ZIVAudience> initWithDatabase(std::shared_ptr<ZIVDatabase> database);

  // --- Evaluation. Without a cache each call makes its own. One call reads the filters of
  // one name with one query, each audience's stored result at most once, and saves every
  // result it changed with one write.
  [[nodiscard]] bool evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                                             TimestampsCache* cache);
  // An event filter's YES is recorded at `timestamp`; its NO never turns a stored YES back.
  // Failures: kZIVUnableQueryEventFilters (filters), kZIVUnableQueryFilterResult (a result), kZIVUnableSaveUpdatedAudience (the save).
  [[nodiscard]] bool evaluateFiltersForEventName(const std::string& name, const ZIVParameters& parameters,
                                                 const ZIVEventAggregates& aggregates, double timestamp,
                                                 TimestampsCache* cache);
  // A property filter takes a YES, and a NO only when it is dynamic and not session-scoped.
  // Failures: kZIVUnableQueryPropertyFilters, kZIVUnableQueryFilterResultAudience, kZIVUnableSaveUpdatedAudienceFilter.
  [[nodiscard]] bool evaluateFiltersForUserProperty(const ZIVUserAttribute& attribute, TimestampsCache* cache,
                                                    double evaluationTimestamp);
  // A bundle's user property, evaluated at `evaluationTime` or else at its set time. One
  // that does not convert (no value of a usable kind, no usable name) is skipped with
  // 2/kZIVCouldNotConvertUser and answers true: it is the bundle's content, not a database failure.
  [[nodiscard]] bool evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property, TimestampsCache* cache,
                                                        std::optional<double> evaluationTime);

  // --- Configuration. Stores the usable audiences of a new configuration in place of the
  // stored ones, with public event, parameter and property names made internal. More than
  // maxAudienceCount: 2/kZIVConfigurationContainsTooMany, nothing changes, true. A refused definition: 2/kZIVAudienceDefinitionInvalidAudience, left
  // out. Results of audiences that stay are kept. Failures: those of
  // maybeDeleteStaleFilterResults, 6010-6013.
  [[nodiscard]] bool updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences);
  // When more results are stored than maxFilterResultCount (3/kZIVTooManyAudienceFilter), deletes those of
  // audiences neither stored now nor in `acceptedIDs`. Failures: kZIVUnableQueryAudienceFilter, kZIVUnableQueryCurrentAudience, kZIVUnableDeleteStaleAudience.
  [[nodiscard]] bool maybeDeleteStaleFilterResults(const std::set<int32_t>& acceptedIDs);

  // --- Bundling. One leaf per stored result with an answer, in ascending audience ID; each
  // row's current results then also become its previous ones. A leaf carries the previous
  // results only when they differ from the current ones, and says when there were none.
  // Nothing on failure (kZIVUnableQueryAudienceFilterResults, kZIVAudienceResultsNotSaved).
  [[nodiscard]] std::optional<LeafResults> resultsForBundling();
  // Clears the answers of session-scoped filters: a row left without answers is deleted.
  // Failures: kZIVUnableQueryAllSession, kZIVUnableQueryAllFilter, kZIVUnableDeleteFilterResults, kZIVUnableUpdateFilterResults (stops at the first).
  [[nodiscard]] bool clearEvaluationResultsForSessionScopedFilters();

  // --- Rules, exposed for their own tests.
  // Whether the stored result holds YES for the filter (none, empty: NO; status or result
  // words missing: 2/kZIVAudienceFilterResultNonNil, NO).
  static bool isFilterResultTrueForFilterID(const ZIVFilterResult* result, int32_t filterID);
  // The stored result (none: empty) with the filter's answer recorded and all the
  // audience's times held in `cache`; previous results unchanged. Nothing for a filter ID
  // the bit sets cannot hold.
  static std::optional<ZIVFilterResult> updatedFilterResultWithFilterID(int32_t filterID, int32_t audienceID,
                                                                        const ZIVFilterResult* current, bool answer,
                                                                        const TimestampsCache& cache);
  // A stored YES is evaluated again only for dynamic, sequence or session-scoped filters.
  static bool shouldEvaluateFilter(const ZIVAudienceFilter& filter, bool current);
  // What a property filter stores for a (non-nil) answer.
  static bool shouldTakeNewPropertyResult(const ZIVAudienceFilter& filter, bool answer, bool current);
  // The record of a bundle's user property (origin empty, set time in seconds), or null.
  static std::shared_ptr<ZIVUserAttribute> userAttributeFromNanoUserAttribute(const ZIVPBUserAttribute& property);
  static bool hasAnyBitSet(const std::vector<uint64_t>& words);

  const std::shared_ptr<ZIVDatabase>& database() const { return database_; }
  const ZIVPreparedFilterCache& preparedFilters() const { return preparedFilters_; }

 private:
  explicit ZIVAudience(std::shared_ptr<ZIVDatabase> database) : database_(std::move(database)) {}

  std::shared_ptr<ZIVDatabase> database_;
  ZIVPreparedFilterCache preparedFilters_;
  // The latest saved per audience; forgotten when the audiences are replaced.
  std::map<int32_t, SavedBits> savedBits_;
};

}  // namespace analytics
