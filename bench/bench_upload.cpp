// Bundling and upload preparation of the production engine, each beside a floor measured
// in the same run (benchsupport::measureAgainstFloor: "floor_ms", "x_floor", and the best
// iterations printed after the table):
//
//  - Bundling: one bundleRawEvents pass over 1,000 stored raw events (ten parameters
//    each, one metadata record with 20 user properties, a database file) against building
//    and encoding the same bundle with the message runtime alone. Goal <= 5x. Printed
//    beside it, a bare reference: the same reads, one aggregate statement per event, one
//    insert of the deflated bundle, one delete and one commit through sqlite3 and zlib;
//    the syncs of the commit dominate it, and a miss of the goal is read against it.
//  - Batch preparation at 64 KB (one bundle) and 10 MB (160 bundles), checksum off and
//    on: from the queue rows to the bytes handed to the client (inflate; the events
//    checked and kept as their stored bytes, the other fields decoded; consent, fields
//    18/4; the fields encoded with the events copied in; the checksum's digest), timed to
//    the upload's "before-post" point ("prep_ms", "x_floor_prep"), against inflating with
//    bare zlib, decoding the bundles with nanopb and encoding the batch with nanopb (the
//    bundles copied in as they were inflated). Goal <= 2x. The floor decodes every event,
//    which the upload no longer does, so the upload may come in under it. The client posts
//    to a closed loopback port; the whole attempt, refusal included, is "x_floor".
//  - The queue's gzip of a bundle against bare zlib deflate at the same level (1, gzip
//    header). Goal <= 1.1x.
//  - updateSchedule with 0 and with 100,000 stored raw events (best of many passes each).
//    Goal <= 2x.
//  - Memory of the upload's queue read with 10,000 queued bundles and max_bundles 10,000
//    (the size limit at its default, 64 KB): the high-water mark above idle, and what the
//    count limit adds to it over a read with a count limit of 1 ("added_MB"). Goal: within
//    the size limit's bound (the limit plus one row, compressed and inflated).
//  - Memory during one upload of a 10 MB batch (the bundles that fit) to the tests'
//    loopback measurement service (run first; its port is closed for the others): the
//    high-water mark (VmHWM, reset through /proc/self/clear_refs) above the idle resident
//    size, the free heap given back first, against the batch's size: over the whole
//    attempt ("peak_x", goal <= 4x) and from the "before-post" point until the service has
//    read the last byte of the body ("flight_x", goal <= 1.5x), read on the service's
//    thread as the body arrives.
//
// The engine's work runs on its worker queue's thread while the benchmark's thread waits:
// the thread CPU printed for the work is the waiting thread's, read its wall time.
//
// Run from a release build: build/<dir>/bench/bench_upload --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pb_decode.h>
#include <pb_encode.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVUploadPoint.h"
#include "analytics/engine/ZIVUploader.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/proto/measurement.pb.h"
#include "bench/AgainstFloor.h"
#include "bench/DiskFacts.h"
#include "bench/EventMix.h"
#include "bench/NanopbFloor.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/vorareutilities/ZUZGzip.h"
#include "tests/analytics/engine/MeasurementService.h"

using namespace analytics;
using Bytes = std::vector<uint8_t>;
using Timer = std::chrono::steady_clock;
using foundation::PlistValue;

namespace {

constexpr const char* kBenchAppID = "1:1:ios:bench";
constexpr int kRunEvents = 1000;
constexpr int kUserProperties = 20;
constexpr int kBundlingPasses = 8;
constexpr int kBatchBundles = 160;
constexpr int64_t kScheduleRows = 100000;

std::filesystem::path gWhere;  // on the build directory's disk
std::shared_ptr<ZIVMeasurement> gEngine;
std::atomic<int64_t> gPostReachedNs{0};  // when the upload reached its "before-post" point
std::unique_ptr<analytics::testing::MeasurementService> gService;
std::mutex gAtPostMutex;
std::function<void()> gAtPost;  // run at the "before-post" point, on the worker's thread

std::vector<benchsupport::BestTimes> gBest(16);
std::vector<std::string> gBestNames(16);

double seconds(Timer::duration span) { return std::chrono::duration<double>(span).count(); }
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Timer::now().time_since_epoch()).count(); }

// Runs `body` on the worker queue's own thread, as the engine's blocks run, and waits.
template <class Result>
Result onWorker(const std::function<Result()>& body) {
  Result result{};
  dispatch::Semaphore done;
  gEngine->scheduler()->scheduleOnWorkerQueueBlockID("bench", [&] {
    result = body();
    done.signal();
  });
  done.wait();
  return result;
}


