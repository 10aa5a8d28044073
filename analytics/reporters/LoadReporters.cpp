#include "analytics/reporters/LoadReporters.h"

#include <mutex>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"

namespace analytics {

void loadReporters() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!ZIVAEU::isOSSupported()) return;
    ZIVSessionReporting::setFactory([](std::shared_ptr<ZIVPersistedConfig> persisted) {
      return ZIVSessionReporter::initWithPersistedConfig(std::move(persisted));
    });
    auto screens = ZIVScreenViewReporter::create();
    ZIVScreenViewReporting::setSharedInstance(screens);
    auto hooks = ZIVEngineHooks::current();
    hooks.isAppActive = [] { return ZIVScreenViewReporting::sharedInstance()->isAppActive(); };
    ZIVEngineHooks::setCurrent(hooks);
  });
}

}  // namespace analytics
