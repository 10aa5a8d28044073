// What the running program says when it cannot go on names the cause and what to do: a
// store that is no database, a damaged one or one of a newer version, a home whose lock
// file it may not open, a store it may not write, and a stop that leaves background work
// unfinished.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/analytics/engine/MeasurementService.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

constexpr const char* kServingLine = "Tallify is running at ";
// Printed once the library's enabling has finished: from then on going to the background
// uploads.
constexpr const char* kAnalyticsEnabledLine = "Analytics collection enabled";

// How a run ended: its status (nothing when it did not exit by itself) and what it printed.
struct RunEnd {
  std::optional<int> status;
  std::string output;
};

// The program on `home` to its end: stopped (SIGTERM) once it serves, after `use` (given
// its page) when one is given.
RunEnd runUntilItEnds(const fs::path& home, const std::vector<std::string>& environment,
                  const std::vector<std::string>& launch = {},
                  const std::function<void(testsupport::RunningPage&)>& use = {}) {
  TallifyProcess program(home, {}, environment, launch);
  RunEnd ended;
  if (const auto address = program.address()) {
    testsupport::RunningPage page(address->first, address->second);
    if (use) use(page);
    ended.status = program.stop();
  } else {
    ended.status = program.waitForExit();
  }
  ended.output = program.output();
  return ended;
}

// Runs `sql` on the SQLite file `file`.
bool editStoreFile(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  const bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// Whether `text` holds each of `parts`, in their order.
bool saysEachInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t from = 0;
  for (const auto& part : parts) {
    const size_t at = text.find(part, from);
    if (at == std::string::npos) return false;
    from = at + part.size();
  }
  return true;
}

using MessagesRunningProgram = testsupport::ProgramHomeTest;

TEST_F(MessagesRunningProgram, EachMessageNamesItsCauseAndWhatToDo) {
  const auto account = testsupport::unprivilegedAccount(root_);
  ASSERT_TRUE(account) << "the program cannot be run as an account of its own";
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  const std::string openAdvice = "Tallify cannot open its store " + store.string() + ". ";
  const std::string kGeneralAdvice = "Free some space on its disk";
  analytics::testing::MeasurementService service;
  auto upload = std::make_shared<analytics::testing::Gate>();
  analytics::testing::Answer held(204);
  held.holdBeforeAnswer = upload;
  service.setDefault("POST", analytics::testing::MeasurementService::kUploadPath, held);

  struct Case {
    const char* name;
    std::function<void()> prepare;  // on the home the report's store was written to
    std::function<RunEnd()> run;
    std::optional<int> status;
    std::vector<std::string> says;  // in this order
    std::string notSaid;
  };
  const auto start = [&] { return runUntilItEnds(home_, {}); };
  const Case cases[] = {
      {"a store that is not a database",
       [&] { std::ofstream(store, std::ios::binary | std::ios::trunc) << std::string(8192, 'Z'); },
       start,
       1,
       {"Unresolved error ", "file is not a database",
        openAdvice + "It is damaged: move it aside (the next start makes a new, empty store) or put back a copy of it, "
                     "then start Tallify again."},
       kGeneralAdvice},
      {"a damaged store",
       [&] {
         // Its second page (the first table's) overwritten.
         std::fstream file(store, std::ios::binary | std::ios::in | std::ios::out);
         unsigned char header[18] = {};
         file.read(reinterpret_cast<char*>(header), sizeof header);
         const size_t pageSize = header[16] * 256u + header[17];
         file.seekp(static_cast<std::streamoff>(pageSize));
         file << std::string(pageSize, '\xff');
       },
       start,
       1,
       {"Unresolved error ", "database disk image is malformed",
        openAdvice + "It is damaged: move it aside (the next start makes a new, empty store) or put back a copy of it, "
                     "then start Tallify again."},
       kGeneralAdvice},
      {"a store of a newer version",
       [&] {
         ASSERT_TRUE(editStoreFile(store, "UPDATE _Metadata SET \"value\" = '999' WHERE \"key\" = 'modelVersion'"));
       },
       start,
       1,
       {"Unresolved error ",
        openAdvice + "It was written by another or newer version of Tallify: use that version, or move it aside (the "
                     "next start makes a new, empty store), then start Tallify again."},
       kGeneralAdvice},
      {"a home whose lock file cannot be opened",
       // The account's own home, which it may not write: the lock file is the first thing
       // the start makes there.
       [&] {
         std::vector<fs::path> entries = {home_};
         for (const auto& entry : fs::recursive_directory_iterator(home_)) entries.push_back(entry.path());
         ASSERT_TRUE(account->owned(entries));
         fs::permissions(home_, fs::perms(0555));
       },
       [&] { return runUntilItEnds(home_, account->environment, account->launch); },
       1,
       {"tallify: cannot open the lock file " + (home_ / "tallify.lock").string() + ": Permission denied. Make sure "
        "the folder " + home_.string() + " is yours and writable, with free space on its disk, or give Tallify "
        "another home (--home); then start Tallify again."},
       ""},
      {"a store in a read-only folder, saved",
       [&] {
         std::vector<fs::path> entries = {home_};
         for (const auto& entry : fs::recursive_directory_iterator(home_)) entries.push_back(entry.path());
         ASSERT_TRUE(account->owned(entries));
         fs::permissions(home_ / "Documents", fs::perms(0500));
       },
       [&] {
         RunEnd ended = runUntilItEnds(home_, account->environment, account->launch, [](testsupport::RunningPage& page) {
           EXPECT_TRUE(testsupport::bookCarlasPayment(page));
           EXPECT_TRUE(page.shows("Not saved"));
           EXPECT_TRUE(page.shows("The payment was not booked: Tallify's store, or the Documents folder it is in, is "
                                  "read-only. Make both yours and writable, then try again."));
         });
         fs::permissions(home_ / "Documents", fs::perms(0700));
         return ended;
       },
       0,
       {"A save failed"},
       ""},
      {"a stop that leaves background work unfinished",
       [&] {
         fs::remove_all(home_);
         ASSERT_NO_FATAL_FAILURE(testsupport::seedHomeInProcess(home_, [] {}));
       },
       [&] {
         auto resources = testsupport::resourcesForService(root_ / "service-resources", service.baseURL(),
                                                           service.caFile());
         EXPECT_TRUE(resources);
         TallifyProcess program(home_, {}, resources ? resources->environment : std::vector<std::string>{});
         EXPECT_TRUE(program.waitForOutput(kAnalyticsEnabledLine) && program.showPage()) << program.output();
         program.signal(SIGTERM);
         // The way out waits for the upload, which the service holds; a second signal ends
         // the wait.
         EXPECT_TRUE(upload->waitUntilReached());
         program.signal(SIGTERM);
         return RunEnd{program.waitForExit(), program.output()};
       },
       0,
       {"tallify: background work left unfinished\n", "Tallify stopped\n"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    ASSERT_TRUE(testsupport::seedStore(home_, "report"));
    ASSERT_NO_FATAL_FAILURE(c.prepare());
    const RunEnd ended = c.run();
    EXPECT_EQ(ended.status, c.status) << ended.output;
    EXPECT_TRUE(saysEachInOrder(ended.output, c.says)) << ended.output;
    if (!c.notSaid.empty()) {
      EXPECT_EQ(ended.output.find(c.notSaid), std::string::npos) << ended.output;
    }
    if (c.status == 1) {
      EXPECT_EQ(ended.output.find(kServingLine), std::string::npos) << ended.output;
    }
    fs::permissions(home_, fs::perms(0700));
  }
}

}  // namespace
}  // namespace tallify
