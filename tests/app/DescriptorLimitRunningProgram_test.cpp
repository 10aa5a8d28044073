// The running program under a limit on open files (ulimit -n) too low for it, as a launcher
// may hand it: the start ends with status 1 and a line naming the cause and the limit,
// whichever part of the program meets it first; a save that meets it once serving is not
// saved, saying why, and the program goes on.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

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
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/photos/Photos.h"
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

// The files of the analytics library's databases in `home`, which it holds open for the
// run once it has started.
std::vector<fs::path> analyticsDatabases(const fs::path& home) {
  const fs::path measurement = home / "Library" / "Application Support" / "Vorare" / "Measurement";
  return {measurement / "vorare-app-measurement.sql", measurement / "vorare_experimentation_database.sql"};
}

// Whether the process `pid` holds each of `files` open (one of its descriptors is it).
bool holdsOpen(pid_t pid, const std::vector<fs::path>& files) {
  std::vector<std::pair<dev_t, ino_t>> wanted;
  for (const auto& file : files) {
    struct stat facts {};
    if (::stat(file.c_str(), &facts) != 0) return false;
    wanted.emplace_back(facts.st_dev, facts.st_ino);
  }
  std::error_code failed;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", failed), end; !failed && it != end;
       it.increment(failed)) {
    struct stat facts {};
    if (::stat(it->path().c_str(), &facts) != 0) continue;
    wanted.erase(std::remove(wanted.begin(), wanted.end(), std::make_pair(facts.st_dev, facts.st_ino)), wanted.end());
  }
  return !failed && wanted.empty();
}

// What a start under a limit of `files` open files did: it printed its address, answered the
// page and saved what was changed through it, or ended with a status.
struct LimitedStart {
  int files = 0;
  bool printedAddress = false;
  bool answered = false;       // GET /api/tree, once the address was printed
  bool databasesOpen = false;  // the analytics library's databases, all it opens as it starts
  bool saved = false;          // a trip added through the page, in the store once the page was answered
  std::optional<int> status;
  std::string output;
};

// The trip each serving start adds.
constexpr const char* kAddedTrip = "Limit";

// A start under a limit of `files` open files on `home`, a copy of the home `from` (a fresh
// home when it is empty). Once it serves, the page is asked for and, the analytics
// library's databases open (the library opens them on its own queues, before the start's
// check or after it), a trip is added through it: the page and a save are what the check
// leaves room for.
LimitedStart startUnderLimit(const fs::path& home, int files, const fs::path& from) {
  LimitedStart start;
  start.files = files;
  std::error_code failed;
  fs::create_directories(home.parent_path(), failed);
  if (!failed && !from.empty()) {
    fs::copy(from, home, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failed);
  }
  if (failed) {
    start.output = "the home could not be made: " + failed.message();
    return start;
  }
  TallifyProcess program(home, {}, testsupport::sanitizersUnderALimit(),
                         testsupport::launchUnderLimit("--nofile=" + std::to_string(files)));
  if (!program.started()) return start;
  if (const auto address = program.address()) {
    start.printedAddress = true;
    testsupport::RunningPage page(address->first, address->second);
    start.answered = page.state().is_object();
    start.databasesOpen = testsupport::waitUntil([&] { return holdsOpen(program.pid(), analyticsDatabases(home)); });
    start.saved = page.tapButton("Add") && page.typeInto("Name of the trip", kAddedTrip) && page.tapButton("Save") &&
                  !page.shows("Not saved") &&
                  testsupport::storeRows(home, std::string("Trip WHERE name = '") + kAddedTrip + "'") == 1;
    start.status = program.stop();
  } else {
    start.status = program.waitForExit();
  }
  start.output = program.output();
  return start;
}

