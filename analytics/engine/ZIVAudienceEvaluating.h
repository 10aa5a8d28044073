#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/ConfigurationMessages.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVEventAggregates.h"

namespace analytics {

// What the evaluator remembers of the timestamps it has looked at while one bundle is
// built; made fresh for every bundle and handed back on each call of that bundle. The
// evaluator may subclass it; the default keeps nothing.
class ZIVAudienceTimestampsCache {
 public:
  virtual ~ZIVAudienceTimestampsCache() = default;
};

// What bundling and the configuration fetch ask of the audiences: evaluate every event and
// user property of a bundle against the audiences' filters, hand the leaf results to the
// bundle, forget the session-scoped results when a session starts, and take the
// configuration's audiences when one is installed.
//
// Contract: NO (or nothing for the results) means a database failure only. A filter or
// audience definition the evaluator cannot evaluate is skipped and logged by the evaluator
// itself, never answered as NO: a NO abandons the bundle being built, and a NO that
// repeats for the same data would stop every later upload.
//
// Worker queue only. The engine makes its evaluator at set-up (ZIVExtensions::audiences).
class ZIVAudienceEvaluating {
 public:
  using LeafResults = std::vector<std::unique_ptr<ZIVPBAudienceLeafFilterResult>>;

  virtual ~ZIVAudienceEvaluating() = default;
  // Takes the audiences of an installed configuration (slot 5 of the configuration).
  [[nodiscard]] virtual bool updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) = 0;
  virtual std::shared_ptr<ZIVAudienceTimestampsCache> newTimestampsCache() = 0;
  [[nodiscard]] virtual bool evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                                                     ZIVAudienceTimestampsCache& cache) = 0;
  // `cache` and `evaluationTime` (seconds since 1970) may be absent (a session start's
  // re-evaluation).
  [[nodiscard]] virtual bool evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property,
                                                                ZIVAudienceTimestampsCache* cache,
                                                                std::optional<double> evaluationTime) = 0;
  // The leaf results a bundle carries (field 28); nothing on failure.
  virtual std::optional<LeafResults> resultsForBundling() = 0;
  virtual void clearEvaluationResultsForSessionScopedFilters() = 0;
};

}  // namespace analytics
