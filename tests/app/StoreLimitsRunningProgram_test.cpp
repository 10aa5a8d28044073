// The running program under the limits a shell's ulimit puts on it (set by prlimit before
// the program starts): a store that cannot be made under the file-size limit or the limit
// of open files ends the start naming the store, the cause and the limit; a save that would
// grow the store past the file-size limit is not saved, saying why, and the program goes
// on. Never the full disk's advice, and never an end by SIGXFSZ.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;
using testsupport::kAddressLine;

constexpr const char* kFullDiskAdvice = "Free some space";

using StoreLimitsRunningProgram = testsupport::ProgramHomeTest;

// A first start on a new home under a limit the store meets as it is made: 16 KiB of file
// size (the made store takes 56), or 9 open files (the program holds 8 when it makes the
// store, so the store's file is the one past the limit; at 16 the analytics library's
// database or the server may meet it first). The start ends with status 1: the error, then
// the line naming the store, the limit it passed with its value, and to raise it.
TEST_F(StoreLimitsRunningProgram, AStoreThatCannotBeMadeUnderALimitEndsTheStartNamingTheLimit) {
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  struct Case {
    const char* limit;
    std::string advice;
    bool exhaustsDescriptors;
  };
  const std::vector<Case> cases = {
      {"--fsize=16384",
       "Writing it passed Tallify's file-size limit (ulimit -f), which allows files of at most 16 KiB. Raise that "
       "limit, then start Tallify again.",
       false},
      {"--nofile=9",
       "Tallify has too many open files; the limit on open files (ulimit -n) is 9. Raise that limit, then start "
       "Tallify again.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    fs::remove_all(home_);
    TallifyProcess program(home_, {}, c.exhaustsDescriptors ? testsupport::sanitizersUnderALimit() : std::vector<std::string>{},
                           testsupport::launchUnderLimit(c.limit));
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitForExit(), 1) << "an exit of its own: " << program.output();
    const std::string said = program.output();
    const size_t error = said.find("Unresolved error Error Domain=CoreDataErrorDomain");
    const size_t line = said.find("Tallify cannot open its store " + store.string() + ". " + c.advice);
    EXPECT_NE(error, std::string::npos) << said;
    EXPECT_NE(line, std::string::npos) << said;
    EXPECT_LT(error, line) << said;
    EXPECT_EQ(said.find(kFullDiskAdvice), std::string::npos) << said;
    EXPECT_EQ(said.find(kAddressLine), std::string::npos) << said;
  }
}

// A store that has grown beyond what the program's start writes elsewhere (the analytics
// library's database takes some 300 KiB: here a long note on the hotel makes the store
// 388 KiB), started with the file-size limit at the store's size: the start fits, and the
// program serves. An expense whose name is longer than a page of the store must give the
// store a new page (it has no free one), past the limit: its save fails with the "Not
// saved" alert naming the limit, and the editor stays with the change (a second Save fails
// alike). The stop drops the editor's unfinished work, as it always does, so it has nothing
// to save and ends with status 0; the store holds what it held.
TEST_F(StoreLimitsRunningProgram, ASaveThatWouldPassTheFileSizeLimitIsNotSavedAndTheProgramGoesOn) {
  ASSERT_TRUE(testsupport::seedStore(home_, "report"));
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  const char* note = "UPDATE Expense SET comment = printf('%.*c', 340000, 'x') WHERE name = 'Hotel'";
  EXPECT_EQ(sqlite3_exec(db, note, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  ASSERT_EQ(testsupport::storeRows(home_, "pragma_freelist_count WHERE freelist_count = 0"), 1)
      << "a free page would take the new one's place";
  const uintmax_t size = fs::file_size(store);
  const int64_t expenses = testsupport::storeRows(home_, "Expense");
  {
    TallifyProcess program(home_, {}, {}, testsupport::launchUnderLimit("--fsize=" + std::to_string(size)));
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    std::string name;
    while (name.size() < 5000) name += "Taxi ";
    ASSERT_TRUE(page.tapRow("Paris") && page.tapButton("Add") && page.typeInto("What was it?", name) &&
                page.tapButton("Save") && page.tapRow("Anna") && page.typeInto("Amount paid", "12") &&
                page.tapButton("OK") && page.tapButton("Save"))
        << program.output();
    const std::string told =
        "Your changes could not be saved and are still here: Tallify's store would grow past the file-size limit "
        "Tallify was started with (ulimit -f). Cancel to undo them; to save more, start Tallify with a larger limit.";
    EXPECT_TRUE(page.shows("Not saved") && page.shows(told)) << program.output();
    ASSERT_TRUE(page.tapButton("OK") && page.tapButton("Save")) << "the editor is still there: " << program.output();
    EXPECT_TRUE(page.shows(told)) << program.output();
    EXPECT_TRUE(page.tapButton("OK"));
    EXPECT_EQ(program.stop(), 0) << program.output();
    EXPECT_EQ(program.output().find("could not save its last changes"), std::string::npos) << program.output();
  }
  EXPECT_EQ(fs::file_size(store), size);
  EXPECT_EQ(testsupport::storeRows(home_, "Expense"), expenses);
}

}  // namespace
}  // namespace tallify
