// The audience manager on a database file (best iterations; the ICU and SQLite versions
// printed):
//  2. evaluateFiltersForEvent for bench_audiences' event against its 50 audiences x 5 event
//     filters, stored in the database, with their 50 stored results, inside one
//     transaction as bundling runs it, with a timestamps cache of its own and rows it did
//     not save last (the floor's upserts put back the rows as first stored), as for a
//     bundle's first event. The filters are flagged dynamic so that every pass evaluates
//     all 250 and saves all 50 results (a plain YES is not evaluated again). Floor: bare
//     sqlite3 on the same file making the same statements in one exclusive transaction
//     (one select of the filters by name, 50 result reads, one upsert per audience with
//     blobs of the sizes the manager writes), each prepared once outside the timing, plus
//     bench_audiences' floor of the 250 comparisons. Goal: within 2x.
//  3b. 100,000 events bundled as 100 bundles of 1,000 against 10 audiences of a sequence
//     and a dynamic filter, each bundle in one transaction with a timestamps cache of its
//     own, its results taken for bundling at its end: the largest cache's heap (mallinfo2,
//     freed when it goes) and the largest audience_filter_values row after the last bundle
//     against those after the first. Goal: within 1.1x (neither grows with the events).
//     Also the evaluation time of a bundle's 1,000th event against its first (every update
//     writes all the audience's times), the best over the bundles.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVAudience.h"
#include "analytics/audiences/ZIVAudienceTimestampsCache.h"
#include "bench/AgainstFloor.h"
#include "bench/AudienceWorkload.h"
#include "platform/foundation/AppHome.h"

namespace {

using namespace analytics;
using Timer = std::chrono::steady_clock;

// A fresh home holding the measurement database, removed at the end.
class BenchHome {
 public:
  explicit BenchHome(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() /
              ("tallify-bench-audiences-" + tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    foundation::AppHome::setCurrent(path_);
    database_ = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, nullptr);
    if (!database_) std::abort();
  }
  ~BenchHome() {
    database_.reset();
    std::filesystem::remove_all(path_);
  }
  const std::shared_ptr<ZIVDatabase>& database() const { return database_; }

 private:
  std::filesystem::path path_;
  std::shared_ptr<ZIVDatabase> database_;
};

void storeFilters(ZIVDatabase& database, const std::vector<ZIVEventFilter>& filters) {
  if (!database.performTransaction([&] { return database.updateEventFilters(filters, nullptr); })) std::abort();
}

std::map<int32_t, ZIVFilterResult> storedResults(ZIVDatabase& database) {
  auto results = database.allFilterResults(nullptr);
  if (!results) std::abort();
  return std::move(*results);
}

size_t rowBytes(const ZIVFilterResult& result) {
  return result.currentResults().size() + result.previousResults().size();
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) std::abort();
  return statement;
}

void copyBlob(sqlite3_stmt* statement, int column, std::vector<uint8_t>& into) {
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
  into.assign(bytes, bytes + sqlite3_column_bytes(statement, column));
}

void bindBlob(sqlite3_stmt* statement, int index, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    sqlite3_bind_null(statement, index);
  } else {
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  }
}

