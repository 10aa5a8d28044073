#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/Error.h"

namespace dispatch {

// Runs a program's main run loop until it gets a stop signal, for programs that serve until
// told to stop. The stop signals are SIGINT (Ctrl-C), SIGTERM and SIGHUP (its terminal was
// closed); of the hang-ups only the first counts, since a closing terminal may send two. A
// SIGHUP ignored when the program started (nohup) stays ignored.
//
// installStopSignals() gives the stop signals a handler that writes one byte to a pipe and
// does nothing else (a signal may land on any thread). Install early: a signal that arrives
// before runMainLoopUntilStopSignal() starts is kept and ends it at once. It also makes
// SIGPIPE harmless (unless it is ignored already): a write to an output nobody reads any
// more (a closed terminal's pipe) fails instead of ending the program before its way out
// has saved. True when the handlers are in place; false (with *error when given, no handler
// installed) when the pipe cannot be made. Installing again is harmless.
[[nodiscard]] bool installStopSignals(foundation::Error* error = nullptr);

// How many stop signals came since installStopSignals() (the hang-ups of one closing
// terminal counted once). Async-signal-safe to read; for a start that checks between its
// steps whether it is to end.
int stopSignalsReceived();
// The seconds since the first stop signal (CLOCK_MONOTONIC, whatever Clock is installed):
// what the way out has used of its time before it begins; 0 before any signal.
double secondsSinceFirstStopSignal();

namespace detail {
// The read end of a pipe that gets one byte per stop signal, for the stop watchdog alone
// (-1 when it could not be made, with the error of its making in *error when given).
int stopSignalWatchFd(int* error = nullptr);
// CLOCK_MONOTONIC nanoseconds of the first stop signal (0 before it).
int64_t firstStopSignalAt();
// CLOCK_MONOTONIC now, in nanoseconds (async-signal-safe).
int64_t monotonicNanoseconds();
}  // namespace detail

// The waits below watch for what ends them on a thread of their own. When none can be made
// (a limit on threads) they end all the same: the main run loop looks for the signal, the
// wake and the time itself, every few milliseconds.

// Makes the calling thread the main thread and runs the main run loop until one of the
// signals has arrived since installStopSignals(); then returns. Each signal ends one call.
void runMainLoopUntilStopSignal();

// The way out of a program after its first stop signal: one time limit, counted from that
// signal, for all the waits on the way out together, and a further stop signal that ends
// it (the wait it comes in, and every later one) at once. Time is foundation::Clock's
// monotonic time, so a test moves it with a ManualClock. Used on the calling thread only.
class WayOut {
 public:
  // Begins the way out now, with `seconds` for the whole of it.
  explicit WayOut(double seconds);
  // What is left of the time: 0 once it has run out or a further stop signal came.
  double secondsLeft() const;
  // Whether a further stop signal came (the waits that saw it note it here).
  bool cutShort() const { return cutShort_; }
  void noteStopSignal() { cutShort_ = true; }
  // The end of the time, in the Clock's monotonic nanoseconds.
  int64_t deadline() const { return deadline_; }

 private:
  int64_t deadline_;
  bool cutShort_ = false;
};

// How runMainLoopUntilStopSignalOrWake ended.
enum class MainLoopEnd { StopSignal, Woken, TimeLimit };

// Runs the main run loop (on the calling thread, made the main thread) until the next stop
// signal, a call of the `wake` function handed to `setUp` (any thread, also after this has
// returned, when it does nothing), or the end of the way out's time; answers which came
// first. A way out already cut short (StopSignal) or out of time (TimeLimit) runs the main
// queue's pending blocks only. A stop signal ending the wait cuts the way out short. For a
// shutdown that waits a bounded time for work to finish and that a second
// signal cuts short. `setUp` runs before the loop, on the calling thread.
MainLoopEnd runMainLoopUntilStopSignalOrWake(WayOut& wayOut,
                                             const std::function<void(std::function<void()> wake)>& setUp);

// Runs `task` on a thread of its own while the calling thread runs the main run loop, and
// returns when the task has finished: for a shutdown step that waits for blocks it has
// queued on the main queue (stopping a server whose requests wait inside
// Queue::main()->sync). With no thread to be had a worker thread runs the task, once one
// is free; with no worker thread at all, the calling thread runs it, and no main-queue
// block meanwhile: it runs the blocks queued before, then the task, during which
// syncOnMainUnlessAway (Queue.h) refuses and the main thread counts as Busy to the stop
// watchdog (MainActivity.h), the task ending at no signal.
void runMainLoopDuring(const std::function<void()>& task);

// How a step run within a way out ended (runMainLoopDuring below).
enum class StepEnd { Finished, TimeLimit, StopSignal };

// runMainLoopDuring(task) for a step of the way out, bounded by it: the main run loop ends
// when the task has finished (Finished), at the way out's deadline (TimeLimit) or at a
// further stop signal (StopSignal, which cuts the way out short), whichever comes first;
// a way out already cut short or out of time waits for no step. A task that has not
// finished then is left running on its thread and the caller goes on: that thread may
// still wait for the main thread, so from the moment the wait ended by the time or the
// signal the main thread is away for good (as under a MainThreadAway, for the rest of the
// program's life, which the program ends with std::_Exit: the task may still use what it
// was given): syncOnMainUnlessAway refuses, and the blocks it queued that had not begun
// then are refused too, never run, also by the loop on its way to its end. A block running
// then goes on to its end. While the loop runs a main-queue block, the main thread counts
// as Busy to the stop watchdog (it is not free to end the wait). With no thread at all for
// the task it runs as runMainLoopDuring(task) runs it there, and ends Finished.
StepEnd runMainLoopDuring(WayOut& wayOut, std::function<void()> task);

// While it stands the main thread is away from its run loop: syncOnMainUnlessAway (Queue.h)
// refuses at once rather than queue a block no one would run.
class MainThreadAway {
 public:
  MainThreadAway();
  ~MainThreadAway();
  MainThreadAway(const MainThreadAway&) = delete;
  MainThreadAway& operator=(const MainThreadAway&) = delete;

 private:
  bool wasAway_;
};

// The last step of a program before it returns from main(), which destroys the static
// objects that blocks on worker threads may still be using. Runs the main queue's blocks on
// the calling thread (made the main thread) until no block is queued or running on any
// queue (a timer that has not fired does not count), a stop signal comes or the way out's
// time runs out (at once when it was cut short already); then closes the worker threads
// for good: no block starts on them any more (blocks queued later and timers firing later
// are kept and never run). Blocks still running then go on.
//
// Blocks kept for want of a thread (Queue::async) count as work to wait for; it tries to
// make a thread for them every few milliseconds. Those still kept at the end are dropped,
// never run (workDroppedForWantOfAThread says which).
//
// True when every block had finished: the program may return from main(). False when a
// block was still running (cut short by the signal or the time limit): the program must
// then leave without destroying its static objects (flush its output, then std::_Exit).
[[nodiscard]] bool finishWorkAndClose(WayOut& wayOut);

// The blocks kept for want of a thread now, "N blocks of LABEL" for each serial queue,
// joined by ", "; empty when none. After finishWorkAndClose: those it dropped.
std::string workDroppedForWantOfAThread();

}  // namespace dispatch
