// The event path under another connection's lock and under kill -9. Both run on real time:
// SQLite's lock waits and the killed child's progress are not the manual clock's.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string_view>
#include <thread>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/LoadLibrary.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Clock.h"
#include "platform/hostframework/RAVApp.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TemporaryAppHome.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::EngineEventTest;

// Every "Data loss." line of an event write, and a failed transaction.
constexpr int64_t kLossCodes[] = {
    kZIVCannotRecordLifetimeValue.code, kZIVDataLossUnableQuery.code, kZIVDataLossUnableUpdate.code,
    kZIVEventAggregatesQueryFailed.code, kZIVCannotQueryEventCount.code, kZIVDataLossCannotRecord.code,
    kZIVDataLossCannotQuery.code, kZIVDataLossCannotRecordEvent.code, kZIVDataLossUnableCheck.code,
    kZIVDataLossCannotRecordRaw.code, kZIVTransactionFailed.code};

class ZIVEventPathLockTest : public EngineEventTest {};

TEST_F(ZIVEventPathLockTest, AnotherConnectionsLockDelaysTheEventsAndLosesNone) {
  busyTimeoutMilliseconds = 100;
  startEngine();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(applicationSupportPath(ZIVMeasurement::kDatabaseName).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  constexpr int kBurst = 500;
  for (int i = 0; i < kBurst; ++i) ZEDEzodurure::logEventWithName("burst", {{"n", PlistValue(int64_t{i})}});
  ZEDEzodurure::setUserPropertyString(PlistValue("Rome"), "trip");
  // The worker waits on the lock (it says so once) while the calls queue up behind it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (messagesWithCode(kZIVMeasurementDatabaseLockedAnother).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(messagesWithCode(kZIVMeasurementDatabaseLockedAnother).size(), 1u);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  dispatch::runUntilIdle();

  auto events = stored();
  ASSERT_EQ(events.size(), static_cast<size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(events[static_cast<size_t>(i)].parameter("n"), std::to_string(i));
  EXPECT_EQ(messagesWithCode(kZIVMeasurementDatabaseLockedAnother).size(), 1u);
  for (auto code : kLossCodes) EXPECT_TRUE(messagesWithCode(code).empty()) << code;
  auto trip = onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue("trip"); });
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->value()->description(), "Rome");
}

// --- kill -9 --------------------------------------------------------------------------------

constexpr const char* kEventPathHome = "TALLIFY_TEST_EVENT_PATH_HOME";
constexpr const char* kChildPipe = "TALLIFY_TEST_EVENT_PATH_PIPE";
constexpr const char* kChildStartNumber = "TALLIFY_TEST_EVENT_PATH_START_NUMBER";
constexpr const char* kChildMidnight = "TALLIFY_TEST_EVENT_PATH_MIDNIGHT";
constexpr int64_t kMaxInFlight = 500;

