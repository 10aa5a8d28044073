#include "analytics/reporters/LoadReporters.h"

#include <mutex>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/reporters/ZIVAdExposureReporter.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVSearchAdReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "analytics/reporters/ZIVViewControllerTracking.h"

namespace analytics {

void loadReporters() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!ZIVAEU::isOSSupported()) return;
    ZIVSessionReporting::setFactory([](std::shared_ptr<ZIVPersistedConfig> persisted) {
      return ZIVSessionReporter::initWithPersistedConfig(std::move(persisted));
    });
    ZIVSearchAdReporting::setFactory(
        [](std::shared_ptr<dispatch::Queue> workerQueue, std::shared_ptr<ZIVPersistedConfig> persisted) {
          return std::shared_ptr<ZIVSearchAdReporting>(
              ZIVSearchAdReporter::initWithWorkerQueue(std::move(workerQueue), std::move(persisted)));
        });
    // Made now so that it hears the engagement ticks from the start.
    (void)ZIVAdExposureReporter::sharedInstance();
    auto screens = ZIVScreenViewReporter::create();
    ZIVScreenViewReporting::setSharedInstance(screens);
    auto hooks = ZIVEngineHooks::current();
    hooks.isAppActive = [] { return ZIVScreenViewReporting::sharedInstance()->isAppActive(); };
    ZIVEngineHooks::setCurrent(hooks);
    installViewControllerTracking(screens);
  });
}

}  // namespace analytics
