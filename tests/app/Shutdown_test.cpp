// The program's way out after a stop signal (app/Shutdown.h) with its clock moved by hand:
// an upload to a service that never answers (a background task that never ends), the
// store's save at the end, and work still running after it. Each case runs in a process of
// its own: the way out stops the timers and closes the worker threads for good.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app/Shutdown.h"
#include "platform/base/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/StopSignals.h"
#include "platform/foundation/AppHome.h"
#include "platform/uikit/UIApplication.h"

namespace tallify {
namespace {

struct WayOutCase {
  const char* name;
  int signals;                // at once, before the way out begins
  double serverStopSeconds;   // what stopping the server takes
  double waitSeconds;         // how far the clock moves while the upload is waited for
  bool uploadAnswered;        // the upload's task ends while it is waited for
  bool workLeft;              // the save leaves work running on a queue
  const char* expected;       // what the way out did, as the child prints it
};

// Stands for the app: going to the background begins the upload's background task; the
// end saves. Counts what happened.
class Delegate : public uikit::UIApplicationDelegate {
 public:
  explicit Delegate(const WayOutCase& c) : case_(c) {}
  void applicationDidEnterBackground() override {
    auto application = uikit::UIApplication::shared();
    const auto task = application->beginBackgroundTask("upload", [this] { ++expired; });
    if (case_.uploadAnswered) dispatch::Queue::main()->async([application, task] { application->endBackgroundTask(task); });
    // Timers due meanwhile would fire here: advance() fires them.
    if (case_.waitSeconds > 0) dispatch::Queue::main()->async([seconds = case_.waitSeconds] { dispatch::advance(seconds); });
  }
  void applicationWillTerminate() override {
    ++saved;
    if (case_.workLeft) {
      dispatch::Queue::global()->async([] { std::promise<void>().get_future().wait(); });
    }
  }
  int saved = 0;
  int expired = 0;

 private:
  const WayOutCase& case_;
};

void runWayOut(const WayOutCase& c) {
  ::alarm(60);  // a bound for a broken way out, not a pace
  // The way out writes the app's preferences when they changed; nothing here changes them,
  // and they are read from a home that does not exist, never the user's own.
  foundation::AppHome::setCurrent(std::filesystem::temp_directory_path() /
                                  ("tallify-shutdown-no-home-" + std::to_string(::getpid())));
  auto clock = std::make_shared<foundation::ManualClock>();
  foundation::Clock::setCurrent(clock);
  if (!dispatch::installStopSignals()) std::_Exit(3);
  auto application = std::make_shared<uikit::UIApplication>();
  uikit::UIApplication::setShared(application);
  auto delegate = std::make_shared<Delegate>(c);
  application->setDelegate(delegate);
  if (!application->launch({}, true)) std::_Exit(4);
  // An experiments fetch due while the upload is waited for.
  bool fetched = false;
  auto fetch = dispatch::Queue::serial("test.experiments")->after(5, [&fetched] { fetched = true; });
  for (int i = 0; i < c.signals; ++i) (void)::raise(SIGTERM);
  dispatch::runMainLoopUntilStopSignal();
  const auto start = clock->monotonic();
  dispatch::WayOut wayOut(kWayOutSeconds);
  const bool finished =
      shutDown(*application, wayOut, [&] { clock->advance(c.serverStopSeconds); }).workFinished;
  const double took = std::chrono::duration<double>(clock->monotonic() - start).count();
  std::fprintf(stderr, "way out: %g s, saved %d, expired %d, fetched %d, finished %d\n", took, delegate->saved,
               delegate->expired, fetched ? 1 : 0, finished ? 1 : 0);
  std::_Exit(0);
}

const WayOutCase kCases[] = {
    // One deadline from the signal: the server's 4 s and the wait's 6 s use it all; the
    // work left after the save gets nothing more.
    {"one signal, the upload never answered", 1, 4, 6, false, true,
     "way out: 10 s, saved 1, expired 1, fetched 0, finished 0"},
    // The second signal ends every wait at once; the save still runs.
    {"two signals at once", 2, 0, 0, false, true, "way out: 0 s, saved 1, expired 1, fetched 0, finished 0"},
    // An upload answered ends the wait, and the way out goes on at once.
    {"the upload answered", 1, 0, 0, true, false, "way out: 0 s, saved 1, expired 0, fetched 0, finished 1"},
};

TEST(ShutdownDeathTest, OneDeadlineFromTheSignalAndASecondSignalEndsItTheSaveStillRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const WayOutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(runWayOut(c), ::testing::ExitedWithCode(0), c.expected);
  }
}

}  // namespace
}  // namespace tallify
