/*
 * Proves that a first start killed at any of several points still ends with exactly one first-open
 * event. For each point, a fresh home and keychain get an Info.plist, and a child process runs the
 * library's first start until a test hook raises SIGKILL at that point. A second child then starts
 * cleanly in the same home. The raw_events table and the keychain are then checked for one `_f`
 * event, no repeated session number and a stored `_pfo` value of "1".
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <set>
#include <thread>

#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZIVExtensions.h"
#include "platform/foundation/AppHome.h"
#include "platform/hostframework/RAVApp.h"
#include "tests/analytics/engine/InstallTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TemporaryAppHome.h"

namespace analytics {
namespace {

using foundation::PlistValue;

constexpr const char* kFirstOpenHome = "TALLIFY_TEST_INITIAL_OPEN_HOME";
constexpr const char* kChildKillPoint = "TALLIFY_TEST_INITIAL_OPEN_KILL_POINT";
constexpr const char* kKillBundleID = "com.tallify.kill";

std::filesystem::path bundleFolder(const std::filesystem::path& home) { return home / "bundle" / "Tallify.app"; }

// Runs only in a process started by the test below: the library's first start as the
// program makes it, in the given home, ended with SIGKILL at the named point of the first
// open, or left to finish (and then exiting) when no point is named.
TEST(ZIVFirstOpenKillTest, ChildStarts) {
  // Without the home variable this is an ordinary test run, not a spawned child, so the test is
  // skipped.
  const char* home = std::getenv(kFirstOpenHome);
  if (!home) GTEST_SKIP() << "runs as a child of EveryKillInTheFirstStartStillGivesOneFirstOpen";
  const std::string point = std::getenv(kChildKillPoint) ? std::getenv(kChildKillPoint) : "";
  foundation::AppHome::setCurrent(home);
  foundation::Bundle::setMain(foundation::Bundle(bundleFolder(home).string()));
  ZIVMeasurement::Dependencies dependencies;
  // The hook compares each reached point's name with the chosen one as strings; SIGKILL ends the
  // process at once, with no cleanup, much as a crash would.
  dependencies.hook = [point](const char* reached) {
    if (reached == point) ::raise(SIGKILL);
  };
  ZIVMeasurement::setDependenciesForTesting(dependencies);
  ZIVExtensions extensions;
  addReceiptReader(extensions);
  extensions.sessionReporter = [](std::shared_ptr<ZIVPersistedConfig> persisted) {
    return std::make_shared<testing::FakeSessionReporter>(std::move(persisted));
  };
  ZIVExtensions::install(std::move(extensions));
  loadLibrary();
  hostframework::RAVOptions options;
  options.vorareAppID = "1:1:ios:first-open";
  hostframework::RAVApp::configureWithOptions(options);
  std::shared_ptr<ZIVMeasurement> engine;
  // Yields until the engine exists and reports its components initialized.
  while (!(engine = ZIVMeasurement::currentInstance()) || !engine->didInitializeComponents()) {
    std::this_thread::yield();
  }
  // A synchronous empty block returns only once the worker queue reaches it; the config and user
  // defaults are then written out.
  engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [] {});
  (void)engine->persistedConfig()->synchronizeToDisk();
  (void)ZIVAnalytics::userDefaults().synchronize();
  // std::_Exit skips static destructors and atexit handlers; exit code 3 marks a named point that
  // was never reached.
  std::_Exit(point.empty() ? 0 : 3);  // a named point that was never reached
}

// How a child ended: its exit code, or -signal; 1001 when it had not ended within a minute
// (it is then killed).
int runChild(const std::filesystem::path& home, const std::string& point) {
  std::vector<std::string> environment{std::string(kFirstOpenHome) + "=" + home.string()};
  if (!point.empty()) environment.push_back(std::string(kChildKillPoint) + "=" + point);
  auto child = testsupport::spawnTestInChild("ZIVFirstOpenKillTest.ChildStarts", environment, true);
  // 1000 when the child could not be started at all.
  if (!child) return 1000;
  int status = 0;
  if (!testsupport::waitForChild(*child, &status, std::chrono::seconds(60))) return 1001;
  // A child killed by SIGKILL gives -SIGKILL (-9 on POSIX); a clean run gives its exit code.
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(ZIVFirstOpenKillTest, EveryKillInTheFirstStartStillGivesOneFirstOpen) {
  const char* points[] = {"after _fi", "after _fot", "after the commit", "after the keychain bump",
                          "after the launch session"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    // A fresh home and keychain for every point, so each kill hits a true first start.
    testsupport::ScopedTemporaryAppHome home;
    testsupport::ScopedTemporaryKeychain keychain;
    std::filesystem::create_directories(bundleFolder(home.root()));
    // The bundle identifier written here is the one the keychain check at the end looks up.
    auto info = foundation::PropertyListSerialization::dataWithPropertyList(
        foundation::PlistValue::Dictionary{{"CFBundleIdentifier", PlistValue(kKillBundleID)},
                                           {"CFBundleShortVersionString", PlistValue("1.0")}},
        foundation::PropertyListFormat::XML);
    ASSERT_TRUE(info && foundation::FileManager::writeAtomically(*info, bundleFolder(home.root()) / "Info.plist"));

    EXPECT_EQ(runChild(home.root(), point), -SIGKILL) << "the kill point was not reached";
    // The second, unkilled start in the same home must finish and exit 0.
    ASSERT_EQ(runChild(home.root(), ""), 0) << "the start after the kill did not finish";

    foundation::Error error;
    auto database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription;
    auto rows = database->store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, nullptr);
    ASSERT_TRUE(rows);
    int firstOpens = 0;
    std::set<int64_t> sessionNumbers;
    int sessions = 0;
    for (const auto& row : *rows) {
      auto data = database->rawEventDataFromDictionary(row, nullptr);
      ASSERT_TRUE(data);
      const auto& event = *data->rawEvent();
      if (event.name() == "_f") {
        ++firstOpens;
        // The `_pfo` parameter of the first-open event is 0.
        EXPECT_EQ(event.parameters()->at("_pfo")->int64Value(), 0);
        // No receipt here: the reader counts a simulator's or a sandbox install's build as
        // the one first obtained, so "_fi" is 1.
        EXPECT_EQ(event.parameters()->at("_uwa")->int64Value(), 0);
      } else if (event.name() == "_s") {
        ++sessions;
        sessionNumbers.insert(event.parameters()->at("_sno")->int64Value());
      }
    }
    EXPECT_EQ(firstOpens, 1);
    // The set is smaller than the count only if a number repeats: two sessions both numbered 1
    // give a set of size 1 against a count of 2.
    EXPECT_EQ(sessionNumbers.size(), static_cast<size_t>(sessions)) << "a session number was handed out twice";
    // After the kill and the restart, the keychain holds `_pfo` as "1" for the test bundle.
    EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", kKillBundleID).value_or("(none)"), "1");
  }
}

}  // namespace
}  // namespace analytics
