#include "analytics/audiences/InstallAudiences.h"

#include <mutex>

#include "analytics/audiences/ZIVAudienceEvaluator.h"
#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/engine/ZIVMeasurement.h"

namespace analytics {

namespace {

// The component the running engine made at its set-up, kept in its state (worker queue,
// where bundling and the configuration install call the evaluator).
std::shared_ptr<ZIVAudience> engineAudience() {
  auto engine = ZIVMeasurement::sharedInstance();
  return engine ? engine->state().audience : nullptr;
}

std::shared_ptr<ZIVAudience> makeAudience(std::shared_ptr<ZIVDatabase> database) {
  return ZIVAudience::initWithDatabase(std::move(database));
}

}  // namespace

void installAudiences() {
  static std::once_flag once;
  std::call_once(once, [] {
    ZIVConditionalUserPropertyControlling::setSharedInstance(ZIVConditionalUserPropertyController::sharedInstance());
    ZIVAudienceEvaluating::setAudienceMaker(makeAudience);
    ZIVAudienceEvaluating::setSharedInstance(std::make_shared<ZIVAudienceEvaluator>(engineAudience));
  });
}

}  // namespace analytics
