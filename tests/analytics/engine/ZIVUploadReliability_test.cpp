// The upload across processes: killed with SIGKILL at random moments and at each named
// point of bundling and uploading, and two processes uploading from one home. Children
// are spawned (the engine has threads), run on real time, log through the public
// interface and upload to a loopback service in this process, which counts what it
// accepts. Last, in one process on the manual clock, the turns two processes take at the
// upload lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMeasurementService.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVUploadPoint.h"
#include "analytics/engine/ZIVUploader.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/hostframework/RAVApp.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/analytics/engine/UploadTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TemporaryAppHome.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::Answer;
using testing::MeasurementService;
namespace wire = testing::wire;

constexpr const char* kAppID = "1:1:ios:upload";
constexpr const char* kUploadChildHome = "TALLIFY_TEST_UPLOAD_HOME";
constexpr const char* kUploadChildPipe = "TALLIFY_TEST_UPLOAD_PIPE";
constexpr const char* kChildFirst = "TALLIFY_TEST_UPLOAD_START_NUMBER";
constexpr const char* kChildCount = "TALLIFY_TEST_UPLOAD_COUNT";
constexpr const char* kUploadChildKillPoint = "TALLIFY_TEST_UPLOAD_KILL_POINT";
// What a child writes to its pipe when it has reached its kill point, and when its library
// dropped an event instead of storing it (event numbers are positive).
constexpr int64_t kAtKillPoint = -1;
constexpr int64_t kEventNotStored = -2;