// Runs only in a process started by the test below: starts the library as the host does,
// in the given home, and logs events numbered from the given first number until it is
// killed, reporting each number through the pipe once its event is committed (the
// listeners hear an event after the engine has stored it).
TEST(ZIVEventPathKillTest, ChildLogsNumberedEventsUntilKilled) {
  const char* home = std::getenv(kEventPathHome);
  if (!home) GTEST_SKIP() << "runs as a child of KilledWhileLoggingKeepsACommittedPrefix";
  const int pipe = std::atoi(std::getenv(kChildPipe));
  const int64_t first = std::atoll(std::getenv(kChildStartNumber));
  foundation::AppHome::setCurrent(home);
  // Every round counts on the same day, whatever reached the disk before a kill. The first
  // start wipes the persisted values (the shipped consent counts as a withdrawal), and with
  // them this offset: it is set again once the wipe is done, before the first open's events.
  const double midnight = std::atof(std::getenv(kChildMidnight));
  ZIVPersistedConfig::sharedInstance()->setMidnightOffset(midnight);
  ZIVMeasurement::Dependencies dependencies;
  dependencies.hook = [midnight](const char* point) {
    if (std::string_view(point) == "after _fi") ZIVPersistedConfig::sharedInstance()->setMidnightOffset(midnight);
  };
  ZIVMeasurement::setDependenciesForTesting(dependencies);
  loadLibrary();
  std::atomic<int64_t> committed{first - 1};
  ZIVAnalytics::addLogEventListener([&](const std::shared_ptr<ZIVEvent>& event) {
    auto number = event->parameters()->find("n");
    if (number == event->parameters()->end()) return;
    const int64_t n = number->second->int64Value();
    committed.store(n);
    if (write(pipe, &n, sizeof n) != sizeof n) std::_Exit(4);
  });
  hostframework::RAVOptions options;
  options.vorareAppID = "1:1:ios:kill";
  hostframework::RAVApp::configureWithOptions(options);
  for (int64_t n = first;; ++n) {
    while (n - committed.load() > kMaxInFlight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ZEDEzodurure::logEventWithName("numbered", {{"n", PlistValue(n)}});
  }
}

TEST(ZIVEventPathKillTest, KilledWhileLoggingKeepsACommittedPrefix) {
  testsupport::ScopedTemporaryAppHome home;
  // The counters' day starts twelve hours before now: the rounds never cross it.
  const double now = foundation::Clock::current()->now().timeIntervalSince1970();
  const std::string midnight = std::to_string(std::fmod(std::fmod(now - 43200, 86400) + 86400, 86400));
  std::mt19937 random(20260226);
  int64_t kept = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto spawned = testsupport::spawnTestInChild("ZIVEventPathKillTest.ChildLogsNumberedEventsUntilKilled",
                                                 {std::string(kEventPathHome) + "=" + home.root().string(),
                                                  std::string(kChildPipe) + "=" + std::to_string(fds[1]),
                                                  std::string(kChildStartNumber) + "=" + std::to_string(kept + 1),
                                                  std::string(kChildMidnight) + "=" + midnight},
                                                 true);
    ::close(fds[1]);
    ASSERT_TRUE(spawned);
    const pid_t child = *spawned;
    // Killed only after its first commit: a slow start commits nothing to look at.
    auto firstCommit = testsupport::readReportedNumber(fds[0], std::chrono::seconds(120));
    if (firstCommit) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(firstCommit) << "the child committed nothing";
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    int64_t reported = *firstCommit;
    while (auto number = testsupport::readReportedNumber(fds[0], std::chrono::milliseconds(0))) reported = *number;
    ::close(fds[0]);

    const std::string path = applicationSupportPath(ZIVMeasurement::kDatabaseName);
    {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
      sqlite3_stmt* check = nullptr;
      sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr);
      ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
      sqlite3_finalize(check);
      sqlite3_close(raw);
    }
    foundation::Error error;
    auto database = ZIVDatabase::initWithDatabaseName(ZIVMeasurement::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription;
    auto rows = database->store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, nullptr);
    ASSERT_TRUE(rows);
    int64_t expected = 0;
    int64_t own = 0;  // the engine's own events (first open, sessions, updates)
    for (const auto& row : *rows) {
      auto data = database->rawEventDataFromDictionary(row, nullptr);
      ASSERT_TRUE(data) << "row " << expected + own + 1 << " does not decode";
      if (data->rawEvent()->name() != "numbered") {
        ++own;
        continue;
      }
      ASSERT_EQ(data->rawEvent()->parameters()->at("n")->int64Value(), ++expected);
      ASSERT_TRUE(database->queryRawEventsMetadataWithFingerprint(data->metadataFingerprint(), nullptr))
          << "row " << expected << " has no metadata";
    }
    EXPECT_GE(expected, reported) << "a committed event is missing";
    auto counts = database->dailyCounts(nullptr);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->day(), static_cast<int32_t>(std::floor((now - std::stod(midnight)) / 86400)))
        << "the counts moved to another day: the rounds' midnight offset was not kept";
    EXPECT_EQ(counts->allEventsCount(), expected + own);
    kept = expected;
  }
  EXPECT_GT(kept, 0);
}

}  // namespace
}  // namespace analytics
