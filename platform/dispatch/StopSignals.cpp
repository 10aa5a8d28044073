#include "platform/dispatch/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Runtime.h"
#include "platform/dispatch/TimerService.h"
#include "platform/base/Clock.h"
#include "platform/base/ResourceLimits.h"

namespace dispatch {
namespace {

int stopPipe[2] = {-1, -1};
// The stop watchdog's own copy of each signal (StopWatchdog.h); its write end never blocks,
// so a program without a watchdog loses nothing by signals no one reads.
int watchPipe[2] = {-1, -1};
int watchPipeError = 0;  // the error of the watch pipe's making, while it has none
std::atomic<int> signalsReceived{0};
// CLOCK_MONOTONIC nanoseconds of the first stop signal (0 before it).
std::atomic<int64_t> firstSignalAt{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);
// A closing terminal may hang up twice (the terminal itself, then the shell passing it on
// to its jobs): only the first hang-up is a stop signal. Lock-free, so the handler may use it.
std::atomic<bool> hungUp{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onStopSignal(int number) {
  if (number == SIGHUP && hungUp.exchange(true)) return;
  const int saved = errno;
  if (signalsReceived.fetch_add(1) == 0) firstSignalAt.store(detail::monotonicNanoseconds());
  const char byte = 1;
  [[maybe_unused]] auto written = write(stopPipe[1], &byte, 1);
  if (watchPipe[1] >= 0) written = write(watchPipe[1], &byte, 1);
  errno = saved;
}

// A write to an output whose reader has gone (a pipe into a closed terminal's program)
// then fails with EPIPE instead of ending the program before it has saved. Caught rather
// than ignored: a caught signal goes back to its default in programs started from here.
void onBrokenPipe(int) {}

// Stops the main run loop from inside it, so that a stop asked for before run() started
// is not lost.
void stopMainLoopSoon() {
  Queue::main()->async([] { RunLoop::main().stop(); });
}

int64_t monotonicNow() { return foundation::Clock::current()->monotonic().count(); }

// A deadline that never comes.
constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

// How often a wait with no thread of its own (none can be made) looks for what ends it.
constexpr std::chrono::milliseconds kLookEvery{10};

// Waits at most `timeoutMs` (0: not at all) for a stop signal or a byte on `wakeFd` (read;
// -1 for none), then looks whether the Clock's monotonic time has reached `deadline`: what
// came, a signal or byte before the time; nothing when none of them.
std::optional<MainLoopEnd> lookForStopOrWake(int64_t deadline, int wakeFd, int timeoutMs) {
  pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready = 0;
  // A signal that ends the poll has written its byte already: look again for it.
  while ((ready = poll(fds, 2, timeoutMs)) < 0 && errno == EINTR) {
  }
  char byte = 0;
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    if (read(stopPipe[0], &byte, 1) == 1) return MainLoopEnd::StopSignal;
  } else if (ready > 0 && (fds[1].revents & POLLIN)) {
    [[maybe_unused]] auto drained = read(wakeFd, &byte, 1);
    return MainLoopEnd::Woken;
  }
  if (monotonicNow() >= deadline) return MainLoopEnd::TimeLimit;
  return std::nullopt;
}

// Waits on the calling thread for a stop signal, a byte on `wakeFd` (read) or the Clock's
// monotonic time to reach `deadline`, whichever comes first; a signal or byte already there
// counts also when the time is up. A ManualClock does not tell anyone when it moves, so
// under one the wait looks at it every millisecond of real time.
MainLoopEnd waitForStopOrWake(int64_t deadline, int wakeFd) {
  for (;;) {
    const auto clock = foundation::Clock::current();
    const int64_t left = deadline - clock->monotonic().count();
    const int slice = left <= 0 ? 0
                      : clock->isManual()
                          ? 1
                          : static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, 100));
    if (const auto end = lookForStopOrWake(deadline, wakeFd, slice)) return *end;
  }
}

