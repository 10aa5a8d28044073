// The measurement database's sustained event rate through its own API, against a bare
// sqlite3 floor in the same run.
//
// Each API event is one transaction as the engine will run it: the metadata row (written
// once), the absolute-limit check, the raw event. The floor inserts the same rows into a
// table of the same shape with one prepared INSERT, one transaction per row, on the same
// file system with the same journal and sync settings. Both run from an empty table and
// from 90,000 stored events (the stored-events limit is 100,000). The goal: the API's time
// per event within 2x of the floor at both fills.
//
// Run from a release build: build/<dir>/bench/bench_measurement_db [events per run]

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDatabase.h"
#include "bench/DiskFacts.h"
#include "bench/EventMix.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Clock.h"

namespace {

using namespace analytics;
using Timer = std::chrono::steady_clock;

constexpr int kFilledRows = 90000;

uint64_t bytesOnDisk(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 ? static_cast<uint64_t>(facts.st_blocks) * 512 : 0;
}

std::unique_ptr<ZIVPBMeasurementBundle> metadata() {
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetString(bundle.get(), bundle_slot::kAppID, "1:1234567890:ios:0123456789abcdef");
  NanoSetString(bundle.get(), bundle_slot::kPlatform, "linux");
  return bundle;
}

// A realistic event: about ten parameters of each kind.
std::shared_ptr<ZIVEvent> event(int64_t number) {
  double now = foundation::Clock::current()->now().timeIntervalSince1970();
  return ZIVEvent::initWithOrigin("app", true, "select_content", now, now - 2, benchsupport::eventParameters(number));
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

// Copies rows quickly (one transaction) into `table` of `file` until it holds `rows`.
void fill(const std::string& file, int rows, const ZIVBytes& data, int64_t fingerprint) {
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), db, "open for fill");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin fill");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) "
                           "VALUES ('select_content', ?, ?, ?, 0)",
                           -1, &insert, nullptr),
        db, "prepare fill");
  double now = foundation::Clock::current()->now().timeIntervalSince1970();
  for (int i = 0; i < rows; ++i) {
    sqlite3_bind_double(insert, 1, now);
    sqlite3_bind_int64(insert, 2, fingerprint);
    sqlite3_bind_blob(insert, 3, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    check(sqlite3_step(insert), db, "fill");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit fill");
  sqlite3_close(db);
}

// Microseconds spent storing `prepared` through the database's API.
double apiRun(ZIVDatabase& database, const std::vector<std::shared_ptr<ZIVEvent>>& prepared) {
  auto bundle = metadata();
  int64_t fingerprint = ziv_64LSBMD5(*bundle->protoBuffer());
  auto started = Timer::now();
  for (const auto& e : prepared) {
    bool stored = database.performTransaction([&] {
      return database.insertIfNotExistsRawEventMetadata(*bundle, nullptr) &&
             database.deleteRawEventsOverAbsoluteLimit(nullptr).has_value() &&
             database.insertRawEvent(e, fingerprint, false, nullptr);
    });
    if (!stored) {
      std::fprintf(stderr, "the API refused an event\n");
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::micro>(Timer::now() - started).count();
}

// Microseconds spent by the bare loop inserting the same encoded rows.
double floorRun(const std::string& file, const std::vector<std::shared_ptr<ZIVEvent>>& prepared) {
  auto bundle = metadata();
  int64_t fingerprint = ziv_64LSBMD5(*bundle->protoBuffer());
  std::vector<ZIVBytes> rows;
  for (const auto& e : prepared) {
    auto proto = e->protoEvent();
    NanoClearField(proto.get(), event_slot::kName);
    rows.push_back(*proto->protoBuffer());
  }
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr),
        db, "open floor");
  // The measurement database's own settings.
  check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "pragma");
  check(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), db, "pragma");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v3(db,
                           "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) "
                           "VALUES (?, ?, ?, ?, ?)",
                           -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr),
        db, "prepare floor");
  double now = foundation::Clock::current()->now().timeIntervalSince1970();
  auto started = Timer::now();
  for (const auto& data : rows) {
    check(sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_bind_text(insert, 1, "select_content", -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 2, now);
    sqlite3_bind_int64(insert, 3, fingerprint);
    sqlite3_bind_blob(insert, 4, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 5, 0);
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
    check(sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr), db, "commit");
  }
  double spent = std::chrono::duration<double, std::micro>(Timer::now() - started).count();
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return spent;
}

