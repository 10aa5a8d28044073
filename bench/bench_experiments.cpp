// The experiments' costs, each against its floor (best iterations; verbose logging off):
//  - a flag look-up through the client's subscript, as the configuration reads its
//    switches, answered by the activated snapshot (1 experiment, and 100 of 5 flags), by
//    the launched snapshot and by the default, against a bare std::map look-up of the same
//    name with the value copied out. Goal: each within 25x; 100 experiments within 1.5x of
//    1. The bare sync hop onto a serial queue is printed as a reference.
//  - the activation of a pending snapshot of 100 experiments (5 flags each, one of them
//    ID 0) until the task manager's transaction has committed, on a file on disk, against
//    bare sqlite3 writing the same rows (prepared INSERT OR REPLACE of the activated and
//    launched rows with pre-encoded blobs and the pending row's DELETE, one transaction,
//    the write-ahead log with synchronous=NORMAL as the library's store runs it) in the
//    same folder. Goal: within 2x. The in-memory part alone, the encoding of the two
//    rows alone (as the database writes them, straight from the flags), and the floor with
//    a sync at every commit (synchronous=FULL) are printed too.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/config/ZIVMonitor.h"
#include "analytics/experiments/ZEXExperimentsManager.h"
#include "analytics/experiments/ZEXFlagValues.h"
#include "bench/AgainstFloor.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"

namespace {

using namespace analytics;
using foundation::PlistValue;

ZEXSnapshot snapshotOf(int experiments, int flagsEach, bool withLaunched) {
  std::vector<ZEXExperiment> list;
  for (int e = 0; e < experiments; ++e) {
    const int32_t id = (withLaunched && e == 0) ? 0 : 1000 + e;
    std::vector<ZEXFlag> flags;
    for (int f = 0; f < flagsEach; ++f) {
      flags.push_back(experimentFlagMessage("flag_" + std::to_string(e) + "_" + std::to_string(f), PlistValue(int64_t{f})));
    }
    if (e == experiments - 1) flags.push_back(experimentFlagMessage("wanted", PlistValue(int64_t{1})));
    list.emplace_back(id, flags);
  }
  return *ZEXSnapshot::initWithSDKName("sdk", list);
}

// A manager over a task manager without a service, in a home on disk.
struct Setup {
  Setup() {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    foundation::AppHome::setCurrent(home);
    ZIVMonitor::shared()->setVerboseLoggingEnabled(false);
    ZEXTaskManager::Parts parts;
    parts.queue = dispatch::Queue::serial(ZEXTaskManager::kWorkerQueueLabel, dispatch::QoS::Background);
    parts.alarm = ZIVAlarm::initWithDispatchQueue(parts.queue, ZEXTaskManager::kAlarmName);
    parts.persistedStorage = std::make_shared<ZIVUserDefaults>(ZEXTaskManager::kSuiteName);
    parts.databasePath = (home / "experiments.sql").string();
    taskManager = ZEXTaskManager::initWithParts(std::move(parts));
    manager = ZEXExperimentsManager::initWithTaskManager(taskManager);
    manager->startTaskManager();
    ZEXSDKProperty property("sdk");
    client = manager->registerSDKProperty(&property, {{"wanted", PlistValue(int64_t{0})}, {"other", PlistValue(int64_t{0})}});
    taskManager->dispatchSyncOnWorkerQueue([] {});
  }
  ~Setup() {
    manager.reset();
    taskManager.reset();
    std::filesystem::remove_all(home);
  }
  // Puts `snapshot` in force: activated (and launched), or nothing.
  void activate(const ZEXSnapshot& snapshot) {
    manager->taskManagerDidFinishFetching(*taskManager, {snapshot}, {});
    (void)manager->activateSnapshotOfSDK("sdk", nullptr);  // the benchmark reads what is in force
    taskManager->dispatchSyncOnWorkerQueue([] {});
  }