// Runs only in a process started by the tests below: starts the library in the given home
// (the service's address and authority come from its resources and environment), in debug
// mode (an upload about a second after new data), and logs `count` events numbered from
// `first` (without a count: until killed), one at a time, reporting each number through the
// pipe once its event is stored (kEventNotStored when the library dropped it, as it does
// without a database). With a kill point it announces reaching that point and waits there
// to be killed.
TEST(ZIVUploadKillTest, ChildLogsAndUploads) {
  const char* home = std::getenv(kUploadChildHome);
  if (!home) GTEST_SKIP() << "runs as a child of the upload's process tests";
  const int pipe = std::atoi(std::getenv(kUploadChildPipe));
  const int64_t first = std::atoll(std::getenv(kChildFirst));
  const char* count = std::getenv(kChildCount);
  const int64_t last = count ? first + std::atoll(count) - 1 : INT64_MAX;
  const std::string killPoint = std::getenv(kUploadChildKillPoint) ? std::getenv(kUploadChildKillPoint) : "";
  foundation::AppHome::setCurrent(home);
  loadLibrary();
  ZIVMonitor::shared()->setDebugModeEnabled(true);
  ZIVMeasurement::Dependencies dependencies;
  dependencies.hook = [pipe, killPoint](const char* point) {
    if (killPoint != point) return;
    if (::write(pipe, &kAtKillPoint, sizeof kAtKillPoint) != sizeof kAtKillPoint) std::_Exit(4);
    for (;;) ::pause();
  };
  ZIVMeasurement::setDependenciesForTesting(dependencies);
  std::atomic<int64_t> committed{first - 1};
  ZIVAnalytics::addLogEventListener([&](const std::shared_ptr<ZIVEvent>& event) {
    auto number = event->parameters()->find("n");
    if (number == event->parameters()->end()) return;
    const int64_t n = number->second->int64Value();
    auto engine = ZIVMeasurement::currentInstance();
    const int64_t report = engine && engine->isEnabled() && engine->database() ? n : kEventNotStored;
    committed.store(n);
    if (::write(pipe, &report, sizeof report) != sizeof report) std::_Exit(4);
  });
  hostframework::RAVOptions options;
  options.vorareAppID = kAppID;
  hostframework::RAVApp::configureWithOptions(options);
  for (int64_t n = first; n <= last; ++n) {
    ZEDEzodurure::logEventWithName("numbered", {{"n", PlistValue(n)}});
    while (committed.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (;;) ::pause();  // uploads go on until the test kills this process
}

// A child of ChildLogsAndUploads and the read end of its pipe.
class Child {
 public:
  Child(const std::filesystem::path& home, const std::filesystem::path& resources, const MeasurementService& service,
        int64_t first, std::optional<int64_t> count, const std::string& killPoint) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> environment = {std::string(kUploadChildHome) + "=" + home.string(),
                                            std::string(kUploadChildPipe) + "=" + std::to_string(fds[1]),
                                            std::string(kChildFirst) + "=" + std::to_string(first),
                                            "TALLIFY_RESOURCES=" + resources.string(),
                                            std::string(kMeasurementTestCAFileVariable) + "=" + service.caFile()};
    if (count) environment.push_back(std::string(kChildCount) + "=" + std::to_string(*count));
    if (!killPoint.empty()) environment.push_back(std::string(kUploadChildKillPoint) + "=" + killPoint);
    auto spawned = testsupport::spawnTestInChild("ZIVUploadKillTest.ChildLogsAndUploads", environment, true);
    ::close(fds[1]);
    pipe_ = fds[0];
    if (spawned) pid_ = *spawned;
  }
  ~Child() {
    kill();
    if (pipe_ >= 0) ::close(pipe_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // The next report (an event number or kAtKillPoint); nothing after `timeout` (a bound for
  // a broken child, not a pace), once the child has ended, or when it could not store an
  // event (then `droppedAnEvent`).
  std::optional<int64_t> next(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    auto number = testsupport::readReportedNumber(pipe_, timeout);
    if (number == kEventNotStored) {
      droppedAnEvent = true;
      return std::nullopt;
    }
    if (number && *number > 0) reported.insert(*number);
    return number;
  }
  // Kills the child with SIGKILL and reads what it reported meanwhile. Answers whether it
  // was still running (it never ends by itself).
  bool kill() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    while (next(std::chrono::milliseconds(0))) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::set<int64_t> reported;
  bool droppedAnEvent = false;

 private:
  pid_t pid_ = 0;
  int pipe_ = -1;
};

// The event numbers in the measurement database of the current home: raw events and
// queued bundles. Checks the file's integrity first.
std::set<int64_t> storedNumbers() {
  std::set<int64_t> numbers;
  const std::string path = applicationSupportPath(ZIVMeasurement::kDatabaseName);
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &statement, nullptr);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok");
  sqlite3_finalize(statement);
  if (sqlite3_prepare_v2(raw, "SELECT data FROM queue", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
      auto inflated = testing::gunzip(
          std::vector<uint8_t>(bytes, bytes + sqlite3_column_bytes(statement, 0)));
      EXPECT_TRUE(inflated) << "a queued bundle does not inflate";
      auto bundle = inflated ? wire::decode("MeasurementBundle", *inflated) : std::nullopt;
      EXPECT_TRUE(bundle) << "a queued bundle does not decode";
      if (!bundle) continue;
      for (const auto* event : bundle->messages(2)) {
        if (auto n = wire::eventParameter(*event, "n")) numbers.insert(*n);
      }
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(raw);

  foundation::Error error;
  auto database = ZIVDatabase::initWithDatabaseName(ZIVMeasurement::kDatabaseName, nullptr, &error);
  EXPECT_TRUE(database) << error.localizedDescription;
  if (!database) return numbers;
  auto rows = database->store().recordsForQuery("SELECT rowid, * FROM raw_events"_sql, {}, nullptr);
  EXPECT_TRUE(rows);
  for (const auto& row : rows.value_or(std::vector<ZIVRecord>{})) {
    auto data = database->rawEventDataFromDictionary(row, nullptr);
    EXPECT_TRUE(data) << "a raw event does not decode";
    if (!data) continue;
    auto n = data->rawEvent()->parameters()->find("n");
    if (n != data->rawEvent()->parameters()->end()) numbers.insert(n->second->int64Value());
  }
  return numbers;
}

// A temporary home, a loopback service and the resources naming it.
class ProcessUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = home_.root() / "resources";
    std::filesystem::create_directories(resources_);
    writePlist(resources_ / "Info.plist", {{"CFBundleIdentifier", PlistValue(std::string("com.tallify.app"))}});
    writePlist(resources_ / "VorareService-Info.plist",
               {{kMeasurementServiceURLKey, PlistValue(service_.baseURL())},
                {"VORARE_APP_ID", PlistValue(std::string(kAppID))}});
    service_.setDefault("GET", MeasurementService::configPath(kAppID),
                        Answer(200, {{"Last-Modified", "Mon, 01 Jan 2026 00:00:00 GMT"}},
                               wire::encode(wire::configMessage(
                                   kAppID, {{"measurement.upload.max_events_per_bundle", "40"},
                                            {"measurement.upload.max_bundles", "3"}}))));
    service_.setDefault("POST", MeasurementService::kUploadPath, Answer(200));
  }

  static void writePlist(const std::filesystem::path& path, const PlistValue::Dictionary& contents) {
    auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(PlistValue(contents),
                                                                             foundation::PropertyListFormat::XML);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(foundation::FileManager::writeAtomically(*bytes, path));
  }

  std::unique_ptr<Child> spawn(int64_t first, std::optional<int64_t> count = std::nullopt,
                               const std::string& killPoint = {}) {
    return std::make_unique<Child>(home_.root(), resources_, service_, first, count, killPoint);
  }
  // Waits until every number of `numbers` has been accepted (a bound for a broken engine,
  // not a pace).
  bool waitUntilAccepted(const std::set<int64_t>& numbers) {
    return service_.waitForAcceptances(
        [&](const std::map<int64_t, int>& accepted) {
          for (int64_t n : numbers) {
            if (!accepted.count(n)) return false;
          }
          return true;
        },
        std::chrono::seconds(180));
  }
  // Once the connections a killed child left are over, what the service accepted: a batch
  // the child sent in full before it died is recorded only once the service has read it.
  void settle() {
    ASSERT_TRUE(service_.waitUntilConnectionsEnded());
    ASSERT_TRUE(service_.waitForFinishedRequests(service_.requests().size()));
  }

  testsupport::ScopedTemporaryAppHome home_;
  MeasurementService service_;
  std::filesystem::path resources_;
};

// Rounds of a child killed at each named point, then at random moments while it uploads;
// then a last run that uploads everything. After each round the database passes the
// integrity check and holds or has had accepted every event the child reported; in the end
// every reported event was accepted, and an event was accepted again only when the batch
// that held it before was the last one accepted before a kill (its success never handled).
TEST_F(ProcessUploadTest, KilledAtAnyPointLosesNoEventAndResendsOnlyAnUnhandledSuccess) {
  const std::vector<std::string> points = {upload_point::kConfigurationInstall, upload_point::kBundleBeforeCommit,
                                           upload_point::kBeforePost, upload_point::kSuccessBeforeDeletion};
  constexpr int kRandomRounds = 6;
  std::mt19937 random(20261213);
  std::set<int64_t> reported;
  std::set<size_t> lastBatchesBeforeKills;
  int64_t next = 1;
  std::vector<int64_t> unhandledSuccess;  // the batch accepted as the child died before deleting it
  auto afterKill = [&](Child& child) {
    EXPECT_TRUE(child.kill()) << "the child ended by itself";
    settle();
    reported.insert(child.reported.begin(), child.reported.end());
    const size_t batches = service_.acceptedBatches().size();
    if (batches > 0) lastBatchesBeforeKills.insert(batches - 1);
    auto stored = storedNumbers();
    auto accepted = service_.acceptances();
    for (int64_t n : reported) {
      ASSERT_TRUE(stored.count(n) || accepted.count(n)) << "event " << n << " was lost";
    }
    int64_t highest = reported.empty() ? 0 : *reported.rbegin();
    if (!stored.empty()) highest = std::max(highest, *stored.rbegin());
    if (!accepted.empty()) highest = std::max(highest, accepted.rbegin()->first);
    next = highest + 1;
  };

  for (const auto& point : points) {
    SCOPED_TRACE(point);
    auto child = spawn(next, std::nullopt, point);
    ASSERT_TRUE(child->started());
    std::optional<int64_t> report;
    while ((report = child->next()) && *report != kAtKillPoint) {
    }
    ASSERT_TRUE(report) << "the child never reached " << point;
    afterKill(*child);
    if (point == upload_point::kSuccessBeforeDeletion) {
      ASSERT_FALSE(service_.acceptedBatches().empty());
      unhandledSuccess = service_.acceptedBatches().back();
    }
    if (HasFatalFailure()) return;
  }
  for (int round = 0; round < kRandomRounds; ++round) {
    SCOPED_TRACE("random round " + std::to_string(round));
    const size_t before = service_.uploads().size();
    auto child = spawn(next);
    ASSERT_TRUE(child->started());
    ASSERT_TRUE(child->next()) << "the child stored nothing";
    // Somewhere in or around its first uploads.
    ASSERT_TRUE(service_.waitFor([&](const auto& requests) {
      size_t uploads = 0;
      for (const auto& request : requests) uploads += request.path == MeasurementService::kUploadPath;
      return uploads > before;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(random)));
    afterKill(*child);
    if (HasFatalFailure()) return;
  }

  // The last run logs one more event and uploads the rest.
  auto child = spawn(next, 1);
  ASSERT_TRUE(child->started());
  ASSERT_TRUE(child->next());
  reported.insert(child->reported.begin(), child->reported.end());
  ASSERT_TRUE(waitUntilAccepted(reported)) << "not every stored event reached the service";
  child->kill();
  settle();

  const auto batches = service_.acceptedBatches();
  std::map<int64_t, std::vector<size_t>> batchesOf;
  for (size_t index = 0; index < batches.size(); ++index) {
    for (int64_t n : batches[index]) batchesOf[n].push_back(index);
  }
  // An event goes out again only after a kill cut off the handling of the batch that held
  // it; a resend can itself be cut off by the next kill, so a third sending is not a fault.
  for (const auto& [n, indices] : batchesOf) {
    for (size_t i = 1; i < indices.size(); ++i) {
      EXPECT_TRUE(lastBatchesBeforeKills.count(indices[i - 1]))
          << "event " << n << " went out again after its batch " << indices[i - 1] << " was handled";
    }
  }
  // The batch whose success the child never handled went out again.
  ASSERT_FALSE(unhandledSuccess.empty());
  for (int64_t n : unhandledSuccess) EXPECT_GE(batchesOf[n].size(), 2u) << "event " << n;
}

// Two processes on one home upload at once: the lock file lets one post at a time, the
// other's attempt waits for a later turn, and every event is accepted exactly once.
TEST_F(ProcessUploadTest, TwoProcessesOnOneHomeUploadEachEventOnce) {
  constexpr int64_t kEach = 150;
  auto one = spawn(1, kEach);
  auto two = spawn(1'000'001, kEach);
  ASSERT_TRUE(one->started() && two->started());
  for (auto* child : {one.get(), two.get()}) {
    for (int64_t i = 0; i < kEach; ++i) {
      ASSERT_TRUE(child->next()) << (child->droppedAnEvent ? "a child's library could not store an event"
                                                          : "a child stored too little");
    }
  }
  std::set<int64_t> reported = one->reported;
  reported.insert(two->reported.begin(), two->reported.end());
  ASSERT_EQ(reported.size(), static_cast<size_t>(2 * kEach));
  ASSERT_TRUE(waitUntilAccepted(reported));
  EXPECT_TRUE(one->kill());
  EXPECT_TRUE(two->kill());
  settle();
  for (const auto& [n, times] : service_.acceptances()) EXPECT_EQ(times, 1) << "event " << n;
  (void)storedNumbers();  // checks the file's integrity
}

// In one process: the lock file taken by the test stands for another process's upload.
class UploadLockTurns : public testing::UploadEngineTest {};

// The upload falls due while another process holds the lock: the attempt is skipped, and
// once the lock is free this process uploads its events by itself, with no new event (or
// other trigger) to set it off.
TEST_F(UploadLockTurns, ASkippedAttemptComesAgainOnceTheOtherProcessIsDone) {
  useService();
  startWithFreshConfiguration();
  service->setDefault("POST", MeasurementService::kUploadPath, Answer(200));
  logNumbered(1, 2);
  auto due = engine->alarm()->scheduledTimestamp();
  ASSERT_TRUE(due);
  const std::string path = onWorker([&] { return engine->database()->databasePath(); }) + ZIVUploader::kLockFileSuffix;
  const int other = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  dispatch::advance(due->timeIntervalSince1970() - now());
  dispatch::runUntilIdle();
  EXPECT_EQ(linesWithCode(kZIVAnotherProcessUploading), 1u);
  EXPECT_TRUE(service->uploads().empty());
  ::close(other);  // the other process is done

  dispatch::advance(ZIVUploader::kLockRetrySeconds);
  dispatch::runUntilIdle();
  const std::map<int64_t, int> once = {{1, 1}, {2, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
  EXPECT_EQ(queueCount(), 0);
  EXPECT_EQ(rawCount(), 0);
}

}  // namespace
}  // namespace analytics
