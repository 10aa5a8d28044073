// The running program's upload: events stored in a home by the library in this process,
// then `tallify` on that home against the loopback measurement service (its address in a
// copy of the resources, its authority through the loopback-only test variable), and with
// the shipped service-info plist.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "app/AppDelegate.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace tallify {
namespace {

using analytics::testing::MeasurementService;
namespace fs = std::filesystem;

constexpr int64_t kEvents = 3;

// Counts the rows of `table` in the home's measurement database; -1 when it cannot be read.
int64_t rowsIn(const fs::path& home, const std::string& table) {
  const fs::path file = home / "Library/Application Support/Vorare/Measurement/vorare-app-measurement.sql";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* statement = nullptr;
  int64_t count = -1;
  const std::string sql = "SELECT COUNT(*) FROM " + table;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

// `tallify --home <home> --port 0` with extra arguments and environment entries.
class RunningProgram {
 public:
  RunningProgram(const fs::path& home, const std::vector<std::string>& extraArguments,
                 const std::vector<std::string>& extraEnvironment) {
    const char* program = std::getenv("TALLIFY_APP");
    if (!program) return;
    std::vector<std::string> environment = extraEnvironment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {program, "--home", home.string(), "--port", "0"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, program, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram() { (void)stop(std::chrono::seconds(60)); }
  bool started() const { return pid_ > 0; }
  // SIGTERM, then waits up to `limit` (else SIGKILL). The exit code; nothing when the
  // program had to be killed or did not exit normally.
  std::optional<int> stop(std::chrono::seconds limit) {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = 0;
      return std::nullopt;
    }
    pid_ = 0;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = 0;
};

class UploadRunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tallify-upload-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    seedEvents();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Events "seeded" with "n" 1..kEvents, stored by the library as the program runs it, with
  // the shipped resources (nothing is sent) and the time of now.
  void seedEvents() {
    testsupport::ScopedTestEnvironment env;
    const double realNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    env.clock->advance(realNow - env.clock->now().timeIntervalSince1970());
    auto delegate = std::make_shared<AppDelegate>();
    AppDelegate::setShared(delegate);
    hostframework::RAVApp::reset();
    analytics::loadLibrary();
    analytics::registerWithHostFramework();
    ASSERT_TRUE(env.application->launch({}));
    dispatch::runUntilIdle();
    for (int64_t n = 1; n <= kEvents; ++n) {
      analytics::ZEDEzodurure::logEventWithName("seeded", {{"n", foundation::PlistValue(n)}});
    }
    dispatch::runUntilIdle();
    analytics::ZIVAnalytics::resetForTesting();
    analytics::ZIVMeasurement::resetSharedInstanceForTesting();
    AppDelegate::setShared(nullptr);
    hostframework::RAVApp::reset();
    ratingprompt::Appirater::reset();
    dispatch::runUntilIdle();
    fs::copy(env.home.root(), home_, fs::copy_options::recursive);
    // The program makes it again at its start: the sign that it is up.
    fs::remove(experimentsDatabase());
  }
  fs::path experimentsDatabase() const {
    return home_ / "Library/Application Support/Vorare/Measurement/vorare_experimentation_database.sql";
  }
  // Waits until the program has started its libraries (a bound for a broken program, not a
  // pace).
  bool waitUntilUp() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(experimentsDatabase())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // A copy of the shipped resources whose service-info plist names `baseURL`.
  fs::path resourcesWithService(const std::string& baseURL) {
    const char* source = std::getenv("TALLIFY_SOURCE_DIR");
    const fs::path copy = root_ / "resources";
    fs::copy(fs::path(source ? source : ".") / "resources", copy, fs::copy_options::recursive);
    const fs::path plistFile = copy / "VorareService-Info.plist";
    auto bytes = foundation::FileManager::contentsAtPath(plistFile.string());
    EXPECT_TRUE(bytes);
    auto plist = foundation::PropertyListSerialization::propertyListWithData(*bytes);
    EXPECT_TRUE(plist && plist->asDictionary());
    auto dictionary = *plist->asDictionary();
    dictionary["MEASUREMENT_SERVICE_URL"] = foundation::PlistValue(baseURL);
    auto written = foundation::PropertyListSerialization::dataWithPropertyList(foundation::PlistValue(dictionary),
                                                                               foundation::PropertyListFormat::XML);
    EXPECT_TRUE(written && foundation::FileManager::writeAtomically(*written, plistFile));
    return copy;
  }
  std::vector<std::string> serviceEnvironment(const MeasurementService& service) {
    return {"TALLIFY_RESOURCES=" + resourcesWithService(service.baseURL()).string(),
            "TALLIFY_MEASUREMENT_TEST_CA_FILE=" + service.caFile()};
  }
  static std::map<int64_t, int> allOnce() {
    std::map<int64_t, int> once;
    for (int64_t n = 1; n <= kEvents; ++n) once[n] = 1;
    return once;
  }

  fs::path root_;
  fs::path home_;
};

// Going to the background (the shutdown) fetches the configuration and uploads the stored
// events within the ten seconds, then the program exits normally with nothing left queued.
TEST_F(UploadRunningProgram, TheShutdownFetchesTheConfigurationAndUploadsTheStoredEvents) {
  ASSERT_EQ(rowsIn(home_, "raw_events"), kEvents);
  MeasurementService service;
  RunningProgram program(home_, {}, serviceEnvironment(service));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntilUp());
  const auto stopped = std::chrono::steady_clock::now();
  auto exit = program.stop(std::chrono::seconds(60));
  EXPECT_LE(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(15));
  EXPECT_EQ(exit, 0);
  auto requests = service.requests();
  std::vector<std::string> route;
  for (const auto& request : requests) {
    if (request.path != "/sdk-exp") route.push_back(request.method + " " + request.path);
  }
  ASSERT_GE(route.size(), 2u);
  EXPECT_EQ(route[0].rfind("GET /config/app/", 0), 0u) << route[0];
  EXPECT_EQ(route.back(), "POST /a");
  EXPECT_EQ(service.acceptances(), allOnce());
  EXPECT_EQ(rowsIn(home_, "queue"), 0);
  EXPECT_EQ(rowsIn(home_, "raw_events"), 0);
}

// In debug mode the upload comes about a second after the start, without a signal.
TEST_F(UploadRunningProgram, DebugModeUploadsWithoutASignal) {
  MeasurementService service;
  RunningProgram program(home_, {"-ZEDEzodurureDebugEnabled"}, serviceEnvironment(service));
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(service.waitForAcceptances([](const std::map<int64_t, int>& accepted) {
    return accepted.size() == static_cast<size_t>(kEvents);
  }));
  EXPECT_EQ(program.stop(std::chrono::seconds(60)), 0);
  EXPECT_EQ(service.acceptances(), allOnce());
}

// With the shipped plist nothing leaves the machine, and the events stay stored.
TEST_F(UploadRunningProgram, WithTheShippedPlistNothingIsSent) {
  MeasurementService service;
  RunningProgram program(home_, {}, {"TALLIFY_MEASUREMENT_TEST_CA_FILE=" + service.caFile()});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntilUp());
  EXPECT_EQ(program.stop(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(rowsIn(home_, "raw_events"), kEvents);
}

}  // namespace
}  // namespace tallify