// Runs the main run loop on the calling thread until `wait`, run on a thread of its own,
// returns. When no thread can be made (a limit on threads), `withoutAThread` runs instead.
void runMainLoopWaiting(const std::function<void()>& wait, const std::function<void()>& withoutAThread) {
  std::thread waiter;
  try {
    waiter = std::thread([&wait] {
      wait();
      stopMainLoopSoon();
    });
  } catch (const std::system_error&) {
    withoutAThread();
    return;
  }
  RunLoop::main().run();
  waiter.join();
}

}  // namespace

bool installStopSignals(foundation::Error* error) {
  if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC) != 0) {
    if (error) {
      const int code = errno;
      *error = {"StopSignalsErrorDomain", code, "cannot make the stop pipe: " + foundation::failureReason(code), {}};
    }
    return false;
  }
  if (watchPipe[0] < 0 && pipe2(watchPipe, O_CLOEXEC) == 0) {
    fcntl(watchPipe[1], F_SETFL, fcntl(watchPipe[1], F_GETFL) | O_NONBLOCK);
  } else if (watchPipe[0] < 0) {
    watchPipeError = errno;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A hang-up ignored when the program started (nohup) stays ignored: whoever started it
  // so wants it to outlive its terminal.
  struct sigaction hangUp {};
  if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
  struct sigaction brokenPipe {};
  if (sigaction(SIGPIPE, nullptr, &brokenPipe) == 0 && brokenPipe.sa_handler != SIG_IGN) {
    brokenPipe = action;
    brokenPipe.sa_handler = onBrokenPipe;
    sigaction(SIGPIPE, &brokenPipe, nullptr);
  }
  return true;
}

