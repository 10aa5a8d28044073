#pragma once

#include <string>

#include "platform/base/Error.h"

namespace dispatch {

// What the stop watchdog leaves the main thread to end the block it runs when the way out
// stops waiting, before it judges whether that block is held: the way out's waits end this
// long before the watchdog's time, and a second signal is judged this long after it.
inline constexpr double kStopWatchdogMarginSeconds = 0.5;

// Keeps a program's promise that its way out ends within its time from the first stop
// signal and soon after a second one, also when the main thread is held by something that
// is no part of the way out (a start step, an answer to the page: see MainActivity.h),
// and so never comes to its own waits, which end at a signal or at the time.
//
// startStopWatchdog() starts a thread of its own that waits for the first stop signal
// (installStopSignals() first), then for a second one or kStopWatchdogMarginSeconds before
// the end of `seconds` from the first. There it looks at the main thread (the way out's
// own waits end there too, and it takes no new answer to the page from then on), and
// looks again at the end of the `seconds`, or the margin after the second signal, and from
// then on again and again. Once the last save began it ends nothing (the program waits for
// the save) and says, when the save is still running, that it waits for it. Otherwise, when
// two looks in a row, the margin apart, saw the main thread Busy in the same main-queue
// block, or the same stretch between two (held there since the first of them), it ends the
// process: a line on standard error saying that the way out did not finish, why (the second
// signal or the time), what the main thread was doing and what is not saved
// (noteUnsavedWork), then _exit(1). A Busy block begun since the look before is looked at
// again the margin later; a main thread that answers the page without pause across the
// time, each answer short, is never ended. The main thread never goes on past such a claim
// (setMainActivity blocks), so the process ends once. Call it once, from the main thread;
// false, with *error when given, when the thread could not be started (the program then
// ends only by its own way out): its description says why, naming the limit on threads
// when that was it.
[[nodiscard]] bool startStopWatchdog(double seconds, foundation::Error* error = nullptr);

// What a forced end would lose, as the end's line says it ("nothing is lost", "not saved:
// new: 1 Expense"); "nothing is lost" until told otherwise. Any thread.
void noteUnsavedWork(std::string whatIsLost);

}  // namespace dispatch