// Waits until everything called through the front so far has passed the worker queue.
void barrier() {
  dispatch::Semaphore passed;
  ZIVAnalytics::queueOperationWithBlock([&] {
    gEngine->scheduler()->scheduleOnWorkerQueueBlockID("bench", [&] { passed.signal(); });
  });
  passed.wait();
}

int64_t number(const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(applicationSupportPath(ZIVMeasurement::kDatabaseName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

void execute(const std::string& statement) {
  sqlite3* db = nullptr;
  sqlite3_open(applicationSupportPath(ZIVMeasurement::kDatabaseName).c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "bench: %s\n", message ? message : "?");
    std::abort();
  }
  sqlite3_close(db);
}

// --- The engine ------------------------------------------------------------------------------

// A copy of the shipped resources whose service is the loopback measurement service, its
// port closed: the engine makes its client, and every post is refused at once until the
// memory benchmark opens it.
void useLoopbackService() {
  gService = std::make_unique<analytics::testing::MeasurementService>();
  gService->closePort();
  const auto copy = gWhere / "resources";
  std::filesystem::copy(TALLIFY_BENCH_RESOURCES, copy, std::filesystem::copy_options::recursive);
  const auto file = copy / "VorareService-Info.plist";
  auto bytes = foundation::FileManager::contentsAtPath(file.string());
  auto plist = bytes ? foundation::PropertyListSerialization::propertyListWithData(*bytes) : std::nullopt;
  auto dictionary = plist && plist->asDictionary() ? *plist->asDictionary() : PlistValue::Dictionary{};
  dictionary["MEASUREMENT_SERVICE_URL"] = PlistValue(gService->baseURL());
  auto written =
      foundation::PropertyListSerialization::dataWithPropertyList(PlistValue(dictionary), foundation::PropertyListFormat::XML);
  if (!written || !foundation::FileManager::writeAtomically(*written, file)) {
    std::fprintf(stderr, "bench: cannot write %s\n", file.c_str());
    std::abort();
  }
  setenv("TALLIFY_RESOURCES", copy.c_str(), 1);
}

std::shared_ptr<ZIVPBMeasurementConfig> configWith(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::shared_ptr<ZIVPBMeasurementConfig> message = ZIVPBMeasurementConfig::create();
  NanoSetString(message.get(), config_slot::kAppID, kBenchAppID);
  std::vector<ArrayItem> items;
  for (const auto& [name, value] : settings) {
    auto setting = ZIVPBSetting::create();
    NanoSetString(setting.get(), setting_slot::kName, name);
    NanoSetString(setting.get(), setting_slot::kValue, value);
    items.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(setting)));
  }
  NanoSetArray(message.get(), config_slot::kSettings, items);
  return message;
}

// Installs `settings` as a configuration fetched just now (not expired: an upload bundles
// and sends without fetching first).
void configure(const std::vector<std::pair<std::string, std::string>>& settings) {
  const bool installed = onWorker<bool>([&] {
    const double now = foundation::Clock::current()->now().timeIntervalSince1970();
    return gEngine->remoteConfigInstance()->updateMeasurementConfig(configWith(settings)) &&
           gEngine->database()->updateRemoteConfigSuccessfulTimestamp(now, nullptr);
  });
  if (!installed) {
    std::fprintf(stderr, "bench: the configuration was not installed\n");
    std::abort();
  }
}

// Keeps the engine's own upload alarm from firing during a measurement: a failure time in
// the future puts every plan past the end of the retry ladder (no alarm).
void holdUploads() {
  (void)onWorker<bool>([] {
    const double now = foundation::Clock::current()->now().timeIntervalSince1970();
    gEngine->persistedConfig()->setLastFailedUploadTimestamp(now + 1e6);
    gEngine->alarm()->cancel();
    return true;
  });
}

void startEngine() {
  auto home = gWhere / "home";
  std::filesystem::create_directories(home);
  foundation::AppHome::setCurrent(home);
  ZIVMeasurement::Dependencies dependencies;
  dependencies.configureNetwork = [](vorare::ZUZNetwork& network) { network.setTestOptions({gService->caFile(), false}); };
  dependencies.hook = [](const char* point) {
    if (std::string(point) != upload_point::kBeforePost) return;
    gPostReachedNs.store(nowNs());
    std::lock_guard lock(gAtPostMutex);
    if (gAtPost) gAtPost();
  };
  ZIVMeasurement::setDependenciesForTesting(dependencies);
  ZIVAnalytics::startWithAppID(kBenchAppID, "fa", {});
  while (!(gEngine = ZIVMeasurement::currentInstance()) || !gEngine->didInitializeComponents() ||
         !ZIVAnalytics::isEnabled()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < kUserProperties; ++i) {
    ZEDEzodurure::setUserPropertyString(PlistValue("value " + std::to_string(i)), "property_" + std::to_string(i));
  }
  barrier();
  holdUploads();
  // The engine's own events of the start go into a bundle of their own first.
  configure({{"measurement.upload.max_batch_size", "10485760"}});
  for (int pass = 0; pass < 20 && number("SELECT COUNT(*) FROM raw_events") > 0; ++pass) {
    if (!onWorker<bool>([] { return gEngine->bundler().bundleRawEvents(); })) break;
  }
  execute("DELETE FROM queue");
}

