#include "app/Shutdown.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"

namespace tallify {

bool shutDown(uikit::UIApplication& application, dispatch::WayOut& wayOut, const std::function<void()>& stopServing) {
  dispatch::stopFiringTimers();
  // Requests in flight wait for the main queue: keep running it while the server stops.
  if (stopServing) dispatch::runMainLoopDuring(stopServing);
  if (application.applicationState() == uikit::UIApplicationState::Active) application.enterBackground();
  if (application.hasBackgroundTasks()) {
    (void)dispatch::runMainLoopUntilStopSignalOrWake(wayOut, [&](std::function<void()> wake) {
      application.setBackgroundTasksEndedHandler(wake);
      if (!application.hasBackgroundTasks()) wake();
    });
    application.setBackgroundTasksEndedHandler({});
  }
  application.expireBackgroundTasks();
  dispatch::drainMainQueue();
  application.terminate();
  return dispatch::finishWorkAndClose(wayOut);
}

}  // namespace tallify
