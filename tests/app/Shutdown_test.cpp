// The program's way out after a stop signal (app/Shutdown.h) with its clock moved by hand:
// an upload to a service that never answers (a background task that never ends), a
// server's stop that never ends, the store's save at the end, and work still running after
// it. Each case runs in a process of
// its own: the way out stops the timers and closes the worker threads for good.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>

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
  bool serverStopEnds;        // else the server's stop, its time taken, waits for good
  const char* expected;       // what the way out did, as the child prints it
};

// A server's stop that never ends by itself, as one whose threads are stuck: once the way
// out left it and began its last save, it tries what a request still in flight would, a
// wait for the main thread, which must be refused rather than run after that save.
struct StuckServerStop {
  std::promise<void> saving;    // the last save began
  std::promise<bool> refused;   // what the stop's wait for the main thread met
  bool ranOnMain = false;
};

// Stands for the app: going to the background begins the upload's background task; the
// end saves. Counts what happened.
class Delegate : public uikit::UIApplicationDelegate {
 public:
  Delegate(const WayOutCase& c, std::shared_ptr<StuckServerStop> stuck) : case_(c), stuck_(std::move(stuck)) {}
  void applicationDidEnterBackground() override {
    auto application = uikit::UIApplication::shared();
    const auto task = application->beginBackgroundTask("upload", [this] { ++expired; });
    if (case_.uploadAnswered) dispatch::Queue::main()->async([application, task] { application->endBackgroundTask(task); });
    // Timers due meanwhile would fire here: advance() fires them.
    if (case_.waitSeconds > 0) dispatch::Queue::main()->async([seconds = case_.waitSeconds] { dispatch::advance(seconds); });
  }
  void applicationWillTerminate() override {
    ++saved;
    if (!case_.serverStopEnds) {
      stuck_->saving.set_value();
      auto answer = stuck_->refused.get_future();
      // A bound for a wait that is not refused (it would wait for the main thread, here).
      refused = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready && answer.get();
    }
    if (case_.workLeft) {
      dispatch::Queue::global()->async([] { std::promise<void>().get_future().wait(); });
    }
  }
  int saved = 0;
  int expired = 0;
  bool refused = false;

 private:
  const WayOutCase& case_;
  std::shared_ptr<StuckServerStop> stuck_;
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
  auto stuck = std::make_shared<StuckServerStop>();
  auto delegate = std::make_shared<Delegate>(c, stuck);
  application->setDelegate(delegate);
  if (!application->launch({}, true)) std::_Exit(4);
  // An experiments fetch due while the upload is waited for.
  bool fetched = false;
  auto fetch = dispatch::Queue::serial("test.experiments")->after(5, [&fetched] { fetched = true; });
  for (int i = 0; i < c.signals; ++i) (void)::raise(SIGTERM);
  dispatch::runMainLoopUntilStopSignal();
  const auto start = clock->monotonic();
  dispatch::WayOut wayOut(kWayOutSeconds);
  const auto end = shutDown(*application, wayOut, [&c, clock, stuck] {
    clock->advance(c.serverStopSeconds);
    if (c.serverStopEnds) return;
    stuck->saving.get_future().wait();
    stuck->refused.set_value(!dispatch::syncOnMainUnlessAway([stuck] { stuck->ranOnMain = true; }));
  });
  const double took = std::chrono::duration<double>(clock->monotonic() - start).count();
  const char* serverStop = end.serverStop == dispatch::StepEnd::Finished ? "ended"
                           : end.serverStop == dispatch::StepEnd::StopSignal ? "left at the signal"
                                                                             : "left at the time";
  std::fprintf(stderr, "way out: %g s, saved %d, expired %d, fetched %d, finished %d; server stop %s, refused %d\n",
               took, delegate->saved, delegate->expired, fetched ? 1 : 0, end.workFinished ? 1 : 0, serverStop,
               delegate->refused && !stuck->ranOnMain ? 1 : 0);
  std::_Exit(0);
}

const WayOutCase kCases[] = {
    // One deadline from the signal: the server's 4 s and the wait's 6 s use it all; the
    // work left after the save gets nothing more.
    {"one signal, the upload never answered", 1, 4, 6, false, true, true,
     "way out: 10 s, saved 1, expired 1, fetched 0, finished 0; server stop ended, refused 0"},
    // The second signal ends every wait at once; the save still runs.
    {"two signals at once, the server's stop stuck", 2, 0, 0, false, true, false,
     "way out: 0 s, saved 1, expired 1, fetched 0, finished 0; server stop left at the signal, refused 1"},
    // An upload answered ends the wait, and the way out goes on at once.
    {"the upload answered", 1, 0, 0, true, false, true,
     "way out: 0 s, saved 1, expired 0, fetched 0, finished 1; server stop ended, refused 0"},
    // A server's stop that takes the whole time and does not end is left there; the save
    // still runs, and what the stop still waits for on the main thread is refused.
    {"one signal, the server's stop stuck", 1, 10, 0, false, false, false,
     "way out: 10 s, saved 1, expired 1, fetched 0, finished 1; server stop left at the time, refused 1"},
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
