// The analytics event path end to end: public logEventWithName calls through the front and
// the production engine into the measurement database, against bare sqlite3 loops writing
// the same rows on the same disk, and what the calls cost their caller.
//
// Throughput: `events` calls (ten parameters each, five user properties set first) in a
// fresh home, timed from the first call until a barrier queued through the front behind the
// last call has passed the worker queue (every event committed). In alternating slices
// with it, two bare loops store the same encoded rows in a table of raw_events' shape, one
// prepared INSERT and one BEGIN/COMMIT per row: (a) in the database's own settings (WAL,
// synchronous NORMAL), the floor of SQLite here; (b) in SQLite's defaults (rollback
// journal, FULL). Goals: events per second >= 0.5x loop (a) and >= 20x loop (b); the CPU
// spent beside the caller per event <= 2x loop (a)'s CPU per row; over 90,000 stored
// events (9,000 more, below the store's limit of 100,000) within 1.2x of the empty
// table's rate. For information: the same run with 25 user properties.
//
// Caller cost: median and p99 of one call with the production engine and with a no-op
// engine, the calls made in one burst (whose waiting events' peak memory is printed too).
// Goals: p99 <= 1.5x and median <= 1.25x the no-op engine's.
//
// Run from a release build: build/<dir>/bench/bench_event_path [events]   (default 20000)

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/audiences/InstallAudiences.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/proto/FieldAccessors.h"
#include "bench/DiskFacts.h"
#include "bench/EventMix.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Clock.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/foundation/ClassRegistry.h"

using namespace analytics;
using Timer = std::chrono::steady_clock;
using foundation::PlistValue;

