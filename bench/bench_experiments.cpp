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
//    same folder. Goal: within 2x. Each iteration times the activation and the floor
//    beside each other, in alternating order, after untimed warm-up passes; the median and
//    the best of each over every repetition are printed after the table (on a busy machine
//    run --benchmark_repetitions=5). The in-memory part alone, the encoding of the two
//    rows alone (as the database writes them, straight from the flags), the floor with a
//    sync at every commit (synchronous=FULL), and the floor written on a serial queue the
//    caller waits for (the library writes on its worker queue) are printed too.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    manager->taskManagerDidFinishFetching(*taskManager, {snapshot}, {}, taskManager->resetGeneration());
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

// The median and the best of a set of times.
struct Spread {
  double median = 0;
  double best = 0;
};
Spread spreadOf(std::vector<double> times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

// What the activation benchmark keeps over its repetitions, printed after the table.
struct ActivationTimes {
  std::vector<double> work, floor, hopFloor;  // seconds, one per timed iteration
};
ActivationTimes gActivation;

// Untimed passes first, so both files' write-ahead logs have grown to their working size
// before anything is kept (a log that still grows costs every write more).
constexpr int kActivationWarmUp = 20;

void BM_ActivateHundredExperiments(benchmark::State& state) {
  Setup setup;
  const ZEXSnapshot snapshot = snapshotOf(100, 5, true);
  std::vector<ZEXExperiment> others;
  std::vector<ZEXExperiment> zero;
  for (const auto& [id, experiment] : snapshot.experimentsByID()) (id == 0 ? zero : others).push_back(experiment);
  const auto activatedBlob = ZEXSnapshot::initWithSDKName("sdk", others)->proto()->protoBuffer().value();
  const auto launchedBlob = ZEXSnapshot::initWithSDKName("sdk", zero)->proto()->protoBuffer().value();
  // The floor as the library's store writes (the write-ahead log, synchronous=NORMAL: the
  // commit is not synced), and, for reference, with a sync at every commit, and the same
  // bare write made on a serial queue the caller waits for, as the library writes on its
  // worker queue (the hop's cost, which the goal's floor leaves out).
  BareWriter bare(setup.home / "floor.sql", "NORMAL");
  BareWriter synced(setup.home / "floor-synced.sql", "FULL");
  auto hopQueue = dispatch::Queue::serial("floor-hop");
  double syncedBest = 1e300;
  double encodeBest = 1e300;
  std::vector<const ZEXExperiment*> otherPointers;
  std::vector<const ZEXExperiment*> zeroPointers;
  for (const auto& experiment : others) otherPointers.push_back(&experiment);
  for (const auto& experiment : zero) zeroPointers.push_back(&experiment);
  using Clock = std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  auto timeFloor = [&] {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(bare.write(activatedBlob, launchedBlob, 1.0));
    return Seconds(Clock::now() - start).count();
  };
  auto timeHopFloor = [&] {
    const auto start = Clock::now();
    hopQueue->sync([&] { benchmark::DoNotOptimize(bare.write(activatedBlob, launchedBlob, 1.0)); });
    return Seconds(Clock::now() - start).count();
  };
  double inMemory = 1e300;
  // One activation, the fetched snapshot put in wait untimed first; {in memory, whole}.
  auto activate = [&] {
    setup.manager->taskManagerDidFinishFetching(*setup.taskManager, {snapshot}, {},
                                                setup.taskManager->resetGeneration());
    (void)setup.manager->activatedSnapshotStatusOfSDKName("sdk");  // a hop behind it
    const auto start = Clock::now();
    const bool done = setup.manager->activateSnapshotOfSDK("sdk", nullptr);
    const Seconds memory = Clock::now() - start;
    setup.taskManager->dispatchSyncOnWorkerQueue([] {});  // the transaction has committed
    benchmark::DoNotOptimize(done);
    return std::pair{memory.count(), Seconds(Clock::now() - start).count()};
  };
  for (int i = 0; i < kActivationWarmUp; ++i) {
    (void)timeFloor();
    (void)timeHopFloor();
    (void)activate();
  }
  std::vector<double> work, floor;
  int64_t pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The order alternates, so neither side always follows the other's writes.
    const bool floorFirst = pass++ % 2 == 0;
    double floorTime = floorFirst ? timeFloor() : 0;
    gActivation.hopFloor.push_back(timeHopFloor());
    {
      auto start = Clock::now();
      benchmark::DoNotOptimize(synced.write(activatedBlob, launchedBlob, 1.0));
      syncedBest = std::min(syncedBest, Seconds(Clock::now() - start).count());
      // The encoding of the two rows alone, the part of the work the floor skips.
      start = Clock::now();
      benchmark::DoNotOptimize(ZEXSnapshot::encodedProtoOf("sdk", otherPointers));
      benchmark::DoNotOptimize(ZEXSnapshot::encodedProtoOf("sdk", zeroPointers));
      encodeBest = std::min(encodeBest, Seconds(Clock::now() - start).count());
    }
    state.ResumeTiming();
    const auto [memory, whole] = activate();
    state.PauseTiming();
    if (!floorFirst) floorTime = timeFloor();
    state.ResumeTiming();
    work.push_back(whole);
    floor.push_back(floorTime);
    inMemory = std::min(inMemory, memory);
  }
  gActivation.work.insert(gActivation.work.end(), work.begin(), work.end());
  gActivation.floor.insert(gActivation.floor.end(), floor.begin(), floor.end());
  const Spread w = spreadOf(work), f = spreadOf(floor);
  state.counters["median_x_floor"] = w.median / f.median;
  state.counters["best_x_floor"] = w.best / f.best;
  state.counters["median_us"] = w.median * 1e6;
  state.counters["floor_median_us"] = f.median * 1e6;
  state.counters["best_us"] = w.best * 1e6;
  state.counters["floor_best_us"] = f.best * 1e6;
  state.counters["in_memory_us"] = inMemory * 1e6;
  state.counters["synced_floor_best_us"] = syncedBest * 1e6;
  state.counters["encode_best_us"] = encodeBest * 1e6;
}
BENCHMARK(BM_ActivateHundredExperiments)->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Over every repetition together: the activation and its floor, each iteration timed
  // beside the other.
  if (!gActivation.work.empty()) {
    const Spread w = spreadOf(gActivation.work), f = spreadOf(gActivation.floor), h = spreadOf(gActivation.hopFloor);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("activate 100 over %zu iterations; load average %.2f %.2f %.2f\n", gActivation.work.size(), load[0],
                load[1], load[2]);
    std::printf("  median: %.1f / %.1f us = %.2fx (goal <= 2x)\n", w.median * 1e6, f.median * 1e6, w.median / f.median);
    std::printf("  best:   %.1f / %.1f us = %.2fx (goal <= 2x)\n", w.best * 1e6, f.best * 1e6, w.best / f.best);
    std::printf("  the floor written on a queue the caller waits for: median %.1f us, best %.1f us (%.2fx / %.2fx)\n",
                h.median * 1e6, h.best * 1e6, w.median / h.median, w.best / h.best);
  }
  std::fflush(stdout);
  return 0;
}
