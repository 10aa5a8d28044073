// The running program stopped while its main thread is held elsewhere than in the way out
// (a step of the start, an answer to the page), by a test-only hold it cannot leave by
// itself: the 10 s from the first signal and the second signal still end it, with a line
// saying why, where it stood and what is lost, and status 1; a stop during the start whose
// step ends in time ends the start before the address is printed; the last save, held past
// the 10 s, is waited for and completes; a server's stop held for good is left behind at
// the same bounds, the last save still run, also while the page's requests keep coming,
// unless an answer to the page is held there too. Each run leaves a home the next start
// takes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/PresenceReports.h"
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
// The way out's own waits end half a second before its 10 s: a server's stop left then.
constexpr const char* kWaitsOver = "9.5 s passed since the first stop signal";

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

// Chooses AFN as the default currency on `page` while the file-size limit refuses its
// write ("Not saved"), then lifts the limit: only the way out can write it now. Whether
// that went so.
bool chooseADefaultCurrencyLeftUnwritten(TallifyProcess& program, testsupport::RunningPage& page) {
  rlim_t before = 0;
  return testsupport::setSoftLimitOf(program.pid(), RLIMIT_FSIZE, 0, &before) && page.tapButton("Settings") &&
         page.tapRow("Default currency") && page.tapRow("AFN") && page.shows("Not saved") && page.tapButton("OK") &&
         testsupport::setSoftLimitOf(program.pid(), RLIMIT_FSIZE, before);
}

// Whether the next start on `home` shows AFN as the default currency; its stop ends cleanly.
bool theNextStartShowsAFN(const fs::path& home) {
  TallifyProcess next(home, {}, {});
  const auto address = next.address();
  if (!address) {
    ADD_FAILURE() << "the next start did not serve: " << next.output();
    return false;
  }
  testsupport::RunningPage page(address->first, address->second);
  const bool shown = page.tapButton("Settings") && page.shows("AFN");
  EXPECT_EQ(next.stop(), 0) << next.output();
  return shown;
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

// The program on `home` held in the server's stop, which never ends (as a server whose
// threads are stuck), a page reporting its presence without pause over `connections`
// connections (0: none) up to the end, stopped as `ending` says: the way out stops waiting
// for the stop at the second signal or after its 9.5 s, and still runs its last save and
// writes the settings; the end says so, with status 1. The default currency chosen while
// the file-size limit refused its write, the limit lifted before the stop, can only reach
// the preferences file on the way out.
void expectTheServerStopLeftAndTheSettingsWritten(const fs::path& home, const fs::path& fifo, const Ending& ending,
                                                  int connections) {
  Hold hold(fifo);
  {
    TallifyProcess program(home, {}, hold.environment("stopping-server"));
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    std::optional<testsupport::PresenceReports> reports;
    if (connections > 0) {
      reports.emplace(address->first, address->second, connections);
      ASSERT_TRUE(reports->waitUntilTaken(100)) << program.output();
    }
    ASSERT_TRUE(chooseADefaultCurrencyLeftUnwritten(program, page)) << program.output();
    ASSERT_TRUE(hold.make());
    const auto firstSignal = std::chrono::steady_clock::now();
    program.signal(ending.signals.front());
    ASSERT_TRUE(hold.waitUntilHeld(program)) << program.output();
    for (size_t i = 1; i < ending.signals.size(); ++i) program.signal(ending.signals[i]);
    EXPECT_EQ(program.waitForExit(), 1) << program.output();
    // Three times the 10 s the way out may take on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - firstSignal, std::chrono::seconds(30));
    if (reports) reports->stop();
    const std::string said = program.output();
    EXPECT_NE(said.find(std::string("tallify: the server's stop did not end: ") +
                        (ending.reason == kTimeUp ? kWaitsOver : ending.reason) +
                        ", so Tallify went on without it; nothing is lost\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(kForcedEnd), std::string::npos) << said;
    EXPECT_EQ(said.find("Tallify could not save its settings"), std::string::npos) << said;
  }
  EXPECT_TRUE(theNextStartShowsAFN(home)) << "written on the way out";
}

TEST_F(ForcedStopRunningProgram, AServerStopThatDoesNotEndIsLeftAtTheSecondSignalOrAfterTenSeconds) {
  for (const Ending& c : kEndings) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    expectTheServerStopLeftAndTheSettingsWritten(home_, root_ / "hold", c, 0);
  }
}

// The same while a page keeps reporting its presence over 8 connections, the main thread
// answering one report after the other up to the end of the way out's wait: the stop is
// left all the same, no answer to the page begins after that, and the last save and the
// settings' write run each time. Several rounds: before, an answer that happened to run
// when the time was up or the second signal came ended the program there, without them,
// in most such rounds.
TEST_F(ForcedStopRunningProgram, AServerStopLeftWhileThePageKeepsReportingStillWritesTheSettings) {
  const struct {
    const Ending& ending;
    int rounds;
  } plans[] = {{kEndings[0], 6}, {kEndings[1], 2}};
  for (const auto& plan : plans) {
    for (int round = 0; round < plan.rounds; ++round) {
      SCOPED_TRACE(std::string(plan.ending.what) + ", round " + std::to_string(round));
      fs::remove_all(home_);
      expectTheServerStopLeftAndTheSettingsWritten(home_, root_ / "hold", plan.ending, 8);
    }
  }
}

// The server's stop held for good, and the answer to a presence report held from before
// the way out stopped waiting: the 10 s still end the program there, with the forced end's
// line, which names the default currency as not saved (its write never came), and so it is.
TEST_F(ForcedStopRunningProgram, AnAnswerHeldWhileTheServerStopIsHeldEndsTheProgramAfterTenSeconds) {
  Hold hold(root_ / "hold");
  {
    TallifyProcess program(home_, {}, hold.environment("stopping-server,answering"));
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    ASSERT_TRUE(chooseADefaultCurrencyLeftUnwritten(program, page)) << program.output();
    ASSERT_TRUE(hold.make());
    program.signal(SIGTERM);
    ASSERT_TRUE(hold.waitUntilHeld(program)) << program.output();
    // The hold's FIFO is open for writing now: the first report's answer holds at once.
    testsupport::PresenceReports reports(address->first, address->second, 1);
    EXPECT_EQ(program.waitForExit(), 1) << program.output();
    reports.stop();
    const std::string said = program.output();
    EXPECT_NE(said.find(std::string(kForcedEnd) + kTimeUp +
                        " while Tallify was answering the page; not saved: the default currency (AFN)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("the server's stop did not end"), std::string::npos) << said;
  }
  EXPECT_FALSE(theNextStartShowsAFN(home_)) << "lost, as the line says";
}

}  // namespace
}  // namespace tallify