// The manager's statements on a connection of their own, each row read copied out as a
// reader would keep it.
class BareManager {
 public:
  // `rows`: what each upsert writes (the results the manager stored).
  BareManager(const std::string& path, std::map<int32_t, ZIVFilterResult> rows) : rows_(std::move(rows)) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    filters_ = prepare(db_, "SELECT rowid, * FROM event_filters WHERE event_name = ?");
    result_ = prepare(db_, "SELECT rowid, * FROM audience_filter_values WHERE audience_id = ?");
    upsert_ = prepare(db_,
                      "INSERT OR REPLACE INTO audience_filter_values (audience_id, current_results, previous_results) "
                      "VALUES (?, ?, ?);");
  }
  ~BareManager() {
    for (auto* statement : {filters_, result_, upsert_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  size_t pass(const std::string& eventName) {
    size_t read = 0;
    sqlite3_exec(db_, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_bind_text(filters_, 1, eventName.c_str(), -1, SQLITE_STATIC);
    filterRows_.clear();
    while (sqlite3_step(filters_) == SQLITE_ROW) {
      FilterRow& row = filterRows_.emplace_back();
      row.audienceID = sqlite3_column_int(filters_, 1);
      row.filterID = sqlite3_column_int(filters_, 2);
      row.name = reinterpret_cast<const char*>(sqlite3_column_text(filters_, 3));
      copyBlob(filters_, 4, row.data);
      row.sessionScoped = sqlite3_column_int(filters_, 5);
    }
    sqlite3_reset(filters_);
    for (const auto& [audienceID, result] : rows_) {
      sqlite3_bind_int(result_, 1, audienceID);
      while (sqlite3_step(result_) == SQLITE_ROW) {
        copyBlob(result_, 2, current_);
        copyBlob(result_, 3, previous_);
        read += current_.size() + previous_.size();
      }
      sqlite3_reset(result_);
    }
    for (const auto& [audienceID, result] : rows_) {
      sqlite3_bind_int(upsert_, 1, audienceID);
      bindBlob(upsert_, 2, result.currentResults());
      bindBlob(upsert_, 3, result.previousResults());
      if (sqlite3_step(upsert_) != SQLITE_DONE) std::abort();
      sqlite3_reset(upsert_);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return read + filterRows_.size();
  }

 private:
  struct FilterRow {
    int32_t audienceID = 0;
    int32_t filterID = 0;
    std::string name;
    std::vector<uint8_t> data;
    int sessionScoped = 0;
  };
  std::map<int32_t, ZIVFilterResult> rows_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* filters_ = nullptr;
  sqlite3_stmt* result_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  std::vector<FilterRow> filterRows_;
  std::vector<uint8_t> current_, previous_;
};

// The workload's event at each of `count` successive seconds.
std::vector<std::shared_ptr<ZIVEvent>> workloadEvents(const benchsupport::AudienceWorkload& w, int count) {
  std::vector<std::shared_ptr<ZIVEvent>> events;
  for (int i = 0; i < count; ++i) {
    auto event = ZIVEvent::initWithOrigin("app", true, benchsupport::kWorkloadEventName, 1.7e9 + i, 0, w.parameters);
    if (!event || event->name() != benchsupport::kWorkloadEventName) std::abort();
    events.push_back(std::move(event));
  }
  return events;
}

bool evaluateInOneTransaction(ZIVDatabase& database, ZIVAudience& audience, const ZIVEvent& event,
                              const ZIVEventAggregates& aggregates, ZIVAudience::TimestampsCache* cache) {
  bool evaluated = false;
  const bool committed = database.performTransaction([&] {
    evaluated = audience.evaluateFiltersForEvent(event, aggregates, cache);
    return evaluated;
  });
  return committed && evaluated;
}

void BM_ManagerOneEvent(benchmark::State& state) {
  constexpr int kIterations = 200;
  const auto w = benchsupport::makeAudienceWorkload({.dynamic = true});
  BenchHome home("manager");
  ZIVDatabase& database = *home.database();
  storeFilters(database, w.filters);
  auto audience = ZIVAudience::initWithDatabase(home.database());
  const auto events = workloadEvents(w, kIterations + 2);
  // Stores the 50 results the timed passes read and replace.
  if (!evaluateInOneTransaction(database, *audience, *events[0], w.aggregates, nullptr)) std::abort();
  const auto stored = storedResults(database);
  int storedYes = 0;
  size_t storedBytes = 0;
  for (const auto& [audienceID, result] : stored) {
    for (int filterID = 0; filterID < benchsupport::kWorkloadFiltersPerAudience; ++filterID) {
      storedYes += ZIVAudience::isFilterResultTrueForFilterID(&result, filterID);
    }
    storedBytes += rowBytes(result);
  }
  if (stored.size() != benchsupport::kWorkloadAudiences || storedYes != benchsupport::workloadFloorPass(w)) {
    std::abort();
  }

  // The manager now remembers other bytes than those the floor puts back.
  if (!evaluateInOneTransaction(database, *audience, *events[1], w.aggregates, nullptr)) std::abort();
  BareManager bare(database.databasePath(), stored);
  size_t next = 2;
  benchsupport::BestTimes best;
  benchsupport::measureAgainstFloor(
      state, best,
      [&] { return bare.pass(benchsupport::kWorkloadEventName) + benchsupport::workloadFloorPass(w); },
      [&] {
        ZIVAudience::TimestampsCache cache;
        if (!evaluateInOneTransaction(database, *audience, *events[next++], w.aggregates, &cache)) std::abort();
        return next;
      });
  state.counters["best_x_floor"] = best.work / best.floor;
  state.counters["best_us"] = best.work * 1e6;
  state.counters["best_floor_us"] = best.floor * 1e6;
  state.counters["best_cpu_x_floor"] = best.workCpu / best.floorCpu;
  state.counters["yes"] = storedYes;
  state.counters["row_bytes"] = static_cast<double>(storedBytes) / static_cast<double>(stored.size());
  audience.reset();
}
BENCHMARK(BM_ManagerOneEvent)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_BundledTimestamps(benchmark::State& state) {
  constexpr int kAudienceCount = 10;
  constexpr int kBundles = 100;
  constexpr int kEventsPerBundle = 1000;
  for (auto _ : state) {
    BenchHome home("bundles");
    ZIVDatabase& database = *home.database();
    std::vector<ZIVEventFilter> filters;
    for (int a = 0; a < kAudienceCount; ++a) {
      filters.push_back(benchsupport::storedEventFilter(a, 0, nullptr, nullptr, {.sequence = true}));
      filters.push_back(benchsupport::storedEventFilter(a, 1, nullptr, nullptr, {.dynamic = true}));
    }
    storeFilters(database, filters);
    auto audience = ZIVAudience::initWithDatabase(home.database());
    const auto aggregates = *ZIVEventAggregates::initWithName(benchsupport::kWorkloadEventName, 1, 1, 1, 0);
    const auto parameters = std::make_shared<const ZIVParameters>();

    std::vector<size_t> cacheBytes;
    std::vector<size_t> largestRow;
    double firstEvent = 1e300;
    double lastEvent = 1e300;
    for (int b = 0; b < kBundles; ++b) {
      const bool committed = database.performTransaction([&] {
        auto cache = std::make_unique<ZIVAudience::TimestampsCache>();
        for (int e = 0; e < kEventsPerBundle; ++e) {
          const double time = 1.0e9 + static_cast<double>(b * kEventsPerBundle + e);
          auto event = ZIVEvent::initWithOrigin("app", true, benchsupport::kWorkloadEventName, time, 0, parameters);
          const auto start = Timer::now();
          if (!audience->evaluateFiltersForEvent(*event, aggregates, cache.get())) return false;
          const double seconds = std::chrono::duration<double>(Timer::now() - start).count();
          if (e == 0) firstEvent = std::min(firstEvent, seconds);
          if (e == kEventsPerBundle - 1) lastEvent = std::min(lastEvent, seconds);
        }
        // The cache only grows during a bundle: what its release frees is its peak.
        const size_t held = benchsupport::heapInUse();
        cache.reset();
        cacheBytes.push_back(held - benchsupport::heapInUse());
        return audience->resultsForBundling().has_value();
      });
      if (!committed) std::abort();
      size_t largest = 0;
      for (const auto& [audienceID, result] : storedResults(database)) largest = std::max(largest, rowBytes(result));
      largestRow.push_back(largest);
    }
    state.counters["cache_kb_first"] = static_cast<double>(cacheBytes.front()) / 1024.0;
    state.counters["cache_kb_last"] = static_cast<double>(cacheBytes.back()) / 1024.0;
    const size_t largestCache = *std::max_element(cacheBytes.begin(), cacheBytes.end());
    state.counters["cache_kb_max"] = static_cast<double>(largestCache) / 1024.0;
    state.counters["x_cache"] = static_cast<double>(cacheBytes.back()) / static_cast<double>(cacheBytes.front());
    state.counters["row_kb_first"] = static_cast<double>(largestRow.front()) / 1024.0;
    state.counters["row_kb_last"] = static_cast<double>(largestRow.back()) / 1024.0;
    state.counters["x_row"] = static_cast<double>(largestRow.back()) / static_cast<double>(largestRow.front());
    state.counters["event1_us"] = firstEvent * 1e6;
    state.counters["event1000_us"] = lastEvent * 1e6;
    state.counters["x_event1000"] = lastEvent / firstEvent;
    audience.reset();
  }
}
BENCHMARK(BM_BundledTimestamps)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runAudienceBenchmarks(argc, argv); }
