// The running program stopped while its main thread is held elsewhere than in the way out
// (a step of the start, an answer to the page), by a test-only hold it cannot leave by
// itself: the 10 s from the first signal and the second signal still end it, with a line
// saying why, where it stood and what is lost, and status 1; a stop during the start whose
// step ends in time ends the start before the address is printed; the last save, held past
// the 10 s, is waited for and completes; a server's stop held for good is left behind at
// the same bounds, the last save still run. Each run leaves a home the next start takes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramHold.h"
#include "tests/app/ProcessLimit.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::Hold;
using testsupport::TallifyProcess;
using testsupport::kAddressLine;

constexpr const char* kForcedEnd = "tallify: the way out did not finish: ";
constexpr const char* kSecondSignal = "a second stop signal came";
constexpr const char* kTimeUp = "10 s passed since the first stop signal";

// How the held program is told to stop, and the reason its end then states. The second
// signal is another one (Ctrl-C): two SIGTERMs sent at once may reach it as one.
struct Ending {
  const char* what;
  std::vector<int> signals;
  const char* reason;
};
const Ending kEndings[] = {
    {"SIGTERM, then Ctrl-C", {SIGTERM, SIGINT}, kSecondSignal},
    {"SIGTERM alone", {SIGTERM}, kTimeUp},
};

// The next start on `home` takes it and serves; its stop ends cleanly.
void expectTheNextStartWorks(const fs::path& home) {
  TallifyProcess next(home, {}, {});
  EXPECT_TRUE(next.waitForOutput(kAddressLine)) << next.output();
  EXPECT_EQ(next.stop(), 0) << next.output();
}

using ForcedStopRunningProgram = testsupport::ProgramHomeTest;

// Held in a step of the start (at the end of the launch).
TEST_F(ForcedStopRunningProgram, AStartHeldInAStepEndsAtTheSecondSignalOrAfterTenSeconds) {
  for (const Ending& c : kEndings) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    Hold hold(root_ / "hold");
    ASSERT_TRUE(hold.make());
    TallifyProcess program(home_, {}, hold.environment("launched"));
    ASSERT_TRUE(hold.waitUntilHeld(program)) << program.output();
    for (int number : c.signals) program.signal(number);
    EXPECT_EQ(program.waitForExit(), 1) << program.output();
    const std::string said = program.output();
    EXPECT_NE(said.find(std::string(kForcedEnd) + c.reason + " while Tallify was starting: launching ("),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("); nothing is lost\n"), std::string::npos) << said;
    EXPECT_EQ(said.find(kAddressLine), std::string::npos) << said;
    expectTheNextStartWorks(home_);
  }
}

// A stop signal while a step of the start runs, which then ends: the start ends after it,
// before its address is printed, by the way out (status 0).
TEST_F(ForcedStopRunningProgram, AStopDuringTheStartEndsItBeforeTheAddress) {
  for (const char* step : {"home-taken", "home-prepared", "launched", "serving"}) {
    SCOPED_TRACE(step);
    fs::remove_all(home_);
    Hold hold(root_ / "hold");
    ASSERT_TRUE(hold.make());
    TallifyProcess program(home_, {}, hold.environment(step));
    ASSERT_TRUE(hold.waitUntilHeld(program)) << program.output();
    program.signal(SIGTERM);
    hold.release(true);
    EXPECT_EQ(program.waitForExit(), 0) << program.output();
    const std::string said = program.output();
    EXPECT_EQ(said.find(kAddressLine), std::string::npos) << said;
    EXPECT_EQ(said.find(kForcedEnd), std::string::npos) << said;
    EXPECT_NE(said.find("Tallify stopped"), std::string::npos) << said;
    expectTheNextStartWorks(home_);
  }
}

// Held while it answers the page, after a payment was booked (its alert still open): the
// forced end loses nothing the page was answered for.
TEST_F(ForcedStopRunningProgram, AnAnswerHeldEndsAtTheSecondSignalOrAfterTenSecondsLosingNothingAnswered) {
  for (const Ending& c : kEndings) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    ASSERT_TRUE(testsupport::seedStore(home_, "report"));
    ASSERT_EQ(testsupport::storeRows(home_, "Expense"), 2);
    Hold hold(root_ / "hold");
    TallifyProcess program(home_, {}, hold.environment("answering"));
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    ASSERT_TRUE(testsupport::bookCarlasPaymentLeavingItsAlertOpen(page)) << program.output();
    ASSERT_TRUE(hold.make());
    std::thread asking([&page] { (void)page.state(); });
    const bool held = hold.waitUntilHeld(program);
    EXPECT_TRUE(held) << program.output();
    if (held) {
      for (int number : c.signals) program.signal(number);
      EXPECT_EQ(program.waitForExit(), 1) << program.output();
    } else {
      (void)program.stop();
    }
    asking.join();
    const std::string said = program.output();
    EXPECT_NE(said.find(std::string(kForcedEnd) + c.reason + " while Tallify was answering the page; nothing is lost"),
              std::string::npos)
        << said;
    EXPECT_EQ(testsupport::storeRows(home_, "Expense"), 3) << "the booked payment is kept";
    expectTheNextStartWorks(home_);
  }
}