// --- Bundling ----------------------------------------------------------------------------------

// The bundle of one run built with the runtime's accessors and encoded.
size_t runtimeBundleBytes() {
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetInt32(bundle.get(), bundle_slot::kProtocolVersion, 1);
  NanoSetString(bundle.get(), bundle_slot::kPlatform, "ios");
  NanoSetString(bundle.get(), bundle_slot::kAppID, kBenchAppID);
  std::vector<ArrayItem> events;
  for (int64_t n = 0; n < kRunEvents; ++n) {
    auto event = ZIVPBEvent::create();
    NanoSetString(event.get(), event_slot::kName, "select_content");
    NanoSetInt64(event.get(), event_slot::kTimestamp, 1700000000000 + n);
    std::vector<ArrayItem> params;
    for (const auto& [name, object] : benchsupport::eventParameters(n)) {
      const auto* plist = std::get_if<PlistValue>(&object);
      if (!plist) continue;
      const PlistValue& value = *plist;
      auto param = ZIVPBEventParam::create();
      NanoSetString(param.get(), event_param_slot::kName, name);
      if (auto text = value.asString()) NanoSetString(param.get(), event_param_slot::kStringValue, *text);
      else if (auto integer = value.asInteger()) NanoSetInt64(param.get(), event_param_slot::kIntValue, *integer);
      else if (auto real = value.asReal()) NanoSetDouble(param.get(), event_param_slot::kDoubleValue, *real);
      params.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(param)));
    }
    NanoSetArray(event.get(), event_slot::kParams, params);
    events.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(event)));
  }
  NanoSetArray(bundle.get(), bundle_slot::kEvents, events);
  std::vector<ArrayItem> properties;
  for (int i = 0; i < kUserProperties; ++i) {
    auto property = ZIVPBUserAttribute::create();
    NanoSetInt64(property.get(), user_attribute_slot::kSetTimestamp, 1700000000000);
    NanoSetString(property.get(), user_attribute_slot::kName, "property_" + std::to_string(i));
    NanoSetString(property.get(), user_attribute_slot::kStringValue, "value " + std::to_string(i));
    properties.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(property)));
  }
  NanoSetArray(bundle.get(), bundle_slot::kUserAttributes, properties);
  return bundle->protoBuffer().value_or(Bytes{}).size();
}

std::vector<Bytes> queueRows();
Bytes inflateBare(const Bytes& gzipped);

void BM_Bundling1000Events(benchmark::State& state) {
  // As the engine was started: a run of 1,000 events fits in one bundle, and the queue
  // holds only what this benchmark bundles.
  configure({{"measurement.upload.max_batch_size", "10485760"}});
  execute("DELETE FROM queue");
  // One run of 1,000 events per pass, logged beforehand: a pass consumes its run.
  for (int64_t n = 0; n < int64_t{kRunEvents} * kBundlingPasses; ++n) {
    ZEDEzodurure::logEventWithName("select_content", benchsupport::eventParameters(n));
  }
  barrier();
  holdUploads();
  gBestNames[0] = "bundling 1,000 events (<= 5x)";
  benchsupport::measureAgainstFloor(state, gBest[0], runtimeBundleBytes,
                                    [] { return onWorker<bool>([] { return gEngine->bundler().bundleRawEvents(); }); });
  state.counters["bundles"] = static_cast<double>(number("SELECT COUNT(*) FROM queue"));
  state.counters["left_raw"] = static_cast<double>(number("SELECT COUNT(*) FROM raw_events"));
  // Like with like: the floor's bundle beside the engine's (inflated), in KB; the engine's
  // carries what the floor leaves out (the events' added parameters, the bundle's device
  // and app fields, aggregates), and it is read from, and stored into, the database.
  const auto rows = queueRows();
  state.counters["floor_bundle_KB"] = static_cast<double>(runtimeBundleBytes()) / 1e3;
  state.counters["bundle_KB"] = rows.empty() ? 0.0 : static_cast<double>(inflateBare(rows.back()).size()) / 1e3;
}