void createFloorFile(const std::string& file) {
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), db, "create floor");
  check(sqlite3_exec(db,
                     "CREATE TABLE raw_events ( name TEXT NOT NULL, timestamp REAL NOT NULL, metadata_fingerprint "
                     "INTEGER NOT NULL, data BLOB NOT NULL, is_realtime INTEGER)",
                     nullptr, nullptr, nullptr),
        db, "create table");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  int events = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (events <= 0) events = 2000;
  // A file on the build directory's disk, not a RAM-backed temporary folder.
  auto where = std::filesystem::canonical("/proc/self/exe").parent_path() /
               ("bench-measurement-db-" + std::to_string(getpid()));
  std::filesystem::create_directories(where);
  foundation::AppHome::setCurrent(where / "home");
  std::printf("file system: %s at %s\nSQLite %s\nevents per run: %d\n\n", benchsupport::fileSystemType(where).c_str(),
              where.c_str(), sqlite3_libversion(), events);

  foundation::Error error;
  auto database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, &error);
  if (!database) {
    std::fprintf(stderr, "open failed: %s\n", error.localizedDescription.c_str());
    return 1;
  }
  const std::string apiFile = database->databasePath();
  const std::string floorFile = (where / "floor.sql").string();
  createFloorFile(floorFile);

  auto bundle = metadata();
  int64_t fingerprint = ziv_64LSBMD5(*bundle->protoBuffer());
  auto sample = event(0)->protoEvent();
  NanoClearField(sample.get(), event_slot::kName);
  ZIVBytes sampleData = *sample->protoBuffer();

  struct Fill {
    const char* label;
    int stored;
  };
  for (const Fill& phase : {Fill{"empty table", 0}, Fill{"90,000 stored", kFilledRows}}) {
    if (phase.stored > 0) {
      // Both files hold the same number of rows before the timed run.
      auto count = [](const std::string& file) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM raw_events", -1, &statement, nullptr);
        sqlite3_step(statement);
        int rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
      };
      database.reset();
      fill(apiFile, phase.stored - count(apiFile), sampleData, fingerprint);
      fill(floorFile, phase.stored - count(floorFile), sampleData, fingerprint);
      database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, &error);
      if (!database) return 1;
    }
    // Alternating slices, so that a busy disk weighs on both alike.
    constexpr int kSlice = 100;
    double api = 0, floor = 0;
    for (int done = 0; done < events; done += kSlice) {
      std::vector<std::shared_ptr<ZIVEvent>> slice;
      for (int i = done; i < std::min(events, done + kSlice); ++i) slice.push_back(event(i));
      api += apiRun(*database, slice);
      floor += floorRun(floorFile, slice);
    }
    api /= events;
    floor /= events;
    std::printf("%-14s API %8.1f us/event (%7.0f events/s)   floor %8.1f us/event (%7.0f events/s)   ratio %.2f\n",
                phase.label, api, 1e6 / api, floor, 1e6 / floor, api / floor);
  }

  auto rows = database->store().rowCountForTableWithName("raw_events"_id, nullptr).value_or(1);
  std::printf("\nbytes on disk per event: API file %.0f (%lld rows, %llu bytes), floor file %.0f\n",
              static_cast<double>(bytesOnDisk(apiFile)) / static_cast<double>(rows), static_cast<long long>(rows),
              static_cast<unsigned long long>(bytesOnDisk(apiFile)),
              static_cast<double>(bytesOnDisk(floorFile)) / static_cast<double>(rows));
  database.reset();
  std::error_code ignored;
  std::filesystem::remove_all(where, ignored);
  return 0;
}