// The last save held past the 10 s: the end waits for it, and the program ends its way out
// as always (status 0). It has the test's unsaved change to write, which no save before
// the way out's last one writes (no page event comes).
TEST_F(ForcedStopRunningProgram, TheLastSaveHeldPastTheTimeIsWaitedFor) {
  ASSERT_TRUE(testsupport::seedStore(home_, "report"));
  Hold hold(root_ / "hold");
  ASSERT_TRUE(hold.make());
  std::vector<std::string> environment = hold.environment("last-save");
  environment.push_back("TALLIFY_TEST_LEAVE_UNSAVED=Paris");
  TallifyProcess program(home_, {}, environment);
  ASSERT_TRUE(program.address()) << program.output();
  program.signal(SIGTERM);
  ASSERT_TRUE(hold.waitUntilHeld(program)) << program.output();
  ASSERT_TRUE(program.waitForOutput(std::string("tallify: ") + kTimeUp + "; waiting for the last save to end"))
      << program.output();
  EXPECT_EQ(testsupport::storeRows(home_, "Trip WHERE name = 'Paris (not saved)'"), 0) << "not saved before";
  hold.release(false);
  EXPECT_EQ(program.waitForExit(), 0) << program.output();
  const std::string said = program.output();
  EXPECT_NE(said.find("Tallify stopped"), std::string::npos) << said;
  EXPECT_EQ(said.find(kForcedEnd), std::string::npos) << said;
  EXPECT_EQ(testsupport::storeRows(home_, "Trip WHERE name = 'Paris (not saved)'"), 1);
  expectTheNextStartWorks(home_);
}

// Held in the server's stop, which never ends (as a server whose threads are stuck): the
// way out stops waiting for it at the second signal or after the 10 s, and still runs its
// last save and writes the settings; the end says so, with status 1. The default currency
// chosen while the file-size limit refused its write, the limit lifted before the stop, can
// only reach the preferences file on the way out.
TEST_F(ForcedStopRunningProgram, AServerStopThatDoesNotEndIsLeftAtTheSecondSignalOrAfterTenSeconds) {
  for (const Ending& c : kEndings) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    Hold hold(root_ / "hold");
    {
      TallifyProcess program(home_, {}, hold.environment("stopping-server"));
      const auto address = program.address();
      ASSERT_TRUE(address) << program.output();
      testsupport::RunningPage page(address->first, address->second);
      rlim_t before = 0;
      ASSERT_TRUE(testsupport::setSoftLimitOf(program.pid(), RLIMIT_FSIZE, 0, &before));
      ASSERT_TRUE(page.tapButton("Settings") && page.tapRow("Default currency") && page.tapRow("AFN") &&
                  page.shows("Not saved") && page.tapButton("OK"))
          << program.output();
      ASSERT_TRUE(testsupport::setSoftLimitOf(program.pid(), RLIMIT_FSIZE, before));
      ASSERT_TRUE(hold.make());
      const auto firstSignal = std::chrono::steady_clock::now();
      program.signal(c.signals.front());
      ASSERT_TRUE(hold.waitUntilHeld(program)) << program.output();
      for (size_t i = 1; i < c.signals.size(); ++i) program.signal(c.signals[i]);
      EXPECT_EQ(program.waitForExit(), 1) << program.output();
      // Three times the 10 s the way out may take on a loaded machine.
      EXPECT_LT(std::chrono::steady_clock::now() - firstSignal, std::chrono::seconds(30));
      const std::string said = program.output();
      EXPECT_NE(said.find(std::string("tallify: the server's stop did not end: ") + c.reason +
                          ", so Tallify went on without it; nothing is lost\n"),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find(kForcedEnd), std::string::npos) << said;
      EXPECT_EQ(said.find("Tallify could not save its settings"), std::string::npos) << said;
    }
    TallifyProcess next(home_, {}, {});
    const auto address = next.address();
    ASSERT_TRUE(address) << next.output();
    testsupport::RunningPage page(address->first, address->second);
    EXPECT_TRUE(page.tapButton("Settings") && page.shows("AFN")) << "written on the way out: " << next.output();
    EXPECT_EQ(next.stop(), 0) << next.output();
  }
}

}  // namespace
}  // namespace tallify
