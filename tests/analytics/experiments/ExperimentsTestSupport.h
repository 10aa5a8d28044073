#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/experiments/ZEXDatabase.h"
#include "analytics/experiments/ZEXExperimentsManager.h"
#include "analytics/experiments/ZEXFlagValues.h"
#include "analytics/experiments/ZEXSnapshot.h"
#include "analytics/experiments/ZEXTaskManager.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics::testing {

// The MD5 of `text` in lower-case hex, computed by OpenSSL directly.
inline std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// A flag of `name` with an integer value.
inline ZEXFlag intFlag(const std::string& name, int64_t value) {
  return experimentFlagMessage(name, foundation::PlistValue(value));
}

// Experiments as {ID, {flag name: integer}}.
using ExperimentSpec = std::vector<std::pair<int32_t, std::map<std::string, int64_t>>>;

// A snapshot of `sdk` with `experiments`, stamped now.
inline ZEXSnapshot makeSnapshot(const std::string& sdk, const ExperimentSpec& experiments) {
  std::vector<ZEXExperiment> list;
  for (const auto& [id, flags] : experiments) {
    std::vector<ZEXFlag> made;
    for (const auto& [name, value] : flags) made.push_back(intFlag(name, value));
    list.emplace_back(id, made);
  }
  auto snapshot = ZEXSnapshot::initWithSDKName(sdk, list);
  if (!snapshot) throw std::runtime_error("cannot make a snapshot of " + sdk);
  return *snapshot;
}

// The experiment IDs of a snapshot, ascending.
inline std::vector<int32_t> idsOf(const ZEXSnapshot& snapshot) {
  std::vector<int32_t> ids;
  for (const auto& [id, experiment] : snapshot.experimentsByID()) ids.push_back(id);
  return ids;
}

// The library's snapshot in `snapshots`, or nullptr.
inline const ZEXSnapshot* findSnapshot(const std::vector<ZEXSnapshot>& snapshots, const std::string& sdk) {
  for (const ZEXSnapshot& snapshot : snapshots) {
    if (snapshot.SDKName() == sdk) return &snapshot;
  }
  return nullptr;
}

// An observer delegate that implements what the test says and records what it hears.
class RecordingObserver : public ZEXExperimentObserverDelegate {
 public:
  explicit RecordingObserver(uint32_t methods = kClientDidReceiveNewSnapshot | kClientDidReceiveFetchError |
                                                kShouldFetchExperimentsForClient)
      : methods_(methods) {}
  uint32_t implementedMethods() const override { return methods_; }
  void clientDidReceiveNewSnapshot(ZEXClient& client) override {
    std::lock_guard lock(mutex_);
    newSnapshots.push_back(client.SDKName());
    onMainThread.push_back(dispatch::isMainThread());
  }
  void clientDidReceiveFetchError(ZEXClient& client, const std::optional<foundation::Error>& error) override {
    std::lock_guard lock(mutex_);
    fetchErrors.emplace_back(client.SDKName(), error ? error->code : 0);
    if (onFetchError) onFetchError(client);
  }
  bool shouldFetchExperimentsForClient(ZEXClient& /*client*/) override { return shouldFetch; }
  std::shared_ptr<dispatch::Queue> queue() override { return queue_; }
  void setQueue(std::shared_ptr<dispatch::Queue> queue) override { queue_ = std::move(queue); }

  std::mutex mutex_;
  std::vector<std::string> newSnapshots;
  std::vector<bool> onMainThread;
  std::vector<std::pair<std::string, int64_t>> fetchErrors;
  std::function<void(ZEXClient&)> onFetchError;
  bool shouldFetch = true;

 private:
  uint32_t methods_;
  std::shared_ptr<dispatch::Queue> queue_;
};

// The experiments database of the current app home.
inline std::string experimentsDatabasePath() { return applicationSupportPath(ZEXDatabase::kFileName); }

// A task manager as the process makes one, over the current app home and clock, fetching
// through `network` from `fetchURL` (none: nothing is fetched).
inline std::shared_ptr<ZEXTaskManager> testTaskManager(std::shared_ptr<vorare::ZUZNetwork> network = nullptr,
                                                       std::string fetchURL = {},
                                                       std::shared_ptr<dispatch::Queue> queue = nullptr) {
  ZEXTaskManager::Parts parts;
  parts.queue = queue ? std::move(queue)
                      : dispatch::Queue::serial(ZEXTaskManager::kWorkerQueueLabel, dispatch::QoS::Background);
  parts.alarm = ZIVAlarm::initWithDispatchQueue(parts.queue, ZEXTaskManager::kAlarmName);
  parts.network = std::move(network);
  parts.fetchURL = std::move(fetchURL);
  parts.persistedStorage = std::make_shared<ZIVUserDefaults>(ZEXTaskManager::kSuiteName);
  parts.databasePath = experimentsDatabasePath();
  parts.initTimestamp = foundation::Clock::current()->now().timeIntervalSince1970();
  return ZEXTaskManager::initWithParts(std::move(parts));
}

