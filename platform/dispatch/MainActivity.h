#pragma once

#include <cstdint>

namespace dispatch {

// What the main thread is doing now, in words a person reads ("examining its home",
// "answering the page"), kept so that a program ended because its main thread did not come
// back (StopWatchdog.h) can say where it stood. Setting it costs a few atomic operations.
//
// The kind tells the stop watchdog whether the main thread will reach the way out's last
// save by itself once a stop signal came or the way out's time ran out:
//  - Busy: a step that may take any time (a start step, an answer to the page);
//  - Responsive: the main thread ends this at a stop signal or at the end of the time
//    (idle in its run loop, the way out's own waits);
//  - LastSave: the way out's last save; once one began, the watchdog ends nothing.
enum class ActivityKind { Busy, Responsive, LastSave };

// One activity, kept by address: define it once with static storage duration.
struct Activity {
  const char* description;
  ActivityKind kind;
};

// What the main thread does from now on. After the watchdog has claimed the program's end
// the calling thread never returns from here: the process is ending.
void setMainActivity(const Activity& activity);

// Sets `activity` for the lifetime of the scope, then the one before it again.
class MainActivityScope {
 public:
  explicit MainActivityScope(const Activity& activity);
  ~MainActivityScope();
  MainActivityScope(const MainActivityScope&) = delete;
  MainActivityScope& operator=(const MainActivityScope&) = delete;

 private:
  const Activity* previous_;
};

// Sets, for the lifetime of the scope, the current activity as Busy under its own words,
// when it is Responsive: for a step of the way out that the main thread runs itself, with
// no thread to be had for it, where it would otherwise go on running its run loop. That
// step does not end at a further signal or at the end of the time, so the stop watchdog
// ends the program there as it ends a start step that overran.
class BusyItselfScope {
 public:
  BusyItselfScope();
  ~BusyItselfScope();
  BusyItselfScope(const BusyItselfScope&) = delete;
  BusyItselfScope& operator=(const BusyItselfScope&) = delete;

 private:
  const Activity* previous_ = nullptr;  // nullptr when nothing was changed
};

// For the tests that hold the main thread at a named point: when the environment variable
// TALLIFY_TEST_HOLD_AT names `step` (it holds a comma-separated list of steps, each held
// every time it is reached) and TALLIFY_TEST_HOLD_FIFO names a FIFO that exists now,
// opens it and reads until a byte or its end comes (the test opening it for writing
// learns that the program is held there; writing or closing releases it); the byte 's'
// releases it once a stop signal has reached its handler. Otherwise nothing.
void holdIfTestAsks(const char* step);

namespace detail {

// The activity set last (a starting one before any was set).
const Activity* currentMainActivity();
// Whether the main thread has begun the last save.
bool lastSaveReached();

// What one look at the main thread saw: its activity and which main-queue block it ran.
// `block` changes when a block begins and when it ends (noteMainBlockBoundary), so two
// looks that see the same value saw the main thread in one block, or between the same two
// blocks, all the time in between. `stamp` changes with every change of either.
struct MainThreadLook {
  const Activity* activity = nullptr;
  uint64_t block = 0;
  uint64_t stamp = 0;
};
// A consistent look at the main thread, from any thread.
MainThreadLook lookAtMainThread();
// Takes the program's end away from the main thread while it still does what `seen` saw
// (the same activity in the same block): true when it did, and from then on
// setMainActivity and noteMainBlockBoundary block for good. False when the main thread has
// moved on meanwhile.
bool claimForcedEnd(const MainThreadLook& seen);
// Called by the main thread as each main-queue block begins and as it ends.
void noteMainBlockBoundary();

}  // namespace detail

}  // namespace dispatch
