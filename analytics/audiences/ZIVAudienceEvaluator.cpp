/*
 * Forwards each audience-evaluation call to the held ZIVAudience and returns false or nothing when
 * none is held. The caches it hands out are audiences::ZIVAudienceTimestampsCache, and the caches
 * it receives back are downcast before they are forwarded.
 */
#include "analytics/audiences/ZIVAudienceEvaluator.h"

namespace analytics {

namespace {

// dynamic_cast yields null for a cache of another concrete type or for a null pointer, so such a
// cache reaches the component as null.
audiences::ZIVAudienceTimestampsCache* passCache(analytics::ZIVAudienceTimestampsCache* cache) {
  return dynamic_cast<audiences::ZIVAudienceTimestampsCache*>(cache);
}

}  // namespace

bool ZIVAudienceEvaluator::updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) {
  return audience_ && audience_->updateAudiences(audiences);
}

std::shared_ptr<analytics::ZIVAudienceTimestampsCache> ZIVAudienceEvaluator::newTimestampsCache() {
  return std::make_shared<audiences::ZIVAudienceTimestampsCache>();
}

bool ZIVAudienceEvaluator::evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                                                   analytics::ZIVAudienceTimestampsCache& cache) {
  return audience_ && audience_->evaluateFiltersForEvent(event, aggregates, passCache(&cache));
}

bool ZIVAudienceEvaluator::evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property,
                                                              analytics::ZIVAudienceTimestampsCache* cache,
                                                              std::optional<double> evaluationTime) {
  return audience_ && audience_->evaluateFiltersForNanoUserProperty(property, passCache(cache), evaluationTime);
}

std::optional<ZIVAudienceEvaluating::LeafResults> ZIVAudienceEvaluator::resultsForBundling() {
  if (!audience_) return std::nullopt;
  return audience_->resultsForBundling();
}

void ZIVAudienceEvaluator::clearEvaluationResultsForSessionScopedFilters() {
  // The component's result is discarded; this call gives the caller no result.
  if (audience_) (void)audience_->clearEvaluationResultsForSessionScopedFilters();
}

}  // namespace analytics