void runMainLoopUntilStopSignal() {
  runMainLoopWaiting(
      [] {
        char byte = 0;
        while (read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
      },
      [] {
        detail::runMainLoopLooking([] { return lookForStopOrWake(kNoDeadline, -1, 0).has_value(); }, kLookEvery);
      });
}

int stopSignalsReceived() { return signalsReceived.load(); }

double secondsSinceFirstStopSignal() {
  const int64_t first = firstSignalAt.load();
  if (first == 0) return 0;
  return std::max<int64_t>(detail::monotonicNanoseconds() - first, 0) / 1e9;
}

namespace detail {

int64_t monotonicNanoseconds() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

int stopSignalWatchFd(int* error) {
  if (error) *error = watchPipeError;
  return watchPipe[0];
}

int64_t firstStopSignalAt() { return firstSignalAt.load(); }

}  // namespace detail

WayOut::WayOut(double seconds) : deadline_(monotonicNow() + detail::secondsToNanoseconds(seconds)) {}

double WayOut::secondsLeft() const {
  if (cutShort_) return 0;
  return std::max<int64_t>(deadline_ - monotonicNow(), 0) / 1e9;
}

namespace {

// runMainLoopUntilStopSignalOrWake; when the wait ends otherwise than by the wake (a stop
// signal, the time, a way out cut short already), `notWoken` runs first, on the thread that
// saw the end, before the main run loop is told to stop: what the loop would still run of
// its queue meanwhile can be kept from it there.
MainLoopEnd runMainLoopUntilEnd(WayOut& wayOut, const std::function<void(std::function<void()> wake)>& setUp,
                                const std::function<void()>& notWoken) {
  // The wake pipe lives as long as a wake function does, so a late call writes to an open
  // pipe no one reads.
  struct WakePipe {
    int fds[2] = {-1, -1};
    WakePipe() {
      if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
    }
    ~WakePipe() {
      for (int fd : fds) {
        if (fd >= 0) close(fd);
      }
    }
  };
  auto wakePipe = std::make_shared<WakePipe>();
  setUp([wakePipe] {
    const char byte = 1;
    if (wakePipe->fds[1] < 0) return;
    [[maybe_unused]] auto written = write(wakePipe->fds[1], &byte, 1);
  });
  // A way out cut short waits no more; the wake pipe then stands for no wake at all.
  const bool cutShort = wayOut.cutShort();
  MainLoopEnd end = MainLoopEnd::StopSignal;
  const int wakeFd = wakePipe->fds[0];
  const auto ended = [&] {
    if (end != MainLoopEnd::Woken && notWoken) notWoken();
  };
  runMainLoopWaiting(
      [&] {
        if (!cutShort) end = waitForStopOrWake(wayOut.deadline(), wakeFd);
        ended();
      },
      [&] {
        detail::runMainLoopLooking(
            [&] {
              if (cutShort) {
                ended();
                return true;
              }
              const auto now = lookForStopOrWake(wayOut.deadline(), wakeFd, 0);
              if (now) {
                end = *now;
                ended();
              }
              return now.has_value();
            },
            kLookEvery);
      });
  if (end == MainLoopEnd::StopSignal) wayOut.noteStopSignal();
  return end;
}

}  // namespace

MainLoopEnd runMainLoopUntilStopSignalOrWake(WayOut& wayOut,
                                             const std::function<void(std::function<void()> wake)>& setUp) {
  return runMainLoopUntilEnd(wayOut, setUp, {});
}

namespace {

// Runs `run` on a thread of its own (kept in *thread), else on a worker thread: false when
// neither can be had.
bool launchStep(std::function<void()> run, std::thread* thread) {
  try {
    *thread = std::thread(run);
    return true;
  } catch (const std::system_error&) {
  }
  auto& pool = detail::WorkerPool::shared();
  return !pool.isClosed() && pool.submit(std::move(run));
}

// A step the main thread runs itself, with no thread at all to be had for it. Away from
// the run loop: the waits for the main thread that came before it are answered first, and
// the later ones are refused rather than wait for a step that may wait for them. The step
// no longer ends at a signal or at the time by itself.
void runStepItself(const std::function<void()>& task) {
  MainThreadAway away;
  drainMainQueue();
  BusyItselfScope itself;
  task();
}

// A step of the way out, shared with the thread that runs it: the step may outlive the
// wait for it.
struct Step {
  std::function<void()> task;
  std::atomic<bool> finished{false};
};

// Makes the main run loop run its blocks as Busy while it stands.
class MainItemsBusy {
 public:
  MainItemsBusy()
      : previous_(std::exchange(detail::Runtime::shared().aroundMainItems, [](const std::function<void()>& run) {
          BusyItselfScope busy;
          run();
        })) {}
  ~MainItemsBusy() { detail::Runtime::shared().aroundMainItems = std::move(previous_); }
  MainItemsBusy(const MainItemsBusy&) = delete;
  MainItemsBusy& operator=(const MainItemsBusy&) = delete;

 private:
  std::function<void(const std::function<void()>&)> previous_;
};

}  // namespace

MainThreadAway::MainThreadAway() {
  auto& rt = detail::Runtime::shared();
  std::lock_guard lock(rt.mutex);
  wasAway_ = std::exchange(rt.mainAway, true);
}

MainThreadAway::~MainThreadAway() {
  auto& rt = detail::Runtime::shared();
  std::lock_guard lock(rt.mutex);
  rt.mainAway = wasAway_;
}

void runMainLoopDuring(const std::function<void()>& task) {
  runMainLoopWaiting(task, [&task] {
    // No thread of its own to be had: one of the worker threads runs the task while the
    // main queue runs here; with none, the task runs here alone.
    auto& pool = detail::WorkerPool::shared();
    const bool taken = !pool.isClosed() && pool.submit([&task] {
      task();
      stopMainLoopSoon();
    });
    if (taken) {
      RunLoop::main().run();
      return;
    }
    runStepItself(task);
  });
}

StepEnd runMainLoopDuring(WayOut& wayOut, std::function<void()> task) {
  auto step = std::make_shared<Step>();
  step->task = std::move(task);
  std::thread thread;
  bool launched = false;
  MainLoopEnd end = MainLoopEnd::Woken;
  {
    MainItemsBusy busy;
    end = runMainLoopUntilEnd(
        wayOut,
        [&](std::function<void()> wake) {
          launched = launchStep(
              [step, wake] {
                step->task();
                step->finished.store(true);
                wake();
              },
              &thread);
          if (!launched) wake();
        },
        // The step is left from here on: what waits for the main thread and has not begun
        // is refused at once, rather than run by the loop on its way out (for a page, an
        // answer begun after the wait ended).
        detail::turnAwayFromTheMainThread);
  }
  if (!launched) {
    runStepItself(step->task);
    return StepEnd::Finished;
  }
  if (step->finished.load()) {
    if (thread.joinable()) thread.join();
    return StepEnd::Finished;
  }
  // Left behind: its thread holds `step` (and what the task holds) for as long as it runs.
  if (thread.joinable()) thread.detach();
  return end == MainLoopEnd::StopSignal ? StepEnd::StopSignal : StepEnd::TimeLimit;
}

std::string workDroppedForWantOfAThread() { return detail::WorkerPool::shared().keptWork(); }

bool finishWorkAndClose(WayOut& wayOut) {
  auto& rt = detail::Runtime::shared();
  rt.becomeMainThread();
  // The waiter ends the wait on a stop signal or at the time limit; `finished` tells it
  // that the wait ended otherwise.
  int finished[2] = {-1, -1};
  const bool canWait = !wayOut.cutShort() && pipe2(finished, O_CLOEXEC) == 0;
  bool cutShort = !canWait;
  bool signalled = false;
  // Caller holds rt.mutex.
  const auto endWait = [&](MainLoopEnd end) {
    signalled = end == MainLoopEnd::StopSignal;
    cutShort = true;
    rt.changed.notify_all();
  };
  std::thread waiter;
  if (canWait) {
    try {
      waiter = std::thread([&] {
        const MainLoopEnd end = waitForStopOrWake(wayOut.deadline(), finished[0]);
        if (end == MainLoopEnd::Woken) return;
        std::lock_guard lock(rt.mutex);
        endWait(end);
      });
    } catch (const std::system_error&) {
    }
  }
  // With no thread to be had for the waiter (a limit on threads), the wait below looks for
  // the signal and the time itself, every kLookEvery. Blocks kept for want of a thread
  // are work to wait for: it tries to make one for them as often.
  const bool looking = canWait && !waiter.joinable();
  auto& pool = detail::WorkerPool::shared();
  bool idle = false;
  for (;;) {
    detail::MainItem item;
    {
      std::unique_lock lock(rt.mutex);
      std::optional<MainLoopEnd> seen;
      const bool retrying = pool.hasKept();
      const std::function<bool()> look = [&] {
        if (retrying) (void)pool.retryKept();
        if (!looking) return false;
        seen = lookForStopOrWake(wayOut.deadline(), -1, 0);
        return seen.has_value();
      };
      if (rt.wait(lock, [&] { return cutShort || (rt.active == 0 && !pool.hasKept()) || !rt.mainItems.empty(); },
                  looking || retrying ? &look : nullptr, kLookEvery)) {
        endWait(*seen);
      }
      if (!rt.mainItems.empty()) {
        item = std::move(rt.mainItems.front());
        rt.mainItems.pop_front();
      } else {
        // Nothing is queued or running, or the wait was cut short: in the same step as the
        // check, so that no block can start between the two.
        idle = rt.active == 0;
        detail::WorkerPool::shared().close();
        break;
      }
    }
    detail::runMainItem(item);
  }
  if (waiter.joinable()) {
    const char byte = 1;
    [[maybe_unused]] auto written = write(finished[1], &byte, 1);
    waiter.join();
  }
  if (canWait) {
    close(finished[0]);
    close(finished[1]);
  }
  if (signalled) wayOut.noteStopSignal();
  return idle;
}

}  // namespace dispatch
