#include "platform/dispatch/StopWatchdog.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/base/ResourceLimits.h"
#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/StopSignals.h"

namespace dispatch {
namespace {

std::mutex unsavedMutex;
std::string& unsavedWork() {
  static auto* text = new std::string("nothing is lost");  // never destroyed: read up to the end
  return *text;
}

// Writes `line` to standard error with write(2): stdio's lock may be held by the main
// thread that is stuck.
void sayOnStandardError(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Waits on `fd` for one byte: true when it came, false when the pipe failed or, with a
// `deadline` (CLOCK_MONOTONIC ns, 0 for none), that time came first.
bool waitForWatchedSignal(int fd, int64_t deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const int64_t left = deadline - detail::monotonicNanoseconds();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, 1000));
    }
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Sleeps until CLOCK_MONOTONIC reaches `when` (ns).
void sleepUntil(int64_t when) {
  const timespec at{static_cast<time_t>(when / 1000000000), static_cast<long>(when % 1000000000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

int64_t nanoseconds(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

bool busy(const detail::MainThreadLook& look) { return look.activity->kind == ActivityKind::Busy; }

void watchTheStop(int fd, double seconds) {
  if (!waitForWatchedSignal(fd, 0)) return;
  const int64_t first = detail::firstStopSignalAt();
  const int64_t deadline = (first ? first : detail::monotonicNanoseconds()) + nanoseconds(seconds);
  const int64_t margin = nanoseconds(kStopWatchdogMarginSeconds);
  char why[96];
  int64_t judgement = deadline;
  if (waitForWatchedSignal(fd, deadline - margin)) {
    std::snprintf(why, sizeof why, "a second stop signal came");
    judgement = std::min(deadline, detail::monotonicNanoseconds() + margin);
  } else {
    std::snprintf(why, sizeof why, "%g s passed since the first stop signal", seconds);
  }
  // The way out stops waiting now, and begins no answer to the page from here on: a block
  // the main thread runs now has the margin to end.
  detail::MainThreadLook before = detail::lookAtMainThread();
  sleepUntil(judgement);
  for (;;) {
    if (detail::lastSaveReached()) {
      if (detail::currentMainActivity()->kind == ActivityKind::LastSave) {
        sayOnStandardError(std::string("tallify: ") + why + "; waiting for the last save to end\n");
      }
      return;
    }
    const detail::MainThreadLook now = detail::lookAtMainThread();
    if (busy(now) && busy(before) && now.block == before.block) {
      // Held since the look before: a step or an answer that does not end by itself.
      if (!detail::claimForcedEnd(now)) continue;
      std::string lost;
      {
        std::lock_guard lock(unsavedMutex);
        lost = unsavedWork();
      }
      sayOnStandardError(std::string("tallify: the way out did not finish: ") + why + " while Tallify was " +
                         now.activity->description + "; " + lost + "\n");
      ::_exit(1);
    }
    // Busy in a block begun since: judged at the next look. Responsive: the main thread's
    // own waits end at the signal or the time, it is on its way.
    before = now;
    std::this_thread::sleep_for(busy(now) ? std::chrono::nanoseconds(margin) : std::chrono::milliseconds(10));
  }
}

}  // namespace

bool startStopWatchdog(double seconds, foundation::Error* error) {
  int code = 0;
  const int fd = detail::stopSignalWatchFd(&code);
  if (fd < 0) {
    if (error) {
      *error = {"StopWatchdogErrorDomain", code,
                "no pipe to watch the stop signals: " + foundation::failureReason(code), {}};
    }
    return false;
  }
  try {
    std::thread(watchTheStop, fd, seconds).detach();
  } catch (const std::system_error& failure) {
    const int code = failure.code().value();
    if (error) *error = {"StopWatchdogErrorDomain", code, foundation::noThreadReason(code), {}};
    return false;
  }
  return true;
}

void noteUnsavedWork(std::string whatIsLost) {
  std::lock_guard lock(unsavedMutex);
  unsavedWork() = std::move(whatIsLost);
}

}  // namespace dispatch