// The bare reference: the rows of one run read, one aggregate statement per event, the
// deflated bundle inserted, the rows deleted, one commit; best of `passes`, in seconds, with
// the best commit.
std::pair<double, double> bareBundlingPass(int passes) {
  const auto file = gWhere / "bare.sql";
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE raw (metadata INTEGER, name TEXT, timestamp INTEGER, data BLOB);"
               "CREATE TABLE aggregates (name TEXT PRIMARY KEY, count INTEGER);"
               "CREATE TABLE queue (data BLOB);",
               nullptr, nullptr, nullptr);
  const Bytes event(150, 0x5a);  // about a stored raw event's size
  auto fill = [&] {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO raw VALUES (1, 'select_content', ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRunEvents; ++i) {
      sqlite3_bind_int64(insert, 1, i);
      sqlite3_bind_blob(insert, 2, event.data(), static_cast<int>(event.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  };
  double best = 1e300, bestCommit = 1e300;
  for (int pass = 0; pass < passes; ++pass) {
    fill();
    const auto started = Timer::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* aggregate = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, name, timestamp, data FROM raw WHERE metadata = 1 ORDER BY rowid LIMIT 1000",
                       -1, &read, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO aggregates VALUES (?, 1) ON CONFLICT(name) DO UPDATE SET count = count + 1",
                       -1, &aggregate, nullptr);
    Bytes bundle;
    int64_t last = 0;
    while (sqlite3_step(read) == SQLITE_ROW) {
      last = sqlite3_column_int64(read, 0);
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(read, 3));
      bundle.insert(bundle.end(), bytes, bytes + sqlite3_column_bytes(read, 3));
      sqlite3_bind_text(aggregate, 1, reinterpret_cast<const char*>(sqlite3_column_text(read, 1)), -1,
                        SQLITE_TRANSIENT);
      sqlite3_step(aggregate);
      sqlite3_reset(aggregate);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(aggregate);
    uLongf size = compressBound(static_cast<uLong>(bundle.size()));
    Bytes deflated(size);
    compress2(deflated.data(), &size, bundle.data(), static_cast<uLong>(bundle.size()), 1);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO queue VALUES (?)", -1, &insert, nullptr);
    sqlite3_bind_blob(insert, 1, deflated.data(), static_cast<int>(size), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    sqlite3_exec(db, ("DELETE FROM raw WHERE rowid <= " + std::to_string(last)).c_str(), nullptr, nullptr, nullptr);
    const auto committing = Timer::now();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    bestCommit = std::min(bestCommit, seconds(Timer::now() - committing));
    best = std::min(best, seconds(Timer::now() - started));
  }
  sqlite3_close(db);
  return {best, bestCommit};
}

// --- Batch preparation ------------------------------------------------------------------------

// One queued bundle of nearly 64 KB, copied to `count` rows.
void queueBundles(int count) {
  execute("DELETE FROM queue");
  configure({{"measurement.upload.max_batch_size", "65536"}});
  for (int64_t n = 0; n < 2 * kRunEvents; ++n) {
    ZEDEzodurure::logEventWithName("select_content", benchsupport::eventParameters(n));
  }
  barrier();
  holdUploads();
  (void)onWorker<bool>([] { return gEngine->bundler().bundleRawEvents(); });
  execute("DELETE FROM raw_events");
  execute("DELETE FROM queue WHERE rowid > (SELECT MIN(rowid) FROM queue)");
  if (count < 2) return;
  execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) +
          ") INSERT INTO queue (data, bundle_end_timestamp, is_realtime, retry_count) "
          "SELECT data, bundle_end_timestamp, is_realtime, retry_count FROM n, (SELECT * FROM queue LIMIT 1)");
}

