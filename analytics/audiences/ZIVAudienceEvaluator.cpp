#include "analytics/audiences/ZIVAudienceEvaluator.h"

namespace analytics {

namespace {

audiences::ZIVAudienceTimestampsCache* passCache(analytics::ZIVAudienceTimestampsCache* cache) {
  return dynamic_cast<audiences::ZIVAudienceTimestampsCache*>(cache);
}

}  // namespace

bool ZIVAudienceEvaluator::updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) {
  auto audience = this->audience();
  return audience && audience->updateAudiences(audiences);
}

std::shared_ptr<analytics::ZIVAudienceTimestampsCache> ZIVAudienceEvaluator::newTimestampsCache() {
  return std::make_shared<audiences::ZIVAudienceTimestampsCache>();
}

bool ZIVAudienceEvaluator::evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                                                   analytics::ZIVAudienceTimestampsCache& cache) {
  auto audience = this->audience();
  return audience && audience->evaluateFiltersForEvent(event, aggregates, passCache(&cache));
}

bool ZIVAudienceEvaluator::evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property,
                                                              analytics::ZIVAudienceTimestampsCache* cache,
                                                              std::optional<double> evaluationTime) {
  auto audience = this->audience();
  return audience && audience->evaluateFiltersForNanoUserProperty(property, passCache(cache), evaluationTime);
}

std::optional<ZIVAudienceEvaluating::LeafResults> ZIVAudienceEvaluator::resultsForBundling() {
  auto audience = this->audience();
  if (!audience) return std::nullopt;
  return audience->resultsForBundling();
}

void ZIVAudienceEvaluator::clearEvaluationResultsForSessionScopedFilters() {
  if (auto audience = this->audience()) (void)audience->clearEvaluationResultsForSessionScopedFilters();
}

}  // namespace analytics