// A client for the loopback service's fetch URL `url`, trusting the service's authority
// `caFile`, with the library's answer cap.
inline std::shared_ptr<vorare::ZUZNetwork> serviceClient(const std::string& url, const std::string& caFile) {
  auto network = vorare::ZUZNetwork::initWithReachabilityHost(url);
  network->setMaximumResponseBytes(ZEXTaskManager::kMaximumResponseBytes);
  network->setTestOptions({caFile, false});
  return network;
}

// Writes raw bytes as the library's row of `table` through a connection of its own, as a
// damaged or older writer would.
inline void writeRawRow(ZEXDatabase::Table table, const std::string& sdk, const std::vector<uint8_t>& blob,
                        double timestamp, std::optional<int> mark) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(experimentsDatabasePath().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 2000);
  const std::string sql = std::string("INSERT OR REPLACE INTO ") + ZEXDatabase::tableName(table) +
                          " (sdk_name, snapshotProto, timestamp, manually_activated) VALUES (?, ?, ?, ?)";
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
  sqlite3_bind_text(statement, 1, sdk.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(statement, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  sqlite3_bind_double(statement, 3, timestamp);
  if (mark) {
    sqlite3_bind_int(statement, 4, *mark);
  } else {
    sqlite3_bind_null(statement, 4);
  }
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Every row of the three tables as text (table, name, blob in hex, time, mark), read by a
// connection of its own: equal dumps are equal files as far as the library can tell.
inline std::string dumpTables() {
  sqlite3* db = nullptr;
  std::string dump;
  EXPECT_EQ(sqlite3_open(experimentsDatabasePath().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 2000);
  for (auto table : {ZEXDatabase::Table::Activated, ZEXDatabase::Table::Pending, ZEXDatabase::Table::Launched}) {
    const std::string sql = std::string("SELECT sdk_name, hex(snapshotProto), timestamp, manually_activated FROM ") +
                            ZEXDatabase::tableName(table) + " ORDER BY sdk_name";
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      dump += ZEXDatabase::tableName(table);
      for (int column = 0; column < 4; ++column) {
        const auto* text = sqlite3_column_text(statement, column);
        dump += std::string(" ") + (text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      dump += "\n";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return dump;
}

// Each test: a manual clock, an empty app home, a recording monitor, and helpers for a
// task manager without a service (or with the given client) over the home's database.
class ExperimentsTest : public ConfigTest {
 protected:
  void TearDown() override {
    // The alarm's timers go with their task manager, before the clock is swapped back.
    manager_.reset();
    taskManager_.reset();
    dispatch::runUntilIdle();
    ConfigTest::TearDown();
  }

  double now() const { return foundation::Clock::current()->now().timeIntervalSince1970(); }

  static std::string databasePath() { return experimentsDatabasePath(); }

  std::shared_ptr<ZEXTaskManager> makeTaskManager(std::shared_ptr<vorare::ZUZNetwork> network = nullptr,
                                                  std::string fetchURL = {}) {
    return testTaskManager(std::move(network), std::move(fetchURL), workerQueue_);
  }

  // A started manager over a new task manager, the start handed over.
  std::shared_ptr<ZEXExperimentsManager> startManager(std::shared_ptr<vorare::ZUZNetwork> network = nullptr,
                                                      std::string fetchURL = {}) {
    taskManager_ = makeTaskManager(std::move(network), std::move(fetchURL));
    manager_ = ZEXExperimentsManager::initWithTaskManager(taskManager_);
    manager_->startTaskManager();
    dispatch::runUntilIdle();
    return manager_;
  }

  // Seconds from now until the fetch alarm fires, or nothing while it is idle.
  std::optional<double> alarmIn() {
    auto at = taskManager_->alarm()->scheduledTimestamp();
    if (!at) return std::nullopt;
    return at->timeIntervalSince1970() - now();
  }
  // The task manager's preference suite with the fetch times.
  ZIVUserDefaults& keys() { return taskManager_->persistedStorage(); }

  // Runs `block` on the task manager's worker queue and waits.
  void onWorker(const std::function<void()>& block) { taskManager_->dispatchSyncOnWorkerQueue(block); }

  // Opens the database file directly (another connection of our own).
  std::unique_ptr<ZEXDatabase> openDatabase() { return ZEXDatabase::initWithPath(databasePath()); }

  bool logged(int64_t code) const {
    auto codes = monitor_->codes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  size_t countLogged(int64_t code) const {
    auto codes = monitor_->codes();
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
  }
  bool logged(const ZIVLogCode& line) const { return logged(line.code); }
  size_t countLogged(const ZIVLogCode& line) const { return countLogged(line.code); }

  std::shared_ptr<ZEXTaskManager> taskManager_;
  std::shared_ptr<ZEXExperimentsManager> manager_;
  std::shared_ptr<dispatch::Queue> workerQueue_;  // the next task manager's queue; nullptr: a new serial one
};

}  // namespace analytics::testing