namespace {

std::filesystem::path gWhere;  // on the build directory's disk
constexpr int kFilledRunEvents = 9000;
int gHomes = 0;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

double cpuSeconds(int who) {
  rusage usage {};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long allocatedBytes() { return static_cast<long>(mallinfo2().uordblks); }

// --- The engine ----------------------------------------------------------------------------


// A fresh home and a started front and engine: the production engine, or the no-op one.
std::shared_ptr<ZIVMeasurement> startEngine(bool production) {
  ZIVAnalytics::resetForTesting();
  ZIVMeasurement::resetSharedInstanceForTesting();
  auto home = gWhere / ("home-" + std::to_string(++gHomes));
  std::filesystem::create_directories(home);
  foundation::AppHome::setCurrent(home);
  // The no-op engine: every public event goes to the host's interceptor, which drops it.
  if (!production) {
    ZIVAnalytics::setLogEventInterceptor([](const std::string&, const std::string&, const ZIVObjectParameters&, double) {});
  }
  ZIVAnalytics::startWithAppID("1:1:ios:bench", "fa", {});
  std::shared_ptr<ZIVMeasurement> engine;
  while (!(engine = ZIVMeasurement::currentInstance()) || !engine->didInitializeComponents() ||
         !ZIVAnalytics::isEnabled()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return engine;
}

// Waits until everything called through the front so far has passed the worker queue.
void barrier(const std::shared_ptr<ZIVMeasurement>& engine) {
  dispatch::Semaphore passed;
  ZIVAnalytics::queueOperationWithBlock([&] {
    engine->scheduler()->scheduleOnWorkerQueueBlockID("bench", [&] { passed.signal(); });
  });
  passed.wait();
}

void setUserProperties(const std::shared_ptr<ZIVMeasurement>& engine, int count) {
  for (int i = 0; i < count; ++i) {
    ZEDEzodurure::setUserPropertyString(PlistValue("value " + std::to_string(i)), "property_" + std::to_string(i));
  }
  barrier(engine);
}

// Fills raw_events up to `rows` with copies of one stored event, outside the engine.
void fillRawEvents(const std::shared_ptr<ZIVMeasurement>& engine, int rows) {
  ZEDEzodurure::logEventWithName("select_content", benchsupport::eventParameters(0));
  barrier(engine);
  sqlite3* db = nullptr;
  sqlite3_open(applicationSupportPath(ZIVMeasurement::kDatabaseName).c_str(), &db);
  sqlite3_exec(db,
               ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows - 1) +
                ") INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) "
                "SELECT name, timestamp, metadata_fingerprint, data, is_realtime FROM n, "
                "(SELECT * FROM raw_events LIMIT 1)")
                   .c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

struct Slice {
  double seconds = 0;
  double cpuBesideCaller = 0;
};

Slice engineSlice(const std::shared_ptr<ZIVMeasurement>& engine, int64_t first, int count) {
  Slice slice;
  const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD);
  const auto started = Timer::now();
  for (int64_t n = first; n < first + count; ++n) {
    ZEDEzodurure::logEventWithName("select_content", benchsupport::eventParameters(n));
  }
  barrier(engine);
  slice.seconds = std::chrono::duration<double>(Timer::now() - started).count();
  slice.cpuBesideCaller = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpu;
  return slice;
}

// --- The bare loops ------------------------------------------------------------------------

struct Row {
  std::vector<uint8_t> data;
};

class BareLoop {
 public:
  BareLoop(const std::filesystem::path& file, bool ownSettings) {
    std::filesystem::remove(file);
    sqlite3_open(file.c_str(), &db_);
    if (ownSettings) {
      sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db_,
                 "CREATE TABLE raw_events (name TEXT NOT NULL, timestamp REAL NOT NULL, metadata_fingerprint INTEGER "
                 "NOT NULL, data BLOB NOT NULL, is_realtime INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(
        db_,
        "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) VALUES (?, ?, "
        "?, ?, ?)",
        -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
  }
  ~BareLoop() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  // Seconds for `count` rows; the loop's own CPU seconds are added to `cpu`.
  double run(const std::vector<Row>& rows, size_t first, size_t count, double* cpu = nullptr) {
    const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    const auto started = Timer::now();
    for (size_t i = first; i < first + count; ++i) {
      const auto& row = rows[i % rows.size()];
      sqlite3_exec(db_, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
      sqlite3_bind_text(insert_, 1, "select_content", -1, SQLITE_STATIC);
      sqlite3_bind_double(insert_, 2, 1767225600.0 + static_cast<double>(i));
      sqlite3_bind_int64(insert_, 3, 42);
      sqlite3_bind_blob(insert_, 4, row.data.data(), static_cast<int>(row.data.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert_, 5, 0);
      if (sqlite3_step(insert_) != SQLITE_DONE) {
        std::fprintf(stderr, "bare loop: %s\n", sqlite3_errmsg(db_));
        std::exit(1);
      }
      sqlite3_reset(insert_);
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (cpu) *cpu += cpuSeconds(RUSAGE_THREAD) - cpuBefore;
    return std::chrono::duration<double>(Timer::now() - started).count();
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// The encoded events exactly as the engine stores them.
std::vector<Row> storedRows(int count) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    auto event =
        ZIVEvent::initWithOrigin("app", true, "select_content", 1767225600.0 + i, 0, benchsupport::eventParameters(i));
    auto proto = event->protoEvent();
    NanoClearField(proto.get(), 1);
    rows.push_back({*proto->protoBuffer()});
  }
  return rows;
}

struct Throughput {
  double eventsPerSecond = 0;
  double cpuPerEventMicros = 0;
  double loopA = 0;  // rows per second
  double loopB = 0;
  double loopACpuPerRowMicros = 0;  // the bare loop's CPU per row, same run
};

// One throughput run: engine slices alternating with slices of both loops.
Throughput throughput(int events, int userProperties, int filledRows, bool withLoops) {
  auto engine = startEngine(true);
  setUserProperties(engine, userProperties);
  if (filledRows > 0) fillRawEvents(engine, filledRows);
  auto rows = storedRows(977);
  std::unique_ptr<BareLoop> loopA, loopB;
  if (withLoops) {
    loopA = std::make_unique<BareLoop>(gWhere / "loop-a.sql", true);
    loopB = std::make_unique<BareLoop>(gWhere / "loop-b.sql", false);
  }
  constexpr int kSlice = 1000;
  constexpr int kSliceB = 40;  // the default journal is slow: fewer rows, same disk time share
  double engineSeconds = 0, cpu = 0, aSeconds = 0, bSeconds = 0, aCpu = 0;
  size_t aRows = 0, bRows = 0;
  for (int done = 0; done < events; done += kSlice) {
    const int count = std::min(kSlice, events - done);
    auto slice = engineSlice(engine, done, count);
    engineSeconds += slice.seconds;
    cpu += slice.cpuBesideCaller;
    if (withLoops) {
      aSeconds += loopA->run(rows, aRows, static_cast<size_t>(count), &aCpu);
      aRows += static_cast<size_t>(count);
      bSeconds += loopB->run(rows, bRows, kSliceB);
      bRows += kSliceB;
    }
  }
  Throughput result;
  result.eventsPerSecond = events / engineSeconds;
  result.cpuPerEventMicros = 1e6 * cpu / events;
  if (withLoops) {
    result.loopA = static_cast<double>(aRows) / aSeconds;
    result.loopB = static_cast<double>(bRows) / bSeconds;
    result.loopACpuPerRowMicros = 1e6 * aCpu / static_cast<double>(aRows);
  }
  return result;
}

struct CallerCost {
  double medianNs;
  double p99Ns;
  long peakWaitingBytes;  // what the calls not yet handled held, at the most
};

CallerCost callerCost(bool production, int events) {
  auto engine = startEngine(production);
  if (production) setUserProperties(engine, 5);
  std::vector<double> costs;
  costs.reserve(static_cast<size_t>(events));
  const long base = allocatedBytes();
  long peak = 0;
  for (int i = 0; i < events; ++i) {
    auto values = benchsupport::eventParameters(i);
    const auto before = Timer::now();
    ZEDEzodurure::logEventWithName("select_content", values);
    costs.push_back(std::chrono::duration<double, std::nano>(Timer::now() - before).count());
    if (i % 64 == 0) peak = std::max(peak, allocatedBytes() - base);
  }
  barrier(engine);
  return {percentile(costs, 0.5), percentile(costs, 0.99), peak};
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 20000;
  gWhere =
      std::filesystem::canonical("/proc/self/exe").parent_path() / ("bench-event-path-" + std::to_string(getpid()));
  std::filesystem::create_directories(gWhere);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("file system: %s at %s\nSQLite %s\nload average: %.2f %.2f %.2f\nevents per run: %d\n\n",
              benchsupport::fileSystemType(gWhere).c_str(), gWhere.c_str(), sqlite3_libversion(), load[0], load[1],
              load[2], events);
  foundation::registerClass("ZEDEzodurure");
  // As the program runs: every handled event passes the conditional-property step.
  ZIVExtensions extensions;
  addAudiences(extensions);
  ZIVExtensions::install(std::move(extensions));
  installEngineHooks();
  hostframework::RAVApp::configureWithOptions(hostframework::RAVOptions{});

  const auto main = throughput(events, 5, 0, true);
  std::printf("throughput, 5 user properties:   %8.0f events/s   loop (a) WAL+NORMAL %8.0f rows/s   loop (b) defaults "
              "%6.0f rows/s\n",
              main.eventsPerSecond, main.loopA, main.loopB);
  std::printf("  CPU beside the caller (worker and queues): %.1f us/event\n", main.cpuPerEventMicros);
  std::printf("  bare loop (a) CPU: %.1f us/row\n", main.loopACpuPerRowMicros);
  // Over 90,000 stored events the run stays below the store's limit of 100,000 raw events,
  // so that it measures storing and not the deletion of the oldest.
  const auto filled = throughput(std::min(events, kFilledRunEvents), 5, 90000, false);
  std::printf("over 90,000 stored events (%d):  %8.0f events/s   (%.1f us/event beside the caller)\n",
              std::min(events, kFilledRunEvents), filled.eventsPerSecond, filled.cpuPerEventMicros);
  const auto many = throughput(events, 25, 0, false);
  std::printf("with 25 user properties:         %8.0f events/s   (%.1f us/event beside the caller)\n",
              many.eventsPerSecond, many.cpuPerEventMicros);

  const auto noop = callerCost(false, events);
  const auto production = callerCost(true, events);
  std::printf("caller cost, no-op engine:       median %7.0f ns   p99 %7.0f ns\n", noop.medianNs, noop.p99Ns);
  std::printf("caller cost, production engine:  median %7.0f ns   p99 %7.0f ns\n", production.medianNs,
              production.p99Ns);
  std::printf("peak memory of waiting events, %d calls in one burst: %.1f MiB\n\n", events,
              static_cast<double>(production.peakWaitingBytes) / (1 << 20));

  getloadavg(load, 3);
  std::printf("goal 1: events/s / loop (a) = %.2f (goal >= 0.5)\n", main.eventsPerSecond / main.loopA);
  std::printf("goal 2: events/s / loop (b) = %.1f (goal >= 20)\n", main.eventsPerSecond / main.loopB);
  std::printf("goal 5: worker CPU per event / loop (a) CPU per row = %.2f (goal <= 2)\n",
              main.cpuPerEventMicros / main.loopACpuPerRowMicros);
  std::printf("goal 6: events/s empty / over 90,000 stored = %.2f (goal <= 1.2)\n",
              main.eventsPerSecond / filled.eventsPerSecond);
  std::printf("goal 3: p99 production / no-op = %.2f (goal <= 1.5)\n", production.p99Ns / noop.p99Ns);
  std::printf("goal 4: median production / no-op = %.2f (goal <= 1.25)\n", production.medianNs / noop.medianNs);
  std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::error_code ignored;
  std::filesystem::remove_all(gWhere, ignored);
  std::fflush(stdout);
  std::_Exit(0);  // the queues are left as they are
}
