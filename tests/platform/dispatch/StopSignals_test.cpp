#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/StopSignals.h"
#include "tests/support/ManualClockTest.h"

namespace dispatch {
namespace {

TEST(StopSignalsTest, ASignalEndsTheLoopAlsoWhenItCameBeforeTheLoopRan) {
  ASSERT_TRUE(installStopSignals());
  for (int signal : {SIGTERM, SIGINT}) {
    // Arrives before the loop runs: the stop must not be lost.
    ASSERT_EQ(raise(signal), 0);
    std::atomic<bool> ranBlock{false};
    Queue::main()->async([&] { ranBlock = true; });
    runMainLoopUntilStopSignal();
    EXPECT_TRUE(ranBlock) << signal;
  }
}

TEST(StopSignalsTest, AShutdownStepMayWaitForTheMainQueue) {
  int value = 0;
  // As a server's stop waits for requests that wait inside Queue::main()->sync.
  runMainLoopDuring([&] { Queue::main()->sync([&] { value = 42; }); });
  EXPECT_EQ(value, 42);
}

TEST(StopSignalsTest, ABoundedWaitEndsAtAWakeASignalOrItsLimit) {
  ASSERT_TRUE(installStopSignals());
  // Woken from another thread while the loop runs; a later wake does nothing.
  std::function<void()> wake;
  WayOut wayOut(600);
  auto end = runMainLoopUntilStopSignalOrWake(wayOut, [&](std::function<void()> w) {
    wake = w;
    Queue::global()->async([w] { w(); });
  });
  EXPECT_EQ(end, MainLoopEnd::Woken);
  wake();
  EXPECT_FALSE(wayOut.cutShort());

  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(runMainLoopUntilStopSignalOrWake(wayOut, [](std::function<void()>) {}), MainLoopEnd::StopSignal);
  EXPECT_TRUE(wayOut.cutShort());

  std::atomic<bool> ranBlock{false};
  Queue::main()->async([&] { ranBlock = true; });
  WayOut noTime(0);
  EXPECT_EQ(runMainLoopUntilStopSignalOrWake(noTime, [](std::function<void()>) {}), MainLoopEnd::TimeLimit);
  EXPECT_TRUE(ranBlock) << "the main queue runs meanwhile";
}

using WayOutTest = testsupport::ManualClockTest;

// The time of the way out is counted from its start for all its waits together: what an
// earlier step took is gone for the later ones.
TEST_F(WayOutTest, ItsWaitsShareOneTimeLimit) {
  ASSERT_TRUE(installStopSignals());
  WayOut wayOut(10);
  clock_->advance(4.0);  // an earlier step of the way out (the server's stop) took 4 s
  EXPECT_DOUBLE_EQ(wayOut.secondsLeft(), 6.0);
  // The clock reaches the end while the wait runs the main queue.
  auto end = runMainLoopUntilStopSignalOrWake(wayOut, [&](std::function<void()>) {
    Queue::main()->async([&] { clock_->advance(6.0); });
  });
  EXPECT_EQ(end, MainLoopEnd::TimeLimit);
  EXPECT_DOUBLE_EQ(elapsed(), 10.0);
  EXPECT_EQ(wayOut.secondsLeft(), 0.0);
  // A later wait has nothing left: it runs what is queued and ends, the clock standing.
  std::atomic<bool> ranBlock{false};
  Queue::main()->async([&] { ranBlock = true; });
  EXPECT_EQ(runMainLoopUntilStopSignalOrWake(wayOut, [](std::function<void()>) {}), MainLoopEnd::TimeLimit);
  EXPECT_TRUE(ranBlock);
  EXPECT_FALSE(wayOut.cutShort());
}

// A further signal ends the wait it comes in and every later one, with time left and
// without another signal.
TEST_F(WayOutTest, AFurtherSignalEndsEveryLaterWaitAtOnce) {
  ASSERT_TRUE(installStopSignals());
  WayOut wayOut(10);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(runMainLoopUntilStopSignalOrWake(wayOut, [](std::function<void()>) {}), MainLoopEnd::StopSignal);
  EXPECT_TRUE(wayOut.cutShort());
  EXPECT_EQ(wayOut.secondsLeft(), 0.0);
  EXPECT_EQ(runMainLoopUntilStopSignalOrWake(wayOut, [](std::function<void()>) {}), MainLoopEnd::StopSignal);
  EXPECT_EQ(elapsed(), 0.0) << "no time passed";
}

// A step of the way out (a server's stop) that has not ended when the way out's time ends
// or a further signal comes is left running, and the way out goes on; one that ends is
// waited for. The main-queue blocks the loop runs for it meanwhile hold the main thread as
// Busy, so that the stop watchdog ends one that overruns.
TEST_F(WayOutTest, AStepIsWaitedForUntilItEndsTheTimeEndsOrAFurtherSignalComes) {
  ASSERT_TRUE(installStopSignals());
  static constexpr Activity kStopping{"stopping", ActivityKind::Responsive};
  enum class Then { Ends, TimePasses, SignalComes };
  const struct {
    Then then;
    StepEnd expected;
  } rows[] = {{Then::Ends, StepEnd::Finished}, {Then::TimePasses, StepEnd::TimeLimit},
              {Then::SignalComes, StepEnd::StopSignal}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.then));
    MainActivityScope stopping(kStopping);
    WayOut wayOut(10);
    std::promise<void> letGo;
    auto ended = std::make_shared<std::promise<void>>();
    auto endedSeen = ended->get_future();
    ActivityKind whileAsked = ActivityKind::Responsive;
    const StepEnd end = runMainLoopDuring(
        wayOut, [&, then = row.then, letGoSeen = letGo.get_future().share(), ended] {
          Queue::main()->sync([&] {
            whileAsked = detail::currentMainActivity()->kind;
            if (then == Then::TimePasses) clock_->advance(10);
            if (then == Then::SignalComes) (void)raise(SIGTERM);
          });
          if (then != Then::Ends) letGoSeen.wait();
          ended->set_value();
        });
    EXPECT_EQ(end, row.expected);
    EXPECT_EQ(whileAsked, ActivityKind::Busy);
    EXPECT_EQ(detail::currentMainActivity(), &kStopping);
    EXPECT_EQ(wayOut.cutShort(), row.then == Then::SignalComes);
    if (row.then != Then::Ends) {
      EXPECT_EQ(endedSeen.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "left running";
    }
    letGo.set_value();
    endedSeen.wait();
  }
}

// In a process of its own (the main thread is turned away for good): a step of the way out
// that queues a block for the main thread, then a wait for it (as a page's answer waits)
// behind that block, then holds unless it `ends`. The block ahead moves the clock to the
// way out's end or sends a further signal when `then` says so, and waits, within a bound
// for a broken wait, until the wait behind it is answered. Prints how the step ended,
// what the wait behind met and what a wait for the main thread meets afterwards.
void leaveAStepWithAWaitQueued(const char* then) {
  ::alarm(60);  // a bound for a broken way out, not a pace
  auto clock = std::make_shared<foundation::ManualClock>();
  foundation::Clock::setCurrent(clock);
  if (!installStopSignals()) std::_Exit(3);
  const std::string_view what(then);
  WayOut wayOut(10);
  std::promise<void> letGo;
  std::promise<bool> behind;
  auto behindSeen = behind.get_future().share();
  std::atomic<bool> ranBehind{false};
  bool answeredWhileAhead = false;
  const StepEnd end = runMainLoopDuring(wayOut, [&, letGoSeen = letGo.get_future().share()] {
    Queue::main()->async([&] {
      if (what == "time") clock->advance(10);
      if (what == "signal") (void)::raise(SIGTERM);
      if (what != "ends") answeredWhileAhead = behindSeen.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    behind.set_value(syncOnMainUnlessAway([&] { ranBehind = true; }));
    if (what != "ends") letGoSeen.wait();
  });
  bool later = false;
  runMainLoopDuring([&] { later = syncOnMainUnlessAway([] {}); });
  std::fprintf(stderr, "step %s; behind: %s%s; later: %s\n",
               end == StepEnd::Finished ? "finished" : end == StepEnd::TimeLimit ? "left at the time" : "left at the signal",
               behindSeen.get() ? "answered" : "refused", ranBehind ? ", ran" : "",
               later ? "answered" : "refused");
  std::fprintf(stderr, "answered while the block ahead ran: %d\n", answeredWhileAhead ? 1 : 0);
  std::_Exit(0);
}

// From the moment a step is left, at the way out's end or at a further signal, what waits
// for the main thread and has not begun is refused and never runs, also what was queued
// before that moment and would come before the loop's own end: an answer to a page must
// not begin after the way out stopped waiting. The block running then ends as it would.
// A step that ends refuses nothing.
TEST(StopSignalsDeathTest, AStepLeftRefusesTheWaitsForTheMainThreadNotBegunByThen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* then;
    const char* expected;
  } rows[] = {
      {"ends", "step finished; behind: answered, ran; later: answered\nanswered while the block ahead ran: 0"},
      {"time", "step left at the time; behind: refused; later: refused\nanswered while the block ahead ran: 1"},
      {"signal", "step left at the signal; behind: refused; later: refused\nanswered while the block ahead ran: 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.then);
    EXPECT_EXIT(leaveAStepWithAWaitQueued(row.then), ::testing::ExitedWithCode(0), row.expected);
  }
}

// Whether a wait of the way out ends at once (a stop signal came) rather than at the wake
// its set-up gives it straight away.
const char* nextWaitEnd(WayOut& wayOut) {
  const MainLoopEnd end = runMainLoopUntilStopSignalOrWake(wayOut, [](std::function<void()> wake) { wake(); });
  return end == MainLoopEnd::StopSignal ? "signal" : end == MainLoopEnd::Woken ? "woken" : "time";
}

// In a process of its own, whose SIGHUP is as `hangUp` when the handlers are installed:
// two hang-ups, then what the stop and the next waits of the way out saw, and a write to a
// pipe nobody reads.
void hangUpTwice(void (*hangUp)(int)) {
  ::alarm(60);  // a bound for a broken wait, not a pace
  ::signal(SIGHUP, hangUp);
  ::signal(SIGPIPE, SIG_DFL);
  if (!installStopSignals()) std::_Exit(3);
  struct sigaction kept {};
  (void)sigaction(SIGHUP, nullptr, &kept);
  // A closing terminal's two hang-ups, both in before anything reads the first.
  (void)::raise(SIGHUP);
  (void)::raise(SIGHUP);
  WayOut wayOut(600);
  const char* first = "none";
  if (kept.sa_handler != SIG_IGN) {
    runMainLoopUntilStopSignal();
    first = "stopped";
  }
  const char* afterHangUps = nextWaitEnd(wayOut);
  (void)::raise(SIGTERM);
  const char* afterTerm = nextWaitEnd(wayOut);
  // The reader is gone, as a closed terminal's pipe is: the write fails, nothing ends.
  int ends[2];
  if (::pipe(ends) != 0) std::_Exit(4);
  ::close(ends[0]);
  const bool writeFailed = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
  std::fprintf(stderr, "hang-up %s; %s, then %s; ignored %d; broken pipe %d\n", first, afterHangUps, afterTerm,
               kept.sa_handler == SIG_IGN ? 1 : 0, writeFailed ? 1 : 0);
  std::_Exit(0);
}

// A closed terminal stops the program as SIGTERM does; the second hang-up a closing
// terminal may send is not the further signal that ends the way out's waits at once (a
// SIGTERM still is). A program started with SIGHUP ignored (nohup) keeps ignoring it. A
// write to an output nobody reads fails rather than ending the program.
TEST(StopSignalsDeathTest, AHangUpStopsOnceAndAnIgnoredOneStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(hangUpTwice(SIG_DFL), ::testing::ExitedWithCode(0),
              "hang-up stopped; woken, then signal; ignored 0; broken pipe 1");
  EXPECT_EXIT(hangUpTwice(SIG_IGN), ::testing::ExitedWithCode(0),
              "hang-up none; woken, then signal; ignored 1; broken pipe 1");
}

}  // namespace
}  // namespace dispatch
