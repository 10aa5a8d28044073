/*
 * Wires the automatic reporters into the engine's extension points: factories for the session and
 * Search Ads reporters, and one shared screen-view reporter whose activity state also answers
 * isAppActive. It also creates the ad exposure singleton and installs view-controller tracking.
 */
#include "analytics/reporters/LoadReporters.h"

#include "analytics/config/ZIVAEU.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/reporters/ZIVAdExposureReporter.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVSearchAdReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "analytics/reporters/ZIVViewControllerTracking.h"

namespace analytics {

void addReporters(ZIVExtensions& extensions) {
  if (!ZIVAEU::isOSSupported()) return;
  extensions.sessionReporter = [](std::shared_ptr<ZIVPersistedConfig> persisted) {
    return ZIVSessionReporter::initWithPersistedConfig(std::move(persisted));
  };
  extensions.searchAdReporter = [](std::shared_ptr<dispatch::Queue> workerQueue,
                                   std::shared_ptr<ZIVPersistedConfig> persisted) {
    return std::shared_ptr<ZIVSearchAdReporting>(
        ZIVSearchAdReporter::initWithWorkerQueue(std::move(workerQueue), std::move(persisted)));
  };
  // Made now so that it hears the engagement ticks from the start.
  (void)ZIVAdExposureReporter::sharedInstance();
  auto screens = ZIVScreenViewReporter::create();
  extensions.screenReporter = screens;
  // The lambda holds its own shared reference, so the screen reporter stays alive as long as the
  // extensions keep this callback.
  extensions.isAppActive = [screens] { return screens->isAppActive(); };
  installViewControllerTracking(screens);
}

}  // namespace analytics
