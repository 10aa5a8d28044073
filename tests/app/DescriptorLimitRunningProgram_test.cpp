// The running program under a limit on open files (ulimit -n) too low for it, as a launcher
// may hand it: the start ends with status 1 and a line naming the cause and the limit,
// whichever part of the program meets it first; a save that meets it once serving is not
// saved, saying why, and the program goes on.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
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
      // it cannot start under 23 or fewer (a start has then too few left to answer the page
      // up to some 31).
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

// What a first start under a limit of `files` open files did: it printed its address and
// answered the page, or ended with a status.
struct LimitedStart {
  int files = 0;
  bool printedAddress = false;
  bool answered = false;  // GET /api/tree, once the address was printed
  std::optional<int> status;
  std::string output;
};

LimitedStart startUnderLimit(const fs::path& home, int files) {
  LimitedStart start;
  start.files = files;
  TallifyProcess program(home, {}, testsupport::sanitizersUnderALimit(),
                         testsupport::launchUnderLimit("--nofile=" + std::to_string(files)));
  if (!program.started()) return start;
  if (const auto address = program.address()) {
    start.printedAddress = true;
    start.answered = testsupport::RunningPage(address->first, address->second).state().is_object();
    start.status = program.stop();
  } else {
    start.status = program.waitForExit();
  }
  start.output = program.output();
  return start;
}

// First starts under each of `limits`, a few at a time, each on a home of its own in `root`.
std::vector<LimitedStart> startUnderLimits(const fs::path& root, const std::vector<int>& limits) {
  constexpr size_t kAtOnce = 3;
  std::vector<LimitedStart> starts;
  for (size_t first = 0; first < limits.size(); first += kAtOnce) {
    std::vector<std::future<LimitedStart>> running;
    for (size_t i = first; i < std::min(limits.size(), first + kAtOnce); ++i) {
      const fs::path home = root / ("home-" + std::to_string(i) + "-" + std::to_string(limits[i]));
      running.push_back(std::async(std::launch::async, startUnderLimit, home, limits[i]));
    }
    for (auto& one : running) starts.push_back(one.get());
  }
  return starts;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Served means answered: under every limit on open files from 4 up, the start either ends
// with status 1 and a line of the program's naming the limit, before any address, or
// prints its address and answers the page; never an address, then silence. Every line
// that says too many open files (the lock file's, a settings file's, a save's) names
// `ulimit -n` with the limit, and none gives a full disk's advice. The limits go from 4 to
// a few above the lowest that serves, found as they run (a sanitized build needs more
// descriptors than a Release one); the ones around it, where the start's parts and the
// analytics library's meet the limit in any order, run a few times more.
TEST_F(DescriptorLimitRunningProgram, UnderEveryLimitTheStartEndsNamingItOrItsPageIsAnswered) {
  ASSERT_NE(std::getenv("TALLIFY_APP"), nullptr);
  constexpr int kAbove = 3;    // limits run above the lowest that serves
  constexpr int kAround = 2;   // limits on either side of it run again...
  constexpr int kAgain = 3;    // ...this many times
  constexpr int kHighest = 200;  // far above what the program needs: a bound for a broken one
  std::vector<LimitedStart> starts;
  std::optional<int> lowestServing;
  for (int next = 4; next <= kHighest && (!lowestServing || next <= *lowestServing + kAbove);) {
    std::vector<int> limits;
    for (int i = 0; i < 3; ++i) limits.push_back(next++);
    for (auto& start : startUnderLimits(root_, limits)) {
      if (start.printedAddress && (!lowestServing || start.files < *lowestServing)) lowestServing = start.files;
      starts.push_back(std::move(start));
    }
  }
  ASSERT_TRUE(lowestServing) << "no limit up to " << kHighest << " served";
  std::vector<int> again;
  for (int files = *lowestServing - kAround; files <= *lowestServing + kAround; ++files) {
    for (int i = 0; i < kAgain; ++i) again.push_back(files);
  }
  for (auto& start : startUnderLimits(root_, again)) starts.push_back(std::move(start));

  bool lockFileMetTheLimit = false;
  for (const auto& start : starts) {
    SCOPED_TRACE("ulimit -n " + std::to_string(start.files));
    const std::string& said = start.output;
    if (start.printedAddress) {
      EXPECT_TRUE(start.answered) << "an address, then no answer: " << said;
    } else {
      EXPECT_EQ(start.status, 1) << "an exit of its own, not an abort: " << said;
      EXPECT_TRUE(namesTheLimit(said, {"tallify: ", "Tallify cannot "}, start.files)) << said;
    }
    lockFileMetTheLimit = lockFileMetTheLimit || namesTheLimit(said, {"cannot open the lock file "}, start.files);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      const std::string low = lowered(line);
      if (low.find("too many open files") != std::string::npos) {
        EXPECT_NE(line.find("(ulimit -n) is " + std::to_string(start.files)), std::string::npos) << line;
      }
      EXPECT_EQ(low.find("free space"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(lockFileMetTheLimit) << "no limit met the lock file first";
}

}  // namespace
}  // namespace tallify
