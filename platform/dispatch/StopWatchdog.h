#pragma once

#include <string>

#include "platform/base/Error.h"

namespace dispatch {

// Keeps a program's promise that its way out ends within its time from the first stop
// signal and at once at a second one, also when the main thread is held by something that
// is no part of the way out (a start step, an answer to the page: see MainActivity.h),
// and so never comes to its own waits, which end at a signal or at the time.
//
// startStopWatchdog() starts a thread of its own that waits for the first stop signal
// (installStopSignals() first), then for a second one or the end of `seconds` from the
// first. Then, while the main thread is Responsive, it gives it the time to reach the last
// save; once that last save began it ends nothing (the program waits for the save) and
// says, when the save is still running, that it waits for it. When the main thread is
// Busy instead, it ends the process: a line on standard error saying that the way out did
// not finish, why (the second signal or the time), what the main thread was doing and
// what is not saved (noteUnsavedWork), then _exit(1). The main thread never goes on past
// such a claim (setMainActivity blocks), so the process ends once. Call it once, from the
// main thread; false, with *error when given, when the thread could not be started (the
// program then ends only by its own way out): its description says why, naming the limit
// on threads when that was it.
[[nodiscard]] bool startStopWatchdog(double seconds, foundation::Error* error = nullptr);

// What a forced end would lose, as the end's line says it ("nothing is lost", "not saved:
// new: 1 Expense"); "nothing is lost" until told otherwise. Any thread.
void noteUnsavedWork(std::string whatIsLost);

}  // namespace dispatch
