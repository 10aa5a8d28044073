#pragma once

// What the running-program tests prepare before they start `tallify` (TallifyProcess.h):
// a temporary directory with the home in it, a copy of the shipped resources naming a
// measurement service, a home whose measurement database already holds events logged by
// the library in this process, or whose store holds a browser test's trips, an account
// other than root to run the program as; and what they read from a home's databases
// afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "app/AppDelegate.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace testsupport {

// A fresh temporary directory per test (`root_`, deleted afterwards) and the path of the
// home the program gets in it (`home_`, not created: the program or a seeding makes it).
class ProgramHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallify-program-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
  std::filesystem::path home_;
};

// A copy of the shipped resources pointing the program at a measurement service.
struct ServiceResources {
  std::filesystem::path directory;
  std::string appID;                     // the service-info plist's VORARE_APP_ID ("" without one)
  std::vector<std::string> environment;  // what the program needs to find the copy and trust the service
};

// Copies the shipped resources (TALLIFY_SOURCE_DIR/resources, else ./resources) to
// `destination`, replacing an earlier copy there. False when the copy failed.
inline bool copyShippedResources(const std::filesystem::path& destination) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("TALLIFY_SOURCE_DIR");
  std::error_code failed;
  fs::remove_all(destination, failed);
  fs::copy(fs::path(source ? source : ".") / "resources", destination, fs::copy_options::recursive, failed);
  return !failed;
}

// Rewrites the property list `file` (a dictionary) after `edit` changed it. False when it
// could not be read or written.
inline bool editPlistFile(const std::filesystem::path& file,
                          const std::function<void(foundation::PlistValue::Dictionary&)>& edit) {
  auto bytes = foundation::FileManager::contentsAtPath(file.string());
  auto plist = bytes ? foundation::PropertyListSerialization::propertyListWithData(*bytes) : std::nullopt;
  if (!plist || !plist->asDictionary()) return false;
  auto dictionary = *plist->asDictionary();
  edit(dictionary);
  auto written = foundation::PropertyListSerialization::dataWithPropertyList(foundation::PlistValue(dictionary),
                                                                             foundation::PropertyListFormat::XML);
  return written && foundation::FileManager::writeAtomically(*written, file);
}

// Copies the shipped resources to `destination` and writes `baseURL` into the copy's
// service-info plist as MEASUREMENT_SERVICE_URL. The environment carries the copy
// (TALLIFY_RESOURCES) and `caFile`, the service's authority (loopback only). Nothing when
// the copy or the plist could not be made.
inline std::optional<ServiceResources> resourcesForService(const std::filesystem::path& destination,
                                                           const std::string& baseURL, const std::string& caFile) {
  if (!copyShippedResources(destination)) return std::nullopt;
  ServiceResources resources{destination, "", {}};
  const bool edited = editPlistFile(destination / "VorareService-Info.plist", [&](auto& dictionary) {
    if (const auto* id = dictionary["VORARE_APP_ID"].asString()) resources.appID = *id;
    dictionary["MEASUREMENT_SERVICE_URL"] = foundation::PlistValue(baseURL);
  });
  if (!edited) return std::nullopt;
  resources.environment = {"TALLIFY_RESOURCES=" + destination.string(), "TALLIFY_MEASUREMENT_TEST_CA_FILE=" + caFile};
  return resources;
}

// Runs the library in this process as the program runs it (shipped resources, so nothing
// is sent) on a temporary home at the time of now, lets `logEvents` log through it once
// it has started, and leaves a copy of that home, as the program leaves a home at its
// exit, at `home`. Fails the test (fatally) when the start or the copy fails; wrap the
// call in ASSERT_NO_FATAL_FAILURE.
inline void seedHomeInProcess(const std::filesystem::path& home, const std::function<void()>& logEvents) {
  // A fresh process has no consent yet: its start settles it from the Info.plist and
  // writes it to the library's preferences. Left from an earlier test, the settled
  // consent would make this start skip that, and the home would lack it.
  analytics::ZIVConsentSettingsUtil::resetForTesting();
  ScopedTestEnvironment env;
  const double realNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  env.clock->advance(realNow - env.clock->now().timeIntervalSince1970());
  auto delegate = std::make_shared<tallify::AppDelegate>();
  tallify::AppDelegate::setShared(delegate);
  hostframework::RAVApp::reset();
  analytics::loadLibrary();
  analytics::registerWithHostFramework();
  ASSERT_TRUE(env.application->launch({}));
  dispatch::runUntilIdle();
  logEvents();
  dispatch::runUntilIdle();
  // The program's exit writes every preference domain; the library's consent lives in
  // its own suite, which nothing else writes before then.
  ASSERT_TRUE(analytics::ZIVAnalytics::userDefaults().synchronize());
  ASSERT_TRUE(foundation::UserDefaults::standard().synchronize());
  analytics::ZIVAnalytics::resetForTesting();
  analytics::ZIVMeasurement::resetSharedInstanceForTesting();
  tallify::AppDelegate::setShared(nullptr);
  hostframework::RAVApp::reset();
  ratingprompt::Appirater::reset();
  dispatch::runUntilIdle();
  std::filesystem::copy(env.home.root(), home, std::filesystem::copy_options::recursive);
}

