#include "platform/dispatch/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Runtime.h"

namespace dispatch {
namespace {

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto written = write(stopPipe[1], &byte, 1);
  errno = saved;
}

// Stops the main run loop from inside it, so that a stop asked for before run() started
// is not lost.
void stopMainLoopSoon() {
  Queue::main()->async([] { RunLoop::main().stop(); });
}

// Waits on the calling thread for a stop signal, a byte on `wakeFd` (read) or `seconds` of
// real time, whichever comes first.
MainLoopEnd waitForStopOrWake(double seconds, int wakeFd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(seconds, 0.0));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return MainLoopEnd::TimeLimit;
    pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return MainLoopEnd::TimeLimit;
    char byte = 0;
    if (fds[0].revents & POLLIN) {
      if (read(stopPipe[0], &byte, 1) == 1) return MainLoopEnd::StopSignal;
    } else if (fds[1].revents & POLLIN) {
      [[maybe_unused]] auto drained = read(wakeFd, &byte, 1);
      return MainLoopEnd::Woken;
    }
  }
}

}  // namespace

bool installStopSignals(foundation::Error* error) {
  if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC) != 0) {
    if (error) {
      *error = {"StopSignalsErrorDomain", errno, std::string("cannot make the stop pipe: ") + std::strerror(errno), {}};
    }
    return false;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return true;
}

void runMainLoopUntilStopSignal() {
  std::thread waiter([] {
    char byte = 0;
    while (read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    stopMainLoopSoon();
  });
  RunLoop::main().run();
  waiter.join();
}

MainLoopEnd runMainLoopUntilStopSignalOrWake(double seconds,
                                             const std::function<void(std::function<void()> wake)>& setUp) {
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
  MainLoopEnd end = MainLoopEnd::TimeLimit;
  std::thread waiter([&] {
    end = waitForStopOrWake(seconds, wakePipe->fds[0]);
    stopMainLoopSoon();
  });
  RunLoop::main().run();
  waiter.join();
  return end;
}

void runMainLoopDuring(const std::function<void()>& task) {
  std::thread worker([&task] {
    task();
    stopMainLoopSoon();
  });
  RunLoop::main().run();
  worker.join();
}

bool finishWorkAndClose(double seconds) {
  auto& rt = detail::Runtime::shared();
  rt.becomeMainThread();
  // The waiter ends the wait on a stop signal or at the time limit; `finished` tells it
  // that the wait ended otherwise.
  int finished[2] = {-1, -1};
  const bool canWait = pipe2(finished, O_CLOEXEC) == 0;
  bool cutShort = !canWait;
  std::thread waiter;
  if (canWait) {
    waiter = std::thread([&] {
      if (waitForStopOrWake(seconds, finished[0]) == MainLoopEnd::Woken) return;
      std::lock_guard lock(rt.mutex);
      cutShort = true;
      rt.changed.notify_all();
    });
  }
  bool idle = false;
  for (;;) {
    detail::MainItem item;
    {
      std::unique_lock lock(rt.mutex);
      rt.changed.wait(lock, [&] { return cutShort || rt.active == 0 || !rt.mainItems.empty(); });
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
  if (canWait) {
    const char byte = 1;
    [[maybe_unused]] auto written = write(finished[1], &byte, 1);
    waiter.join();
    close(finished[0]);
    close(finished[1]);
  }
  return idle;
}

}  // namespace dispatch
