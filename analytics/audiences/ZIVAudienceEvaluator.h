#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "analytics/audiences/ZIVAudience.h"
#include "analytics/engine/ZIVAudienceEvaluating.h"

namespace analytics {

// The audience component as bundling and the configuration install reach it: forwards
// each call to the ZIVAudience over the engine's database, with the pass caches it hands
// out. A cache that did not come from here (or none) gives the call a fresh one of its
// own. Without a component every call fails as a database failure would.
class ZIVAudienceEvaluator final : public ZIVAudienceEvaluating {
 public:
  explicit ZIVAudienceEvaluator(std::shared_ptr<ZIVAudience> audience) : audience_(std::move(audience)) {}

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

  const std::shared_ptr<ZIVAudience>& audience() const { return audience_; }

 private:
  const std::shared_ptr<ZIVAudience> audience_;
};

}  // namespace analytics