  // On disk, in the build folder: not a tmpfs.
  std::filesystem::path home = std::filesystem::current_path() / "bench-experiments-home";
  std::shared_ptr<ZEXTaskManager> taskManager;
  std::shared_ptr<ZEXExperimentsManager> manager;
  std::shared_ptr<ZEXClient> client;
};

// Look-ups per timed pass: one look-up is near the clock's own resolution.
constexpr int kLookUpsPerPass = 1000;

void lookUp(benchmark::State& state, const ZEXSnapshot* inForce, const char* flag) {
  Setup setup;
  if (inForce) setup.activate(*inForce);
  std::map<std::string, PlistValue> floorMap;
  for (int i = 0; i < 500; ++i) floorMap.emplace("flag_" + std::to_string(i), PlistValue(int64_t{i}));
  floorMap.emplace(flag, PlistValue(int64_t{1}));
  const std::string name = flag;
  benchsupport::BestTimes best;
  benchsupport::measureAgainstFloor(
      state, best,
      [&] {
        for (int i = 0; i < kLookUpsPerPass; ++i) {
          PlistValue value = floorMap.find(name)->second;
          benchmark::DoNotOptimize(value);
        }
        return true;
      },
      [&] {
        for (int i = 0; i < kLookUpsPerPass; ++i) {
          auto value = setup.client->objectForKeyedSubscript(name);
          benchmark::DoNotOptimize(value);
        }
        return true;
      });
  state.counters["best_x_floor"] = best.work / best.floor;
  state.counters["best_ns"] = best.work * 1e9 / kLookUpsPerPass;
  state.counters["floor_best_ns"] = best.floor * 1e9 / kLookUpsPerPass;
}

void BM_LookUpActivatedOneExperiment(benchmark::State& state) {
  const ZEXSnapshot snapshot = snapshotOf(1, 5, false);
  lookUp(state, &snapshot, "wanted");
}
BENCHMARK(BM_LookUpActivatedOneExperiment);

void BM_LookUpActivatedHundredExperiments(benchmark::State& state) {
  const ZEXSnapshot snapshot = snapshotOf(100, 5, false);
  lookUp(state, &snapshot, "wanted");
}
BENCHMARK(BM_LookUpActivatedHundredExperiments);

void BM_LookUpLaunched(benchmark::State& state) {
  std::vector<ZEXFlag> flags = {experimentFlagMessage("wanted", PlistValue(int64_t{1}))};
  const ZEXSnapshot snapshot = *ZEXSnapshot::initWithSDKName("sdk", {ZEXExperiment(0, flags)});
  lookUp(state, &snapshot, "wanted");
}
BENCHMARK(BM_LookUpLaunched);

void BM_LookUpDefault(benchmark::State& state) { lookUp(state, nullptr, "wanted"); }
BENCHMARK(BM_LookUpDefault);

void BM_SyncHopReference(benchmark::State& state) {
  auto queue = dispatch::Queue::serial("hop");
  for (auto _ : state) queue->sync([] {});
}
BENCHMARK(BM_SyncHopReference);

// --- Activation ----------------------------------------------------------------------------------

struct BareWriter {
  // `synchronous`: "NORMAL" as the library's store runs its write-ahead log, or "FULL".
  BareWriter(const std::filesystem::path& path, const std::string& synchronous) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, ("PRAGMA journal_mode=WAL; PRAGMA synchronous=" + synchronous + ";").c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS a (sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL, "
                 "timestamp REAL NOT NULL, manually_activated INTEGER);"
                 "CREATE TABLE IF NOT EXISTS l (sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL, "
                 "timestamp REAL NOT NULL, manually_activated INTEGER);"
                 "CREATE TABLE IF NOT EXISTS p (sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL, "
                 "timestamp REAL NOT NULL, manually_activated INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO a (sdk_name, snapshotProto, timestamp) VALUES (?, ?, ?)", -1,
                       &activated, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO l (sdk_name, snapshotProto, timestamp) VALUES (?, ?, ?)", -1,
                       &launched, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM p WHERE sdk_name = ? AND timestamp <= ?", -1, &pending, nullptr);
  }
  ~BareWriter() {
    sqlite3_finalize(activated);
    sqlite3_finalize(launched);
    sqlite3_finalize(pending);
    sqlite3_close(db);
  }
  bool write(const std::vector<uint8_t>& activatedBlob, const std::vector<uint8_t>& launchedBlob, double now) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (auto [statement, blob] : {std::pair{activated, &activatedBlob}, std::pair{launched, &launchedBlob}}) {
      sqlite3_bind_text(statement, 1, "sdk", -1, SQLITE_STATIC);
      sqlite3_bind_blob(statement, 2, blob->data(), static_cast<int>(blob->size()), SQLITE_STATIC);
      sqlite3_bind_double(statement, 3, now);
      sqlite3_step(statement);
      sqlite3_reset(statement);
    }
    sqlite3_bind_text(pending, 1, "sdk", -1, SQLITE_STATIC);
    sqlite3_bind_double(pending, 2, now);
    sqlite3_step(pending);
    sqlite3_reset(pending);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* activated = nullptr;
  sqlite3_stmt* launched = nullptr;
  sqlite3_stmt* pending = nullptr;
};

void BM_ActivateHundredExperiments(benchmark::State& state) {
  Setup setup;
  const ZEXSnapshot snapshot = snapshotOf(100, 5, true);
  std::vector<ZEXExperiment> others;
  std::vector<ZEXExperiment> zero;
  for (const auto& [id, experiment] : snapshot.experimentsByID()) (id == 0 ? zero : others).push_back(experiment);
  const auto activatedBlob = ZEXSnapshot::initWithSDKName("sdk", others)->proto()->protoBuffer().value();
  const auto launchedBlob = ZEXSnapshot::initWithSDKName("sdk", zero)->proto()->protoBuffer().value();
  // The floor as the library's store writes (the write-ahead log, synchronous=NORMAL: the
  // commit is not synced), and, for reference, with a sync at every commit.
  BareWriter bare(setup.home / "floor.sql", "NORMAL");
  BareWriter synced(setup.home / "floor-synced.sql", "FULL");
  double syncedBest = 1e300;
  double encodeBest = 1e300;
  std::vector<const ZEXExperiment*> otherPointers;
  std::vector<const ZEXExperiment*> zeroPointers;
  for (const auto& experiment : others) otherPointers.push_back(&experiment);
  for (const auto& experiment : zero) zeroPointers.push_back(&experiment);
  using Clock = std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  benchsupport::BestTimes best;
  double inMemory = 1e300;
  Seconds workTime{}, floorTime{};
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed: the fetched snapshot waits in the manager.
    setup.manager->taskManagerDidFinishFetching(*setup.taskManager, {snapshot}, {});
    (void)setup.manager->activatedSnapshotStatusOfSDKName("sdk");  // a hop behind it
    auto start = Clock::now();
    benchmark::DoNotOptimize(bare.write(activatedBlob, launchedBlob, 1.0));
    const Seconds floor = Clock::now() - start;
    start = Clock::now();
    benchmark::DoNotOptimize(synced.write(activatedBlob, launchedBlob, 1.0));
    syncedBest = std::min(syncedBest, Seconds(Clock::now() - start).count());
    // The encoding of the two rows alone, the part of the work the floor skips.
    start = Clock::now();
    benchmark::DoNotOptimize(ZEXSnapshot::encodedProtoOf("sdk", otherPointers));
    benchmark::DoNotOptimize(ZEXSnapshot::encodedProtoOf("sdk", zeroPointers));
    encodeBest = std::min(encodeBest, Seconds(Clock::now() - start).count());
    state.ResumeTiming();
    start = Clock::now();
    const bool done = setup.manager->activateSnapshotOfSDK("sdk", nullptr);
    const Seconds memory = Clock::now() - start;
    setup.taskManager->dispatchSyncOnWorkerQueue([] {});  // the transaction has committed
    const Seconds work = Clock::now() - start;
    benchmark::DoNotOptimize(done);
    floorTime += floor;
    workTime += work;
    best.floor = std::min(best.floor, floor.count());
    best.work = std::min(best.work, work.count());
    inMemory = std::min(inMemory, memory.count());
  }
  state.counters["floor_ms"] = 1000 * floorTime.count() / static_cast<double>(state.iterations());
  state.counters["x_floor"] = workTime / floorTime;
  state.counters["best_x_floor"] = best.work / best.floor;
  state.counters["best_us"] = best.work * 1e6;
  state.counters["floor_best_us"] = best.floor * 1e6;
  state.counters["in_memory_us"] = inMemory * 1e6;
  state.counters["synced_floor_best_us"] = syncedBest * 1e6;
  state.counters["encode_best_us"] = encodeBest * 1e6;
}
BENCHMARK(BM_ActivateHundredExperiments)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
