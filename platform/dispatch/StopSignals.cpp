#include "platform/dispatch/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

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

void runMainLoopDuring(const std::function<void()>& task) {
  std::thread worker([&task] {
    task();
    stopMainLoopSoon();
  });
  RunLoop::main().run();
  worker.join();
}

}  // namespace dispatch
