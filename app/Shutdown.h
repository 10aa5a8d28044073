#pragma once

#include <functional>

#include "platform/dispatch/StopSignals.h"
#include "platform/dispatch/StopWatchdog.h"
#include "platform/uikit/UIApplication.h"

namespace tallify {

// How long the way out may take after the first stop signal: the stop watchdog's bound.
inline constexpr double kWayOutSeconds = 10;
// How long its waits may take, all together: they end the stop watchdog's margin before
// its bound (dispatch::kStopWatchdogMarginSeconds), so that an answer to the page under way
// then ends before the watchdog looks again, and none begins after.
inline constexpr double kWayOutWaitSeconds = kWayOutSeconds - dispatch::kStopWatchdogMarginSeconds;

// The program's end, begun with `wayOut` at its first stop signal (or at a start that
// failed). From then on no timer fires (dispatch::stopFiringTimers), so no request starts
// but those of the work already under way and of what going to the background begins (the
// analytics library's upload).
//
// Runs `stopServing` (when given) on a thread of its own while the main queue runs, until
// it ends, the way out's time runs out or a further signal comes: a stop that has not ended
// then is left running (WayOutEnd::serverStop), the main thread away from its loop from
// then on (what waits for it then is refused, what was queued for it too), and the way out
// goes on without it; goes
// to the background when the app was active; while a background task is held, waits until
// the tasks end, the way out's time runs out or a further signal comes, and then tells the
// tasks left that their time has run out. Then lets the application terminate, which saves
// what is not saved yet whatever time is left, writes the application's preferences
// (writeSettingsOnTheWayOut, app/OwnSettings.h: an end that skips the exit handlers still
// wrote them), and waits with what is left for the work still queued before it closes the
// worker threads (dispatch::finishWorkAndClose); work kept for want of a thread
// that none could be had for by then it says it drops.
//
// Each step tells the stop watchdog where the main thread stands (dispatch/MainActivity.h):
// the waits end by themselves (Responsive); from the last save on nothing ends the program
// but its own way out. A test may hold it just before that save ("last-save").
//
// Main thread.
struct WayOutEnd {
  // All work had finished: the program may return from main(). False when work was left
  // running: the program must leave without destroying its static objects (flush its
  // output, then std::_Exit).
  bool workFinished = true;
  // The application's own settings are in its preferences file, or none needed writing
  // there; false when that write failed, having said what is lost: the end has status 1.
  bool settingsWritten = true;
  // How the wait for `stopServing` ended. Other than Finished, the stop is still running on
  // a thread that uses what `stopServing` holds: the program must leave without returning
  // from main() (flush its output, then std::_Exit), its status 1.
  dispatch::StepEnd serverStop = dispatch::StepEnd::Finished;
};
[[nodiscard]] WayOutEnd shutDown(uikit::UIApplication& application, dispatch::WayOut& wayOut,
                                 const std::function<void()>& stopServing = {});

}  // namespace tallify
