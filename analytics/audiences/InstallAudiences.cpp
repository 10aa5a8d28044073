/*
 * Installs the shared conditional-user-property controller and a factory that wraps a ZIVAudience
 * over the given database in a ZIVAudienceEvaluator.
 */
#include "analytics/audiences/InstallAudiences.h"

#include "analytics/audiences/ZIVAudienceEvaluator.h"
#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/engine/ZIVExtensions.h"

namespace analytics {

void addAudiences(ZIVExtensions& extensions) {
  extensions.conditionalProperties = ZIVConditionalUserPropertyController::sharedInstance();
  extensions.audiences = [](std::shared_ptr<ZIVDatabase> database) -> std::shared_ptr<ZIVAudienceEvaluating> {
    auto audience = ZIVAudience::initWithDatabase(std::move(database));
    // A null database yields no audience, so the factory then returns null instead of an
    // evaluator.
    return audience ? std::make_shared<ZIVAudienceEvaluator>(std::move(audience)) : nullptr;
  };
}

}  // namespace analytics