// Starts under each of `limits`, a few at a time, each on a home of its own in `root` (a
// folder no earlier start used), a copy of `from` (fresh when it is empty).
std::vector<LimitedStart> startUnderLimits(const fs::path& root, const std::vector<int>& limits, const fs::path& from) {
  constexpr size_t kAtOnce = 3;
  std::vector<LimitedStart> starts;
  for (size_t first = 0; first < limits.size(); first += kAtOnce) {
    std::vector<std::future<LimitedStart>> running;
    for (size_t i = first; i < std::min(limits.size(), first + kAtOnce); ++i) {
      const fs::path home = root / ("home-" + std::to_string(i) + "-" + std::to_string(limits[i]));
      running.push_back(std::async(std::launch::async, startUnderLimit, home, limits[i], from));
    }
    for (auto& one : running) starts.push_back(one.get());
  }
  return starts;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Starts on copies of `from` (fresh homes when it is empty) under every limit from 4 to a
// few above the lowest that serves, found as they run (a sanitized build needs more
// descriptors than a Release one); the ones around it, where the start's parts and the
// analytics library's meet the limit in any order, run a few times more. Each in a folder
// of its own in `root`. Fails the test when no limit up to a bound for a broken program
// serves.
std::vector<LimitedStart> sweepOfLimits(const fs::path& root, const fs::path& from) {
  constexpr int kAbove = 3;    // limits run above the lowest that serves
  constexpr int kAround = 2;   // limits on either side of it run again...
  constexpr int kAgain = 3;    // ...this many times
  constexpr int kHighest = 200;  // far above what the program needs: a bound for a broken one
  std::vector<LimitedStart> starts;
  std::optional<int> lowestServing;
  for (int next = 4; next <= kHighest && (!lowestServing || next <= *lowestServing + kAbove);) {
    std::vector<int> limits;
    for (int i = 0; i < 3; ++i) limits.push_back(next++);
    for (auto& start : startUnderLimits(root / ("from-" + std::to_string(limits.front())), limits, from)) {
      if (start.printedAddress && (!lowestServing || start.files < *lowestServing)) lowestServing = start.files;
      starts.push_back(std::move(start));
    }
  }
  EXPECT_TRUE(lowestServing) << "no limit up to " << kHighest << " served";
  if (!lowestServing) return starts;
  std::vector<int> again;
  for (int files = *lowestServing - kAround; files <= *lowestServing + kAround; ++files) {
    for (int i = 0; i < kAgain; ++i) again.push_back(files);
  }
  for (auto& start : startUnderLimits(root / "again", again, from)) starts.push_back(std::move(start));
  return starts;
}

// Served means answered, and saved: under every limit on open files from 4 up, the start
// either ends with status 1 and a line of the program's naming the limit, before any
// address, or prints its address, answers the page and stores what is changed through it
// (a trip added) once the analytics library has opened its databases, and ends with status
// 0 at the stop; never an address, then silence or "Not saved". So on a fresh home and on
// one that has served (trips, a photo, the analytics databases made), whose folders the
// start lists as it examines them and whose databases the library may open before the
// start's check or after it. Every line of the program's that says too many open files
// (the lock file's, a settings file's, a folder's, a save's) names `ulimit -n` with the
// limit, and no line gives a full disk's advice or a folder's (chmod).
TEST_F(DescriptorLimitRunningProgram, UnderEveryLimitTheStartEndsNamingItOrItsPageIsAnsweredAndSaves) {
  ASSERT_NE(std::getenv("TALLIFY_APP"), nullptr);
  const fs::path used = root_ / "used";
  ASSERT_TRUE(testsupport::seedStore(used, "report"));
  {
    TallifyProcess program(used, {}, {});
    ASSERT_TRUE(program.address()) << program.output();
    ASSERT_EQ(program.stop(), 0) << program.output();
  }
  const auto photo = foundation::FileManager::contentsAtPath(
      (fs::path(std::getenv("TALLIFY_SOURCE_DIR")) / "resources" / "icon_plane.png").string());
  ASSERT_TRUE(photo && photos::saveToPictures(foundation::AppHome(used), *photo, photos::ImageFormat::Png));
  for (const auto& database : analyticsDatabases(used)) ASSERT_TRUE(fs::exists(database)) << database;

  bool lockFileMetTheLimit = false;
  const struct {
    const char* name;
    fs::path from;
  } homes[] = {{"a fresh home", {}}, {"a home that has served", used}};
  for (const auto& home : homes) {
    SCOPED_TRACE(home.name);
    for (const auto& start : sweepOfLimits(root_ / ("sweep-" + std::to_string(&home - homes)), home.from)) {
      SCOPED_TRACE("ulimit -n " + std::to_string(start.files));
      const std::string& said = start.output;
      if (start.printedAddress) {
        EXPECT_TRUE(start.answered) << "an address, then no answer: " << said;
        EXPECT_TRUE(start.databasesOpen) << "the analytics databases were not opened: " << said;
        EXPECT_TRUE(start.saved) << "an address, then a change not saved: " << said;
        EXPECT_EQ(start.status, 0) << said;
      } else {
        EXPECT_EQ(start.status, 1) << "an exit of its own, not an abort: " << said;
        EXPECT_TRUE(namesTheLimit(said, {"tallify: ", "Tallify cannot "}, start.files)) << said;
      }
      lockFileMetTheLimit = lockFileMetTheLimit || namesTheLimit(said, {"cannot open the lock file "}, start.files);
      std::istringstream lines(said);
      for (std::string line; std::getline(lines, line);) {
        const std::string low = lowered(line);
        // The analytics library's own log passes on the system's error as it met it (a
        // database it could not open); the start's line names the limit.
        const bool librarysLog = line.rfind("[Ravozara/Analytics]", 0) == 0;
        if (!librarysLog && low.find("too many open files") != std::string::npos) {
          EXPECT_NE(line.find("(ulimit -n) is " + std::to_string(start.files)), std::string::npos) << line;
        }
        EXPECT_EQ(low.find("free space"), std::string::npos) << line;
        EXPECT_EQ(low.find("chmod"), std::string::npos) << line;
        EXPECT_EQ(low.find("cannot list"), std::string::npos) << line;
      }
    }
  }
  EXPECT_TRUE(lockFileMetTheLimit) << "no limit met the lock file first";
}

}  // namespace
}  // namespace tallify
