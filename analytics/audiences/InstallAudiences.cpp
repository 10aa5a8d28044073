#include "analytics/audiences/InstallAudiences.h"

#include <mutex>

#include "analytics/audiences/ZIVAudienceEvaluator.h"
#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/engine/ZIVMeasurement.h"

namespace analytics {

namespace {

// The component over the running engine's database. It keeps nothing but the database,
// so one is made per call and none outlives the engine's database.
std::shared_ptr<ZIVAudience> engineAudience() {
  auto engine = ZIVMeasurement::sharedInstance();
  auto database = engine ? engine->database() : nullptr;
  if (!database) return nullptr;
  return ZIVAudience::initWithDatabase(database);
}

}  // namespace

void installAudiences() {
  static std::once_flag once;
  std::call_once(once, [] {
    ZIVConditionalUserPropertyControlling::setSharedInstance(ZIVConditionalUserPropertyController::sharedInstance());
    ZIVAudienceEvaluating::setSharedInstance(std::make_shared<ZIVAudienceEvaluator>(engineAudience));
  });
}

}  // namespace analytics
