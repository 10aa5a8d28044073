// The running program under a limit on open files (ulimit -n) too low for it, as a launcher
// may hand it: the start ends with status 1 and a line naming the cause and the limit,
// whichever part of the program meets it first; a save that meets it once serving is not
// saved, saying why, and the program goes on.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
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
    int files;                        // the limit that holds (the soft one)
    std::vector<std::string> whats;   // what else the line says: the part that met the limit (one of)
    int hard = 0;                     // the one the program could raise it to, when above it
  } rows[] = {
      // The server's threads take the most: with the standard descriptors alone inherited,
      // it cannot start under 23 or fewer (a start under 24 serves, just).
      {20, {serve}},
      {20, {serve}, 4096},
      // The first start's seeding, the access token's reading and the server's start run
      // beside the analytics library's work: any of them may meet the limit first.
      {16, {"tallify: ", store}},
      {6, {"tallify: cannot start the thread that bounds the stop: no pipe to watch the stop signals: "}},
      {4, {"tallify: cannot make the stop pipe: "}},
  };
  for (const auto& row : rows) {
    const std::string limit = std::to_string(row.files) + (row.hard ? ":" + std::to_string(row.hard) : "");
    SCOPED_TRACE(limit);
    fs::remove_all(home_);
    TallifyProcess started(home_, {}, testsupport::sanitizersUnderALimit(),
                           testsupport::launchUnderLimit("--nofile=" + limit));
    ASSERT_TRUE(started.started());
    EXPECT_EQ(started.waitForExit(), 1) << "an exit of its own, not an abort: " << started.output();
    const std::string said = started.output();
    EXPECT_TRUE(namesTheLimit(said, row.whats, row.files)) << said;
    EXPECT_EQ(said.find(testsupport::kAddressLine), std::string::npos) << said;
    EXPECT_EQ(said.find("Free some space"), std::string::npos) << said;
  }
}

// A serving program that may open no more files (its limit lowered from outside to its
// standard descriptors): a save, which opens the store's journal, is not saved, its alert
// naming the limit, and the editor stays with the change; once the limit is raised again,
// the same save is saved. The page keeps one connection open, which the program answers on
// without a new descriptor.
TEST_F(DescriptorLimitRunningProgram, ASaveThatFindsNoDescriptorFreeIsNotSavedAndTheProgramGoesOn) {
  ASSERT_TRUE(testsupport::seedStore(home_, "report"));
  const int64_t expenses = testsupport::storeRows(home_, "Expense");
  {
    TallifyProcess program(home_, {}, testsupport::sanitizersUnderALimit());
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    page.keepOneConnection();
    ASSERT_TRUE(page.tapRow("Paris") && page.tapButton("Add") && page.typeInto("What was it?", "Taxi") &&
                page.tapButton("Save") && page.tapRow("Anna") && page.typeInto("Amount paid", "12") &&
                page.tapButton("OK"))
        << program.output();
    rlimit before{};
    ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, nullptr, &before), 0) << std::strerror(errno);
    const rlimit standardOnly{3, before.rlim_max};
    ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, &standardOnly, nullptr), 0) << std::strerror(errno);
    ASSERT_TRUE(page.tapButton("Save")) << program.output();
    const std::string told =
        "Your changes could not be saved and are still here: Tallify has too many open files for the limit it was "
        "started with (ulimit -n). Try again, or cancel to undo them; if it fails again, start Tallify with a larger "
        "limit.";
    EXPECT_TRUE(page.shows("Not saved") && page.shows(told)) << program.output();
    ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);
    ASSERT_TRUE(page.tapButton("OK") && page.tapButton("Save")) << "the editor is still there: " << program.output();
    EXPECT_FALSE(page.shows("Not saved")) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
  }
  EXPECT_EQ(testsupport::storeRows(home_, "Expense"), expenses + 1);
}

}  // namespace
}  // namespace tallify
