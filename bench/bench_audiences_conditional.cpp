// The conditional-property step's cost for every handled event (best iterations; the
// SQLite version printed):
//  4. processEventOnWorkerQueue with 0 and with 1,000 pending properties, none due (no time-
//     out, no expiry, no trigger by the event), in its one transaction. Floor: bare sqlite3
//     on the same file running the same three selects (timed out, expired, triggered by the
//     event's name) in one exclusive transaction, each statement prepared once outside the
//     timing. Goal: within 1.5x.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/config/ZIVMonitor.h"
#include "bench/AgainstFloor.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Clock.h"

namespace {

using namespace analytics;

// The three selects of the step, on a connection of their own.
class BareSelects {
 public:
  explicit BareSelects(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite3_busy_timeout(db_, 5000);
    for (const char* sql :
         {"SELECT rowid, * FROM conditional_properties WHERE active=0 and abs(? - creation_timestamp) > trigger_timeout",
          "SELECT rowid, * FROM conditional_properties WHERE active=1 and abs(? - triggered_timestamp) > time_to_live",
          "SELECT rowid, * FROM conditional_properties WHERE active=0 and trigger_event_name=? and "
          "abs(? - creation_timestamp) <= trigger_timeout"}) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) std::abort();
      statements_.push_back(statement);
    }
  }
  ~BareSelects() {
    for (auto* statement : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  int pass(const std::string& eventName) {
    int rows = 0;
    const double now = foundation::Clock::secondsSince1970();
    sqlite3_exec(db_, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    for (size_t i = 0; i < statements_.size(); ++i) {
      sqlite3_stmt* statement = statements_[i];
      if (i == 2) {
        sqlite3_bind_text(statement, 1, eventName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(statement, 2, now);
      } else {
        sqlite3_bind_double(statement, 1, now);
      }
      while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
      sqlite3_reset(statement);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// Argument: the pending properties stored (waiting for "never", an hour to be triggered).
void BM_ConditionalPropertyStep(benchmark::State& state) {
  const auto home = std::filesystem::temp_directory_path() / ("tallify-bench-conditional-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  foundation::AppHome::setCurrent(home.string());
  std::shared_ptr<ZIVDatabase> database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, nullptr);
  if (!database) std::abort();
  const bool filled = database->performTransaction([&] {
    for (int64_t i = 0; i < state.range(0); ++i) {
      ZIVConditionalUserProperty pending;
      pending.setName("p" + std::to_string(i));
      pending.setOrigin("fcm");
      pending.setValue(ZIVValue::initWithString("gold"));
      pending.setTriggerEventName(std::string("never"));
      pending.setTriggerTimeout(3600);
      pending.setTimeToLive(3600);
      pending.setCreationTimestamp(foundation::Clock::secondsSince1970());
      pending.setTimedOutEvent(ZIVEvent::initWithOrigin("fcm", false, "_exp_timeout", 1, 0, ZIVObjectParameters{}));
      if (!database->updateConditionalUserProperty(&pending, nullptr)) return false;
    }
    return true;
  });
  if (!filled) std::abort();
  auto controller = ZIVConditionalUserPropertyController::initWithEngineAccess([database] {
    return ZIVConditionalUserPropertyEngine{database, nullptr, [] { return true; }, [](std::shared_ptr<ZIVEvent>) {}};
  });
  BareSelects bare(database->databasePath());
  const auto event = ZIVEvent::initWithOrigin("app", true, "purchase", foundation::Clock::secondsSince1970(), 0, ZIVObjectParameters{});
  benchsupport::BestTimes best;
  benchsupport::measureAgainstFloor(state, best, [&] { return bare.pass("purchase"); }, [&] {
    auto followers = controller->processEventOnWorkerQueue(event);
    if (!followers || !followers->empty()) std::abort();
    return followers->size();
  });
  state.counters["best_x_floor"] = best.work / best.floor;
  state.counters["best_us"] = best.work * 1e6;
  state.counters["best_floor_us"] = best.floor * 1e6;
  controller.reset();
  database.reset();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_ConditionalPropertyStep)->ArgName("pending")->Arg(0)->Arg(1000)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  std::printf("SQLite %s\n", sqlite3_libversion());
  analytics::ZIVMonitor::shared()->setLogLevel(0);
  benchmark::Initialize(&argc, argv);
  // The step runs on the engine's worker queue, never on the main thread (where it would
  // warn on every call): the benchmarks run on a thread of their own.
  std::thread runner([] { benchmark::RunSpecifiedBenchmarks(); });
  runner.join();
  benchmark::Shutdown();
  return 0;
}
