#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analytics/audiences/ZIVAudience.h"
#include "analytics/engine/ZIVAudienceEvaluating.h"

namespace analytics {

// The audience component as bundling and the configuration install reach it: forwards
// each call of the seam to the ZIVAudience of the engine's database, with the pass caches
// it hands out. A cache that did not come from here (or none) gives the call a fresh one
// of its own. Without a component (no engine, no database) every call fails as a database
// failure would.
class ZIVAudienceEvaluator final : public ZIVAudienceEvaluating {
 public:
  using AudienceProvider = std::function<std::shared_ptr<ZIVAudience>()>;

  explicit ZIVAudienceEvaluator(std::shared_ptr<ZIVAudience> audience)
      : provider_([audience] { return audience; }) {}
  explicit ZIVAudienceEvaluator(AudienceProvider provider) : provider_(std::move(provider)) {}

  bool updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) override;
  std::shared_ptr<analytics::ZIVAudienceTimestampsCache> newTimestampsCache() override;
  bool evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                               analytics::ZIVAudienceTimestampsCache& cache) override;
  bool evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property,
                                          analytics::ZIVAudienceTimestampsCache* cache,
                                          std::optional<double> evaluationTime) override;
  std::optional<LeafResults> resultsForBundling() override;
  // A failure is logged by the component; bundling goes on.
  void clearEvaluationResultsForSessionScopedFilters() override;

  std::shared_ptr<ZIVAudience> audience() const { return provider_ ? provider_() : nullptr; }

 private:
  AudienceProvider provider_;
};

}  // namespace analytics
