// The stop watchdog (StopWatchdog.h), in a process of its own over a way out of 1 s: a main
// thread that answers the page without pause across the time, or across the margin after a
// second signal, each answer short, is left to reach its last save; one held in an answer
// from before the margin began is ended there, with the line that says why and where.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/StopSignals.h"
#include "platform/dispatch/StopWatchdog.h"

namespace dispatch {
namespace {

constexpr double kSeconds = 1;
constexpr Activity kWaiting{"waiting", ActivityKind::Responsive};
constexpr Activity kAnswering{"answering the page", ActivityKind::Busy};
constexpr Activity kLastSave{"saving its last changes", ActivityKind::LastSave};

int64_t nanoseconds(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

// An answer to the page on the main queue, run there: a short one takes a millisecond, so
// that the main thread is answering nearly all the time. With `held`, it sends the second
// signal when `second` asks for one, and never ends.
void answer(bool held, bool second) {
  Queue::main()->async([held, second] {
    MainActivityScope answering(kAnswering);
    if (!held) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    if (second) (void)::raise(SIGINT);
    for (;;) ::pause();
  });
  drainMainQueue();
}

// The first stop signal, then (with `second`) a second one, then answers: one `held`, or
// short ones without pause until the watchdog has looked twice after the time or the
// margin after the second signal; then the last save.
void answerAcrossTheJudgement(bool second, bool held) {
  ::alarm(60);  // a bound for a broken watchdog, not a pace
  if (!installStopSignals() || !startStopWatchdog(kSeconds)) std::_Exit(3);
  setMainActivity(kWaiting);
  (void)::raise(SIGTERM);
  if (held) answer(true, second);
  if (second) (void)::raise(SIGINT);
  const int64_t judged = detail::firstStopSignalAt() + nanoseconds(second ? 0 : kSeconds);
  const int64_t until = judged + nanoseconds(2 * kStopWatchdogMarginSeconds) + nanoseconds(0.1);
  while (detail::monotonicNanoseconds() < until) answer(false, false);
  setMainActivity(kLastSave);
  std::fprintf(stderr, "the last save began\n");
  std::_Exit(0);
}

TEST(StopWatchdogDeathTest, AnswersWithoutPauseAreLeftToEndAHeldOneEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    bool second;
    bool held;
    int status;
    const char* said;
  } rows[] = {
      {"the time, short answers", false, false, 0, "the last save began"},
      {"a second signal, short answers", true, false, 0, "the last save began"},
      {"the time, an answer held", false, true, 1,
       "tallify: the way out did not finish: 1 s passed since the first stop signal while Tallify was answering "
       "the page; nothing is lost"},
      {"a second signal, an answer held", true, true, 1,
       "tallify: the way out did not finish: a second stop signal came while Tallify was answering the page; "
       "nothing is lost"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EXIT(answerAcrossTheJudgement(row.second, row.held), ::testing::ExitedWithCode(row.status), row.said);
  }
}

}  // namespace
}  // namespace dispatch
