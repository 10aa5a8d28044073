#include "app/Shutdown.h"

#include <cstdio>
#include <string>

#include "app/OwnSettings.h"
#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"

namespace tallify {
namespace {

// The way out's own steps end at a further signal or at the end of its time by themselves.
constexpr dispatch::Activity kStoppingServer{"stopping its server", dispatch::ActivityKind::Responsive};
constexpr dispatch::Activity kWaitingForTasks{"waiting for its background tasks", dispatch::ActivityKind::Responsive};
constexpr dispatch::Activity kLastSave{"saving its last changes", dispatch::ActivityKind::LastSave};
constexpr dispatch::Activity kFinishingWork{"finishing its background work", dispatch::ActivityKind::Responsive};

}  // namespace

WayOutEnd shutDown(uikit::UIApplication& application, dispatch::WayOut& wayOut,
                   const std::function<void()>& stopServing) {
  dispatch::stopFiringTimers();
  WayOutEnd end;
  // Requests in flight wait for the main queue: keep running it while the server stops,
  // but no longer than the way out's time or a further signal. A stop left behind may still
  // have requests that wait for the main thread, which then never comes back to its loop:
  // from the end of that wait on they are refused, those already queued too, so that no
  // answer to the page begins after it.
  dispatch::setMainActivity(kStoppingServer);
  if (stopServing) end.serverStop = dispatch::runMainLoopDuring(wayOut, stopServing);
  if (application.applicationState() == uikit::UIApplicationState::Active) application.enterBackground();
  if (application.hasBackgroundTasks()) {
    dispatch::setMainActivity(kWaitingForTasks);
    (void)dispatch::runMainLoopUntilStopSignalOrWake(wayOut, [&](std::function<void()> wake) {
      application.setBackgroundTasksEndedHandler(wake);
      if (!application.hasBackgroundTasks()) wake();
    });
    application.setBackgroundTasksEndedHandler({});
  }
  application.expireBackgroundTasks();
  dispatch::drainMainQueue();
  dispatch::setMainActivity(kLastSave);
  dispatch::holdIfTestAsks("last-save");
  application.terminate();
  end.settingsWritten = writeSettingsOnTheWayOut();
  dispatch::setMainActivity(kFinishingWork);
  end.workFinished = dispatch::finishWorkAndClose(wayOut);
  // Work kept for want of a thread that none could be had for by the end is not run on the
  // main thread instead: the analytics engine's work refuses to run there.
  if (const std::string dropped = dispatch::workDroppedForWantOfAThread(); !dropped.empty()) {
    std::fprintf(stderr, "tallify: background work dropped, no thread could be had for it: %s\n", dropped.c_str());
  }
  return end;
}

}  // namespace tallify
