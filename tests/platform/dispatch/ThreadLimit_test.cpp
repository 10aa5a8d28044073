// The queues, the timers and the waits of a program's way out in a process that can make no
// thread, as under an account's limit on processes and threads (ulimit -u) that its other
// processes use up. Each case runs in a process of its own, made to meet the limit itself:
// run as an account other than root (whom the limit does not hold), one that no other
// process has (the limit counts every process of the account), with a limit of none.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/StopSignals.h"
#include "platform/dispatch/Timer.h"
#include "tests/support/AccountWithoutProcesses.h"

namespace dispatch {
namespace {

rlimit allowedThreads{};

constexpr const char* kNoAccount = "each account ID this test may take has a process, which the limit would count";

// From here on the process, run as `account` when it is root, can make no thread, until
// allowThreadsAgain().
void refuseThreads(uid_t account) {
  if (::getrlimit(RLIMIT_NPROC, &allowedThreads) != 0) std::_Exit(5);
  const bool root = ::geteuid() == 0;
  if (root && (::setresgid(account, account, account) != 0 || ::setresuid(account, account, account) != 0)) {
    std::_Exit(6);
  }
  const rlimit none{0, allowedThreads.rlim_max};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(7);
  try {
    std::thread([] {}).join();
    std::_Exit(8);  // the limit does not hold this process: the case would show nothing
  } catch (const std::system_error&) {
  }
}

void allowThreadsAgain() {
  if (::setrlimit(RLIMIT_NPROC, &allowedThreads) != 0) std::_Exit(9);
}

const char* nameOf(MainLoopEnd end) {
  return end == MainLoopEnd::StopSignal ? "signal" : end == MainLoopEnd::Woken ? "woken" : "time";
}

// No worker thread at all: a serial queue keeps its blocks (a later sync runs them first,
// on its own thread) and a global queue drops its block, neither counting as work that
// runUntilIdle waits for; a timer waits, and the way out's server step runs here. Once a
// thread can be made again, the next block and the next timer start the threads, and
// what was kept runs.
void queuesAndTimersWithoutAThread(uid_t account) {
  ::alarm(60);  // a bound for a wait that never ends, not a pace
  refuseThreads(account);
  auto queue = Queue::serial("test.limited");
  std::string ran;
  queue->async([&] { ran += "a"; });
  Queue::global()->async([&] { ran += "g"; });
  runUntilIdle();
  ran += "|";
  queue->sync([&] { ran += "s"; });
  queue->async([&] { ran += "b"; });
  auto kept = Queue::main()->after(0, [&] { ran += "t"; });
  runMainLoopDuring([&] { ran += "d"; });
  ran += "|";
  allowThreadsAgain();
  queue->async([&] { ran += "c"; });
  runUntilIdle();
  auto next = Queue::main()->after(0, [&] {
    ran += "u";
    RunLoop::main().stop();
  });
  RunLoop::main().run();
  std::fprintf(stderr, "ran %s\n", ran.c_str());
  std::_Exit(0);
}

// Worker threads there are, all busy, and no thread of its own for any wait: a sync on a
// queue whose drain waits for a worker runs the drain itself, and the waits of a serving
// program and of its way out end at a signal, a wake or their time all the same.
void waitsWithoutAThreadOfTheirOwn(uid_t account) {
  ::alarm(60);  // a bound for a wait that never ends, not a pace
  if (!installStopSignals()) std::_Exit(3);
  int hold[2];
  if (::pipe(hold) != 0) std::_Exit(4);
  Semaphore started;
  Queue::serial("test.busy")->async([started, fd = hold[0]]() mutable {
    started.signal();
    char byte = 0;
    [[maybe_unused]] auto never = ::read(fd, &byte, 1);
  });
  started.wait();
  refuseThreads(account);

  auto waiting = Queue::serial("test.waiting");
  std::string ran;
  waiting->async([&] { ran += "a"; });
  waiting->sync([&] { ran += "s"; });

  Queue::main()->async([] { (void)::raise(SIGTERM); });
  runMainLoopUntilStopSignal();
  WayOut wayOut(600);
  const char* woken =
      nameOf(runMainLoopUntilStopSignalOrWake(wayOut, [](std::function<void()> wake) { Queue::main()->async(wake); }));
  WayOut brief(0.2);
  const char* timed = nameOf(runMainLoopUntilStopSignalOrWake(brief, [](std::function<void()>) {}));
  WayOut last(600);
  Queue::main()->async([] { (void)::raise(SIGTERM); });
  const bool finished = finishWorkAndClose(last);
  std::fprintf(stderr, "ran %s; serving wait stopped; way out %s, then %s; closed %s, cut short %d\n", ran.c_str(),
               woken, timed, finished ? "idle" : "with work running", last.cutShort() ? 1 : 0);
  std::_Exit(0);
}

// Blocks kept on a serial queue for want of a thread, the queue's handle gone: once a
// thread can be had they run, in their order, with no later call to that queue (the main
// run loop tries again by itself).
void keptBlocksRunOnceAThreadCanBeHad(uid_t account) {
  ::alarm(60);  // a bound for a wait that never ends, not a pace
  refuseThreads(account);
  std::string ran;
  auto queue = Queue::serial("test.kept");
  queue->async([&] { ran += "a"; });
  queue->async([&] {
    ran += "b";
    Queue::main()->async([] { RunLoop::main().stop(); });
  });
  queue.reset();
  Queue::main()->async([] { allowThreadsAgain(); });
  RunLoop::main().run();
  std::fprintf(stderr, "ran %s\n", ran.c_str());
  std::_Exit(0);
}

// The way out waits for blocks kept for want of a thread, within its time: they run once
// a thread can be had; with still none at its end they are dropped, and it says which.
void wayOutWithAKeptBlock(uid_t account, bool threadsComeBack) {
  ::alarm(60);  // a bound for a wait that never ends, not a pace
  refuseThreads(account);
  std::string ran;
  Queue::serial("test.kept")->async([&] { ran += "k"; });
  if (threadsComeBack) Queue::main()->async([] { allowThreadsAgain(); });
  WayOut wayOut(threadsComeBack ? 600 : 0.2);
  const bool finished = finishWorkAndClose(wayOut);
  std::fprintf(stderr, "ran %s; finished %d; dropped %s\n", ran.c_str(), finished ? 1 : 0,
               workDroppedForWantOfAThread().c_str());
  std::_Exit(0);
}

TEST(ThreadLimitDeathTest, BlocksKeptForWantOfAThreadRunOnceOneCanBeHad) {
  const auto account = testsupport::accountWithoutProcesses();
  if (!account) GTEST_SKIP() << kNoAccount;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(keptBlocksRunOnceAThreadCanBeHad(*account), ::testing::ExitedWithCode(0), "ran ab\n");
  EXPECT_EXIT(wayOutWithAKeptBlock(*account, true), ::testing::ExitedWithCode(0), "ran k; finished 1; dropped \n");
  EXPECT_EXIT(wayOutWithAKeptBlock(*account, false), ::testing::ExitedWithCode(0),
              "ran ; finished 1; dropped 1 block of test.kept\n");
}

TEST(ThreadLimitDeathTest, QueuesAndTimersKeepNoWorkForAThreadThatDoesNotExist) {
  const auto account = testsupport::accountWithoutProcesses();
  if (!account) GTEST_SKIP() << kNoAccount;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(queuesAndTimersWithoutAThread(*account), ::testing::ExitedWithCode(0), "ran \\|asd\\|bctu\n");
}

TEST(ThreadLimitDeathTest, TheWaitsEndWithoutAThreadOfTheirOwn) {
  const auto account = testsupport::accountWithoutProcesses();
  if (!account) GTEST_SKIP() << kNoAccount;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(waitsWithoutAThreadOfTheirOwn(*account), ::testing::ExitedWithCode(0),
              "ran as; serving wait stopped; way out woken, then time; closed with work running, cut short 1\n");
}

}  // namespace
}  // namespace dispatch