// What the program prints before the address it serves at.
constexpr const char* kAddressLine = "Tallify is running at ";

// The bytes of `file`; empty when it cannot be read.
inline std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the rows of `table` (which may carry a WHERE clause) in the SQLite database
// `file`; -1 when it cannot be read.
inline int64_t databaseRows(const std::filesystem::path& file, const std::string& table) {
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

// Counts the rows of `table` (which may carry a WHERE clause) in the home's measurement
// database; -1 when it cannot be read.
inline int64_t measurementRows(const std::filesystem::path& home, const std::string& table) {
  return databaseRows(home / "Library/Application Support/Vorare/Measurement/vorare-app-measurement.sql", table);
}

// The same in the home's store (Documents/Tallify.sqlite).
inline int64_t storeRows(const std::filesystem::path& home, const std::string& table) {
  return databaseRows(home / "Documents" / "Tallify.sqlite", table);
}

// While it stands, the store of `home` cannot be written, as on a full disk: its journal
// cannot be made, its name being a link into a folder that is gone (`gone`), which reads
// pass over. A save then fails and its changes stay pending in the program. unblock() (or
// the end of its life) takes the link away, and the next save writes them.
class BlockedStoreJournal {
 public:
  BlockedStoreJournal(const std::filesystem::path& home, const std::filesystem::path& gone)
      : journal_(home / "Documents" / "Tallify.sqlite-journal") {
    std::filesystem::create_symlink(gone / "journal", journal_);
  }
  ~BlockedStoreJournal() { unblock(); }
  BlockedStoreJournal(const BlockedStoreJournal&) = delete;
  BlockedStoreJournal& operator=(const BlockedStoreJournal&) = delete;

  // True once the link is gone (also when it was already).
  bool unblock() {
    std::error_code failed;
    std::filesystem::remove(journal_, failed);
    return !failed;
  }

 private:
  std::filesystem::path journal_;
};

// The program run as an account that, unlike root, cannot list every folder or write
// everywhere: the test's own when it is not root; for root, a copy of the program in the
// test's folder `root` (made searchable by all), run through setpriv as the account
// `account` (kUnprivilegedAccount, nobody, unless the test has one of its own:
// AccountWithoutProcesses.h), with the resources, a home folder and a keychain folder of
// its own. The entries the program is to own are the test's to give it (owned()).
struct UnprivilegedAccount {
  static constexpr uid_t kUnprivilegedAccount = 65534;
  uid_t uid = 0;
  std::vector<std::string> launch;       // TallifyProcess's: empty for the program as it is
  std::vector<std::string> environment;  // what the program needs to run as the account

  // Gives each of `paths` (not followed) to the account. False when one cannot be given.
  bool owned(const std::vector<std::filesystem::path>& paths) const {
    for (const auto& path : paths) {
      if (::lchown(path.c_str(), uid, uid) != 0) return false;
    }
    return true;
  }
};
inline std::optional<UnprivilegedAccount> unprivilegedAccount(
    const std::filesystem::path& root, uid_t account = UnprivilegedAccount::kUnprivilegedAccount) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) return UnprivilegedAccount{::geteuid(), {}, {}};
  const char* program = std::getenv("TALLIFY_APP");
  const fs::path copy = root / "tallify", resources = root / "resources", own = root / "account";
  std::error_code failed;
  if (!program || !copyShippedResources(resources)) return std::nullopt;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, failed);
  if (!failed) fs::create_directories(own / "keychain", failed);
  if (!failed) fs::permissions(root, fs::perms(0755), failed);
  if (!failed) fs::permissions(copy, fs::perms(0755), failed);
  const std::string id = std::to_string(account);
  UnprivilegedAccount run{account,
                          {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", copy.string()},
                          {"HOME=" + own.string(), "TALLIFY_KEYCHAIN_DIR=" + (own / "keychain").string(),
                           "TALLIFY_RESOURCES=" + resources.string()}};
  if (failed || !run.owned({own, own / "keychain"})) return std::nullopt;
  return run;
}

// Writes the store of the browser tests' set `set` (tests/e2e/seed_store.cpp: "report" is
// the trip "Paris", whose report suggests two payments) into `home` with the program
// SEED_STORE names. False when it is not named or did not succeed.
inline bool seedStore(const std::filesystem::path& home, const std::string& set) {
  const char* program = std::getenv("SEED_STORE");
  if (!program) return false;
  std::string path = program, homeFlag = "--home", homeText = home.string(), setFlag = "--set", setName = set;
  char* argv[] = {path.data(), homeFlag.data(), homeText.data(), setFlag.data(), setName.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Checks `condition` every 50 ms until it holds; false after `limit` (a bound for a broken
// program on a loaded machine, not a pace). For what the program leaves on disk, which
// gives no signal to wait for.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace testsupport
