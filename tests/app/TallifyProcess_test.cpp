// The harness that runs `tallify` for the running-program tests, on stand-in programs
// (a shell): what a program prints after its own exit has been seen is in the output once
// the wait for its exit returns, and a program whose output a child of its own keeps open
// fails that wait at its bound instead of holding the test.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

using testsupport::TallifyProcess;
using TallifyProcessTest = testsupport::ProgramHomeTest;

// `script` run by the shell in the program's place (the harness's arguments follow it).
TallifyProcess shell(const std::filesystem::path& home, const std::string& script) {
  return TallifyProcess(home, {}, {}, {"/bin/sh", "-c", script, "sh"});
}

TEST_F(TallifyProcessTest, TheOutputIsReadToItsEndBeforeTheExitIsReported) {
  // The shell exits at once; the line comes later from a child still holding the output.
  TallifyProcess program = shell(home_, "(sleep 0.3; echo 'printed last') & exit 3");
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.waitForExit(), 3);
  EXPECT_TRUE(program.outputEnded());
  EXPECT_NE(program.output().find("printed last\n"), std::string::npos) << program.output();
}

TEST_F(TallifyProcessTest, AnOutputThatDoesNotEndFailsTheWaitAtItsBound) {
  // A child of the program keeps the output open long after the program's exit.
  TallifyProcess program = shell(home_, "sleep 600 & echo \"child $!\"; exit 0");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForOutput("child "));
  EXPECT_EQ(program.waitForExit(std::chrono::seconds(1)), std::nullopt);
  const std::string said = program.output();
  const pid_t child = std::stoi(said.substr(said.find("child ") + 6));
  ASSERT_GT(child, 0);
  ::kill(child, SIGKILL);
  // The test then ends: the harness does not wait on the child's pipe any more.
}

}  // namespace
}  // namespace tallify
