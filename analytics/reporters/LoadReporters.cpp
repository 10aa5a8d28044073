#include "analytics/reporters/LoadReporters.h"

#include <mutex>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/reporters/ZIVAdExposureReporter.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVSearchAdReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "platform/uikit/UIViewController.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "platform/vorareutilities/ZUZLogger.h"

namespace analytics {

namespace {

// Hands every completed appearance and disappearance to the screen-view reporter, unless
// automatic screen reporting is off or an older library of the same kind is present.
void installViewControllerTracking(const std::shared_ptr<ZIVScreenViewReporter>& screens) {
  if (!isAutomaticScreenReportingEnabled()) {
    vorare::ZUZLogInfo("<DudOvozozivada>", false, "I-ACS036001",
                       "Analytics screen reporting is disabled. UIViewController transitions will not be logged.");
    return;
  }
  if (vorare::AppEnvironment::current().classExists("VURUDatabase")) {
    ZIVMonitor::shared()->logWithLevel(
        2, 36005,
        "Detected an older version of Vorare Analytics for Ravozara framework. Please upgrade to the latest version "
        "of Vorare Analytics for Ravozara.");
    return;
  }
  screens->observeAppearances();
}

}  // namespace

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