std::vector<Bytes> queueRows() {
  std::vector<Bytes> rows;
  sqlite3* db = nullptr;
  sqlite3_open_v2(applicationSupportPath(ZIVMeasurement::kDatabaseName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM queue ORDER BY rowid", -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    rows.emplace_back(bytes, bytes + sqlite3_column_bytes(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

Bytes inflateBare(const Bytes& gzipped) {
  z_stream stream{};
  inflateInit2(&stream, 16 + MAX_WBITS);
  Bytes out(gzipped.size() * 8);
  stream.next_in = const_cast<Bytef*>(gzipped.data());
  stream.avail_in = static_cast<uInt>(gzipped.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out == out.size()) out.resize(out.size() * 2);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

bool encodeBundles(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  for (const Bytes& bundle : *static_cast<const std::vector<Bytes>*>(*arg)) {
    if (!pb_encode_tag_for_field(stream, field) || !pb_encode_string(stream, bundle.data(), bundle.size())) return false;
  }
  return true;
}

// The floor of one batch: bare inflate, nanopb decode of each bundle, nanopb encode of the
// batch. Answers the batch's size.
size_t batchFloor(const std::vector<Bytes>& rows) {
  std::vector<Bytes> bundles;
  for (const Bytes& row : rows) {
    Bytes inflated = inflateBare(row);
    std::vector<benchsupport::DecodedEvent> events;
    measurement_MeasurementBundle bundle = measurement_MeasurementBundle_init_zero;
    bundle.events = {{.decode = benchsupport::decodeFloorEvent}, &events};
    pb_istream_t stream = pb_istream_from_buffer(inflated.data(), inflated.size());
    if (!pb_decode(&stream, &measurement_MeasurementBundle_msg, &bundle)) return 0;
    benchmark::DoNotOptimize(events.data());
    bundles.push_back(std::move(inflated));
  }
  measurement_MeasurementBatch batch = measurement_MeasurementBatch_init_zero;
  batch.bundles = {{.encode = encodeBundles}, &bundles};
  size_t size = 0;
  if (!pb_get_encoded_size(&size, &measurement_MeasurementBatch_msg, &batch)) return 0;
  Bytes out(size);
  pb_ostream_t stream = pb_ostream_from_buffer(out.data(), out.size());
  if (!pb_encode(&stream, &measurement_MeasurementBatch_msg, &batch)) return 0;
  return stream.bytes_written;
}

// One upload attempt, as the alarm runs it, until its refusal has been handled (the
// bundles' retry counts raised). The time to the "before-post" point goes to `prepared`.
bool uploadAttempt(double* prepared) {
  const std::string retries = "SELECT MAX(retry_count) FROM queue";
  const int64_t before = number(retries);
  gPostReachedNs.store(0);
  const int64_t started = nowNs();
  (void)onWorker<bool>([] {
    gEngine->uploader().uploadData();
    return true;
  });
  const int64_t reached = gPostReachedNs.load();
  *prepared = reached > 0 ? static_cast<double>(reached - started) / 1e9 : 1e300;
  while (reached > 0 && number(retries) == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return reached > 0;
}

void BM_BatchPreparation(benchmark::State& state) {
  const int bundles = static_cast<int>(state.range(0));
  const bool checksum = state.range(1) != 0;
  queueBundles(bundles);
  configure({{"measurement.upload.max_batch_size", bundles == 1 ? "65536" : "10485760"},
             {"measurement.upload.max_bundles", "1000"},
             {"measurement.quality.checksum", checksum ? "1" : "0"}});
  // A first attempt shows how many rows one batch takes (their retry counts go up); the
  // floor works on the same rows.
  double warmUp = 0;
  if (!uploadAttempt(&warmUp)) {
    std::fprintf(stderr, "bench: the upload did not reach its post\n");
    std::abort();
  }
  auto rows = queueRows();
  rows.resize(static_cast<size_t>(number("SELECT COUNT(*) FROM queue WHERE retry_count > 0")));
  const size_t slot = 1 + static_cast<size_t>(bundles > 1) * 2 + static_cast<size_t>(checksum);
  gBestNames[slot] = std::string("batch of ") + (bundles == 1 ? "64 KB" : "10 MB") + ", checksum " +
                     (checksum ? "on" : "off");
  double bestPrep = 1e300, prepTotal = 0, floorTotal = 0;
  int64_t floorBytes = 0;
  benchsupport::measureAgainstFloor(
      state, gBest[slot],
      [&] {
        const auto started = Timer::now();
        floorBytes = static_cast<int64_t>(batchFloor(rows));
        floorTotal += seconds(Timer::now() - started);
        return floorBytes;
      },
      [&] {
        double prepared = 0;
        const bool posted = uploadAttempt(&prepared);
        bestPrep = std::min(bestPrep, prepared);
        prepTotal += prepared;
        return posted;
      });
  state.counters["batch_MB"] = static_cast<double>(floorBytes) / 1e6;
  state.counters["prep_ms"] = 1000 * prepTotal / static_cast<double>(state.iterations());
  state.counters["x_floor_prep"] = prepTotal / floorTotal;
  state.counters["best_prep_ms"] = 1000 * bestPrep;
  state.counters["bundles"] = static_cast<double>(rows.size());
}

// --- Memory during an upload ---------------------------------------------------------------------

struct Resident {
  int64_t rss = 0;  // bytes
  int64_t hwm = 0;
};

Resident resident() {
  Resident now;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) now.rss = 1024 * std::atoll(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) now.hwm = 1024 * std::atoll(line.c_str() + 6);
  }
  return now;
}

// Sets the high-water mark to the resident size now.
void resetHighWaterMark() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void BM_UploadMemory(benchmark::State& state) {
  // One batch: the queue keeps the bundles the 10 MB limit lets into it (a second POST
  // would follow the success otherwise).
  queueBundles(kBatchBundles);
  configure({{"measurement.upload.max_batch_size", "10485760"}, {"measurement.upload.max_bundles", "1000"}});
  const Bytes one = inflateBare(queueRows().front());
  execute("DELETE FROM queue WHERE rowid NOT IN (SELECT rowid FROM queue ORDER BY rowid LIMIT " +
          std::to_string(10485760 / one.size()) + ")");
  // What one of them takes in the heap once decoded, for reading the figures below.
  malloc_trim(0);
  const size_t heapBefore = mallinfo2().uordblks;
  auto decoded = ZIVPBMeasurementBundle::fromBuffer(one);
  const double decodedBytes = static_cast<double>(mallinfo2().uordblks - heapBefore);
  decoded.reset();

  // The service keeps every request it was sent: a repetition counts its own.
  const size_t uploadsBefore = gService->uploads().size();
  std::atomic<int64_t> preparedPeak{0}, residentAtPost{0}, flightPeak{0}, received{0};
  analytics::testing::Answer answer(204);
  answer.readingBody = [&](size_t length) {
    received += static_cast<int64_t>(length);
    const int64_t peak = resident().hwm;
    if (peak > flightPeak.load()) flightPeak.store(peak);
  };
  gService->setDefault("POST", analytics::testing::MeasurementService::kUploadPath, answer);
  gService->reopenPort();
  {
    std::lock_guard lock(gAtPostMutex);
    gAtPost = [&] {
      const Resident now = resident();
      preparedPeak.store(now.hwm);
      residentAtPost.store(now.rss);
      resetHighWaterMark();
    };
  }
  int64_t idle = 0, endPeak = 0, bundles = 0;
  double prepared = 0;
  for (auto _ : state) {
    bundles = number("SELECT COUNT(*) FROM queue");
    malloc_trim(0);  // what earlier benchmarks freed would otherwise hide the upload's growth
    idle = resident().rss;
    resetHighWaterMark();
    const int64_t started = nowNs();
    (void)onWorker<bool>([] {
      gEngine->uploader().uploadData();
      return true;
    });
    prepared = static_cast<double>(gPostReachedNs.load() - started) / 1e9;
    if (!gService->waitForFinishedRequests(1)) {
      std::fprintf(stderr, "bench: the upload never reached the service\n");
      std::abort();
    }
    while (number("SELECT COUNT(*) FROM queue") > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)onWorker<bool>([] { return true; });  // the answer's handling has ended
    endPeak = resident().hwm;
  }
  {
    std::lock_guard lock(gAtPostMutex);
    gAtPost = nullptr;
  }
  gService->closePort();
  if (const size_t uploads = gService->uploads().size() - uploadsBefore; uploads != 1) {
    std::fprintf(stderr, "bench: %zu uploads where one batch was meant\n", uploads);
    std::abort();
  }
  queueBundles(1);  // what the later passes expect: one queued bundle
  const double batch = static_cast<double>(received.load());
  const double overall = static_cast<double>(std::max({preparedPeak.load(), flightPeak.load(), endPeak}) - idle);
  const double flight = static_cast<double>(flightPeak.load() - idle);
  state.counters["bundles"] = static_cast<double>(bundles);
  state.counters["batch_MB"] = batch / 1e6;
  state.counters["idle_MB"] = static_cast<double>(idle) / 1e6;
  state.counters["prep_MB"] = static_cast<double>(preparedPeak.load() - idle) / 1e6;
  state.counters["at_post_MB"] = static_cast<double>(residentAtPost.load() - idle) / 1e6;
  state.counters["peak_MB"] = overall / 1e6;
  state.counters["peak_x"] = overall / batch;
  state.counters["flight_MB"] = flight / 1e6;
  state.counters["flight_x"] = flight / batch;
  std::printf("\nupload memory above idle (%.1f MB resident), one batch of %lld bundles, %.2f MB, prepared in %.0f ms "
              "(one bundle decoded takes %.2f MB of heap for %.1f KB encoded):\n"
              "  peak %.2f MB = %.2fx (goal <= 4x), of which preparation %.2f MB; resident at the post %.2f MB;\n"
              "  while the POST is read %.2f MB = %.2fx (goal <= 1.5x)\n",
              static_cast<double>(idle) / 1e6, static_cast<long long>(bundles), batch / 1e6, 1000 * prepared,
              decodedBytes / 1e6, static_cast<double>(one.size()) / 1e3, overall / 1e6, overall / batch,
              static_cast<double>(preparedPeak.load() - idle) / 1e6,
              static_cast<double>(residentAtPost.load() - idle) / 1e6, flight / 1e6, flight / batch);
}

// --- Memory of the queue read ---------------------------------------------------------------------

// The first queued row's compressed bytes.
Bytes firstQueueRow() {
  Bytes row;
  sqlite3* db = nullptr;
  sqlite3_open_v2(applicationSupportPath(ZIVMeasurement::kDatabaseName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM queue ORDER BY rowid LIMIT 1", -1, &statement, nullptr);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    row.assign(bytes, bytes + sqlite3_column_bytes(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return row;
}

// The upload's read of the queue with 10,000 queued bundles (one bundle of nearly 64 KB
// copied) and max_bundles at its maximum, 10,000, the size limit at its default (64 KB):
// the high-water mark above the idle resident size while the read runs, against the size
// limit's bound (the limit, plus one row compressed and inflated: the row read past it),
// and against the same read with a count limit of 1, which holds the read's fixed costs
// (SQLite's page cache, the statement) and one bundle: the count limit must add nothing.
struct QueueRead {
  int64_t taken = 0;
  double peak = 0;  // bytes above idle
};

QueueRead readQueueOnce(int64_t countLimit, int64_t sizeLimit) {
  malloc_trim(0);
  const int64_t idle = resident().rss;
  resetHighWaterMark();
  QueueRead read;
  read.taken = onWorker<int64_t>([&] {
    int64_t count = 0;
    std::vector<int64_t> unreadable;
    foundation::Error error;
    const bool done = gEngine->database()->visitBundlesWithCountLimit(
        countLimit, sizeLimit, {}, &unreadable, [&](ZIVDatabase::SplitBundleAndRowID) { ++count; }, &error);
    return done ? count : int64_t{-1};
  });
  read.peak = static_cast<double>(resident().hwm - idle);
  if (read.taken < 1) {
    std::fprintf(stderr, "bench: the queue read failed\n");
    std::abort();
  }
  return read;
}

void BM_QueueReadMemory(benchmark::State& state) {
  constexpr int kQueued = 10000;
  queueBundles(kQueued);
  configure({{"measurement.upload.max_bundles", std::to_string(kQueued)}});
  const int64_t sizeLimit =
      onWorker<int64_t>([] { return gEngine->remoteConfigInstance()->uploadMaxSizeLimitBytes(); });
  const int64_t countLimit = onWorker<int64_t>([] { return gEngine->remoteConfigInstance()->uploadMaxBundlesLimit(); });
  const Bytes row = firstQueueRow();
  const double bound = static_cast<double>(sizeLimit) + static_cast<double>(row.size() + inflateBare(row).size());
  const int64_t queued = number("SELECT COUNT(*) FROM queue");
  const int64_t stored = number("SELECT SUM(length(data)) FROM queue");
  QueueRead one, all;
  for (auto _ : state) {
    one = readQueueOnce(1, sizeLimit);
    all = readQueueOnce(countLimit, sizeLimit);
  }
  queueBundles(1);  // what the later passes expect: one queued bundle
  const double added = all.peak - one.peak;
  state.counters["queued"] = static_cast<double>(queued);
  state.counters["taken"] = static_cast<double>(all.taken);
  state.counters["peak_MB"] = all.peak / 1e6;
  state.counters["peak_1_MB"] = one.peak / 1e6;
  state.counters["added_MB"] = added / 1e6;
  state.counters["bound_MB"] = bound / 1e6;
  std::printf("\nqueue read: %lld bundles queued (%.1f MB stored), size limit %lld bytes, size limit's bound "
              "%.2f MB (the limit, one row compressed and inflated):\n"
              "  count limit %lld: %lld taken, peak %.2f MB above idle\n"
              "  count limit 1: %lld taken, peak %.2f MB above idle (the read's fixed costs)\n"
              "  the count limit adds %.2f MB (goal: within the bound, %.2f MB)\n",
              static_cast<long long>(queued), static_cast<double>(stored) / 1e6, static_cast<long long>(sizeLimit),
              bound / 1e6, static_cast<long long>(countLimit), static_cast<long long>(all.taken), all.peak / 1e6,
              static_cast<long long>(one.taken), one.peak / 1e6, added / 1e6, bound / 1e6);
}

// --- Gzip ---------------------------------------------------------------------------------------

size_t deflateBare(const Bytes& input) {
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 32);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  return stream.total_out;
}

void BM_QueueGzip(benchmark::State& state) {
  const auto rows = queueRows();
  const Bytes bundle = inflateBare(rows.front());
  gBestNames[5] = "gzip of a 64 KB bundle";
  benchsupport::measureAgainstFloor(state, gBest[5], [&] { return deflateBare(bundle); },
                                    [&] { return vorare::zuz_dataByGzippingData(bundle).value_or(Bytes{}).size(); });
  state.counters["bundle_KB"] = static_cast<double>(bundle.size()) / 1e3;
}

// --- updateSchedule ----------------------------------------------------------------------------

double bestUpdateSchedule(int passes) {
  double best = 1e300;
  for (int i = 0; i < passes; ++i) {
    const auto started = Timer::now();
    (void)onWorker<bool>([] {
      gEngine->alarm()->cancel();
      gEngine->uploader().updateSchedule();
      return true;
    });
    best = std::min(best, seconds(Timer::now() - started));
  }
  return best;
}

void printBest() {
  std::printf("\nbest iterations (wall / thread CPU), ms:\n");
  for (size_t i = 0; i < gBest.size(); ++i) {
    if (gBestNames[i].empty()) continue;
    const auto& best = gBest[i];
    std::printf("  %-32s work %8.3f / %8.3f   floor %8.3f / %8.3f   best x_floor %.2f\n", gBestNames[i].c_str(),
                1000 * best.work, 1000 * best.workCpu, 1000 * best.floor, 1000 * best.floorCpu, best.work / best.floor);
  }
}

// The memory first: the heap the others leave behind would hide its growth.
BENCHMARK(BM_UploadMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QueueReadMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Bundling1000Events)->Unit(benchmark::kMillisecond)->Iterations(kBundlingPasses);
BENCHMARK(BM_BatchPreparation)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({kBatchBundles, 0})
    ->Args({kBatchBundles, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_QueueGzip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gWhere = std::filesystem::canonical("/proc/self/exe").parent_path() / ("bench-upload-" + std::to_string(getpid()));
  std::filesystem::create_directories(gWhere);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("file system: %s at %s\nSQLite %s\nload average: %.2f %.2f %.2f\n\n",
              benchsupport::fileSystemType(gWhere).c_str(), gWhere.c_str(), sqlite3_libversion(), load[0], load[1],
              load[2]);
  useLoopbackService();
  foundation::registerClass("ZEDEzodurure");
  installEngineHooks();
  hostframework::RAVApp::configureWithOptions(hostframework::RAVOptions{});
  startEngine();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printBest();

  const auto [bare, bareCommit] = bareBundlingPass(5);
  std::printf("\nbare bundling reference (sqlite3 + zlib, 1,000 rows): %.2f ms, of which the commit %.2f ms\n",
              1000 * bare, 1000 * bareCommit);

  // One queued bundle in both cases, so the plan is made in full; no failure time, so
  // an alarm is set (and cancelled by the next pass).
  execute("DELETE FROM queue WHERE rowid > (SELECT MIN(rowid) FROM queue)");
  execute("DELETE FROM raw_events");
  (void)onWorker<bool>([] {
    gEngine->persistedConfig()->setLastFailedUploadTimestamp(0);
    gEngine->alarm()->cancel();
    return true;
  });
  const double empty = bestUpdateSchedule(50);
  // The write pipeline commits after the worker queue has passed the event: wait for the row.
  ZEDEzodurure::logEventWithName("select_content", benchsupport::eventParameters(0));
  barrier();
  for (int wait = 0; wait < 10000 && number("SELECT COUNT(*) FROM raw_events") < 1; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  (void)onWorker<bool>([] {
    gEngine->persistedConfig()->setLastFailedUploadTimestamp(0);
    gEngine->alarm()->cancel();
    return true;
  });
  execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(kScheduleRows - 1) +
          ") INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) "
          "SELECT name, timestamp, metadata_fingerprint, data, is_realtime FROM n, (SELECT * FROM raw_events LIMIT 1)");
  const double full = bestUpdateSchedule(50);
  holdUploads();
  std::printf("updateSchedule, best of 50: 0 raw events %.3f ms, %lld raw events %.3f ms: %.2fx (goal <= 2x)\n",
              1000 * empty, static_cast<long long>(number("SELECT COUNT(*) FROM raw_events")), 1000 * full,
              full / empty);

  getloadavg(load, 3);
  std::printf("\nload average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(gWhere, ignored);
  std::_Exit(0);  // the engine's queues and timers are left as they are
}
