// The running program under a limit on open files (ulimit -n) too low for it, as a launcher
// may hand it: the start ends with status 1 and a line naming the cause and the limit,
// whichever part of the program meets it first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// Whether `output` has a line that holds one of `whats`, "too many open files" and, after
// "ulimit -n", the limit `files`.
bool namesTheLimit(const std::string& output, const std::vector<std::string>& whats, int files) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t limitAt = line.find("ulimit -n");
    if (limitAt == std::string::npos || line.find("too many open files") == std::string::npos ||
        std::none_of(whats.begin(), whats.end(), [&](const std::string& what) {
          return line.find(what) != std::string::npos;
        })) {
      continue;
    }
    const size_t numberAt = line.find_first_of("0123456789", limitAt);
    if (numberAt != std::string::npos && std::stoi(line.substr(numberAt)) == files) return true;
  }
  return false;
}

using DescriptorLimitRunningProgram = testsupport::ProgramHomeTest;

TEST_F(DescriptorLimitRunningProgram, ALimitTooLowForTheStartEndsItWithALineNamingTheLimit) {
  ASSERT_NE(std::getenv("TALLIFY_APP"), nullptr);
  const std::string serve = "tallify: cannot serve 127.0.0.1:";
  const std::string store = " its store " + (home_ / "Documents" / "Tallify.sqlite").string() + ". ";
  const struct {
    int files;                        // the limit
    std::vector<std::string> whats;   // what else the line says: the part that met the limit (one of)
  } rows[] = {
      // The server's threads take the most: with the standard descriptors alone inherited,
      // it cannot start under 23 or fewer (a start under 24 serves, just).
      {20, {serve}},
      // The first start's seeding, the access token's reading and the server's start run
      // beside the analytics library's work: any of them may meet the limit first.
      {16, {"tallify: ", store}},
      {6, {"tallify: cannot start the thread that bounds the stop: no pipe to watch the stop signals: "}},
      {4, {"tallify: cannot make the stop pipe: "}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.files);
    fs::remove_all(home_);
    TallifyProcess started(home_, {}, testsupport::sanitizersUnderALimit(),
                           testsupport::launchUnderLimit("--nofile=" + std::to_string(row.files)));
    ASSERT_TRUE(started.started());
    EXPECT_EQ(started.waitForExit(), 1) << "an exit of its own, not an abort: " << started.output();
    const std::string said = started.output();
    EXPECT_TRUE(namesTheLimit(said, row.whats, row.files)) << said;
    EXPECT_EQ(said.find(testsupport::kAddressLine), std::string::npos) << said;
    EXPECT_EQ(said.find("Free some space"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace tallify
