// The start's last check under the limit on open files: the descriptors a page and a save
// take must be free beside all the start opens, the analytics library's databases
// included, whether the library has opened them yet or not.

#include "app/main/RoomToServe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/FreeDescriptors.h"
#include "tests/support/TemporaryAppHome.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;

// The check for `databases` with exactly `free` descriptors free. "room" when it finds
// room, else its line.
std::string checkWithFree(int free, const std::vector<fs::path>& databases) {
  testsupport::ScopedFreeDescriptors limited(free);
  if (!limited.exact()) return "the limit could not leave " + std::to_string(free) + " free";
  return lackOfRoomToServe(databases).value_or("room");
}

// Runs the cases in this process (a child of the test's: its limit is lowered) and ends
// it: status 0 when each found what it should, else 1, saying which did not on standard
// error.
[[noreturn]] void checkEachCase(const fs::path& folder) {
  const fs::path made = folder / "made.sql", notMade = folder / "not-made.sql";
  std::ofstream(made) << "a database the library has not opened yet";
  const int page = kServingDescriptors, database = kDatabaseDescriptors;
  const std::string limitLine = "too many open files; the limit on open files (ulimit -n) is ";
  const auto needs = [&](int count) {
    return "cannot answer the page, which needs " + std::to_string(count) + " descriptors beside those the start opened: " +
           limitLine;
  };
  struct Case {
    const char* name;
    int free;
    std::vector<fs::path> databases;
    std::string says;  // the start of the line, or "room"
  };
  std::vector<Case> cases = {
      {"no database, one descriptor short of a page and a save", page - 1, {}, needs(page)},
      {"no database, room for a page and a save", page, {}, "room"},
      {"a database not made yet: its descriptors too", page + database - 1, {notMade}, needs(page + database)},
      {"a database made, not opened yet: its descriptors too", page + database - 1, {made}, needs(page + database)},
      {"a database made, not opened yet, and room for it", page + database, {made}, "room"},
  };
  bool allHeld = true;
  for (const auto& c : cases) {
    const std::string said = checkWithFree(c.free, c.databases);
    if (said.rfind(c.says, 0) != 0) {
      std::fprintf(stderr, "%s: %s\n", c.name, said.c_str());
      allHeld = false;
    }
  }
  // Once the process holds it open, the database takes nothing more.
  const int open = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string said = checkWithFree(page, {made});
  if (open < 0 || said != "room") {
    std::fprintf(stderr, "a database open: %s\n", said.c_str());
    allHeld = false;
  }
  std::_Exit(allHeld ? 0 : 1);
}

TEST(RoomToServeDeathTest, APageAndASaveMustFitBesideTheDatabasesOpenAndToBeOpened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::ScopedTemporaryAppHome temporary;
  EXPECT_EXIT(checkEachCase(temporary.root()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tallify
