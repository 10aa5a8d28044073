#pragma once

#include <zlib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCode.h"
#include "analytics/engine/ZIVAudienceEvaluating.h"
#include "analytics/engine/ZIVBundler.h"
#include "analytics/engine/ZIVReceiptFacts.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"
#include "tests/analytics/engine/EventPathTestSupport.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/analytics/engine/WireFormat.h"

namespace analytics::testing {

// zlib's own inflate of a gzip stream; nothing when the bytes are not one.
inline std::optional<std::string> gunzip(const std::vector<uint8_t>& bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// The engine on a real database with the recording audience evaluator and receipt facts
// installed, and readers of what bundling stored.
class UploadEngineTest : public EngineEventTest {
 protected:
  void SetUp() override {
    EngineEventTest::SetUp();
    audience = std::make_shared<ZIVRecordingAudienceEvaluator>();
    receipts = std::make_shared<ZIVRecordingReceiptFacts>();
    uploadExtensions.emplace([&](ZIVExtensions& extensions) {
      extensions.audiences = [audience = audience](std::shared_ptr<ZIVDatabase>) { return audience; };
      extensions.receiptFacts = receipts;
    });
  }
  void TearDown() override {
    uploadExtensions.reset();
    EngineEventTest::TearDown();
  }

  // One bundling pass, as the upload runs it.
  bool bundle() {
    return onWorker([&] { return ZIVBundler(*engine).bundleRawEvents(); });
  }
  // Bundles until a pass stores nothing more (at most `passes`).
  void bundleAll(int passes = 50) {
    for (int i = 0; i < passes && rawCount() > 0; ++i) {
      if (!bundle()) break;
    }
  }

  // The number a query answers; -1 when it fails.
  int64_t number(const ZIVSqlText& query) {
    return onWorker([&] {
      auto number = engine->database()->store().numberForQuery(query, {}, nullptr);
      return number ? zivNumberToInt64(*number) : int64_t{-1};
    });
  }
  size_t linesWithCode(const ZIVLogCode& line) const { return linesWithCode(line.code); }
  size_t linesWithCode(int64_t code) const { return messagesWithCode(code).size(); }
  int64_t rawCount() { return number("SELECT COUNT(*) FROM raw_events"_sql); }
  int64_t queueCount() { return number("SELECT COUNT(*) FROM queue"_sql); }
  int64_t metadataCount() { return number("SELECT COUNT(*) FROM raw_events_metadata"_sql); }
  // Runs a statement on the engine's database (a test's damage).
  void execute(const ZIVSqlText& statement) {
    ASSERT_TRUE(onWorker([&] { return engine->database()->store().executeSQL(statement, nullptr); }));
  }

  // The queued bundles in row order, inflated by zlib and read by the wire reader.
  std::vector<wire::Message> queued() {
    auto rows = onWorker([&] {
      return engine->database()
          ->store()
          .recordsForQuery("SELECT data FROM queue ORDER BY rowid"_sql, {}, nullptr)
          .value_or(std::vector<ZIVRecord>{});
    });
    std::vector<wire::Message> bundles;
    for (const auto& row : rows) {
      const auto* data = zivBytesAt(row, "data");
      auto inflated = data ? gunzip(*data) : std::nullopt;
      EXPECT_TRUE(inflated);
      if (!inflated) continue;
      std::string error;
      auto message = wire::decode("MeasurementBundle", *inflated, &error);
      EXPECT_TRUE(message) << error;
      if (message) bundles.push_back(std::move(*message));
    }
    return bundles;
  }
  // The events' names of a bundle, in order.
  static std::vector<std::string> names(const wire::Message& bundle) {
    std::vector<std::string> result;
    for (const auto* event : bundle.messages(2)) result.push_back(event->string(2).value_or("?"));
    return result;
  }
  // The int64 value of the bundle's user property `name`.
  static std::optional<int64_t> property(const wire::Message& bundle, const std::string& name) {
    for (const auto* attribute : bundle.messages(3)) {
      if (attribute->string(2) == name) return attribute->integer(4);
    }
    return std::nullopt;
  }

  // Logs public events "e" carrying "n" = first .. first + count - 1.
  void logNumbered(int64_t first, int64_t count, const std::string& name = "e") {
    for (int64_t n = first; n < first + count; ++n) logEvent(name, {{"n", I(n)}});
  }

  // Points the engine made next at a loopback service (its address in the main bundle's
  // service plist, its authority trusted by the client) with request timeouts capped at
  // `timeoutCap` seconds.
  void useService(double timeoutCap = 30) {
    service = std::make_unique<MeasurementService>();
    useServiceAt(service->baseURL(), service->caFile(), timeoutCap);
  }
  // The same for another loopback service: its base address, and the PEM file of the
  // authority that signed its certificate.
  void useServiceAt(const std::string& baseURL, const std::string& caFile, double timeoutCap = 30) {
    auto folder = useMainBundle({{"CFBundleIdentifier", foundation::PlistValue(std::string("com.tallify.app"))}});
    writePlist(folder / "VorareService-Info.plist",
               {{"MEASUREMENT_SERVICE_URL", foundation::PlistValue(baseURL)},
                {"VORARE_APP_ID", foundation::PlistValue(std::string(kAppID))}});
    auto dependencies = currentDependencies();
    dependencies.configureNetwork = [ca = caFile](vorare::ZUZNetwork& network) {
      network.setTestOptions({ca, false});
    };
    dependencies.maximumRequestTimeout = timeoutCap;
    dependencies.hook = [this](const char* point) {
      if (pointHook) pointHook(point);
    };
    ZIVMeasurement::setDependenciesForTesting(dependencies);
  }
  ZIVUploader* uploader() { return &engine->uploader(); }
  // Starts the engine with a configuration of `settings` fetched just now (not expired, so
  // an upload bundles and sends without fetching first).
  void startWithFreshConfiguration(const Settings& settings = {}) {
    startEngine(settings.empty() ? Settings{{"measurement.upload.interval", "3600"}} : settings);
    ASSERT_TRUE(onWorker([&] { return engine->database()->updateRemoteConfigSuccessfulTimestamp(now(), nullptr); }));
  }
  // One upload attempt on the worker queue, as the alarm runs it (the alarm is spent),
  // then every queue (and transfer) settles.
  void upload() {
    onWorker([&] {
      engine->alarm()->cancel();
      uploader()->uploadData();
      return true;
    });
    dispatch::runUntilIdle();
  }
  // A table's next case: a fresh engine set-up pointed at a fresh service.
  void startCaseWithService() {
    TearDown();
    SetUp();
    useService();
  }
  // One configuration fetch on the worker queue, then every queue and transfer settles.
  void fetchConfiguration() {
    onWorker([&] {
      uploader()->fetchRemoteConfig();
      return true;
    });
    dispatch::runUntilIdle();
  }
  // Plans the next upload on the worker queue, as the schedule's callers do.
  void replan() {
    onWorker([&] {
      uploader()->updateSchedule();
      return true;
    });
  }
  // The hour of a suspension that began now passes: the plan in its last second arms
  // nothing (`inTheLastSecond` checks more then), the plan at its end ends the suspension
  // and arms the timer.
  void expectTheSuspensionToLastAnHour(const std::function<void()>& inTheLastSecond = {}) {
    clock_->advance(3599);
    replan();
    if (inTheLastSecond) inTheLastSecond();
    EXPECT_FALSE(engine->alarm()->hasActiveTimer()) << "the hour is not over";
    clock_->advance(1);
    replan();
    EXPECT_FALSE(uploader()->suspendedUploadTimestamp());
    EXPECT_TRUE(engine->alarm()->hasActiveTimer());
  }
  // How often the service accepted each event number, read once it has finished every
  // request it recorded. It counts an acceptance only after it has written the answer, and
  // the engine can have handled that answer, and the upload ended, before the service's
  // thread gets there. Every request the engine was answered on is recorded before its
  // answer, so none is left out; a request still held at a gate makes this wait fail at
  // its bound (a minute, for a broken test, not a pace).
  std::map<int64_t, int> acceptancesOnceAnswered() {
    EXPECT_TRUE(service->waitForFinishedRequests(service->requests().size()))
        << "the service did not finish the requests it recorded";
    return service->acceptances();
  }
  std::optional<int64_t> retryCount(size_t index) {
    auto rows = onWorker([&] {
      return engine->database()->store().recordsForQuery("SELECT retry_count FROM queue ORDER BY rowid"_sql, {},
                                                         nullptr).value_or(std::vector<ZIVRecord>{});
    });
    if (index >= rows.size()) return std::nullopt;
    const auto* count = zivInt64At(rows[index], "retry_count");
    return count ? std::optional<int64_t>(*count) : std::nullopt;
  }

  // Called at each named point of bundling and uploading (see upload_point) by an engine
  // made after useService, on the engine's worker queue.
  std::function<void(const char* point)> pointHook;
  std::unique_ptr<MeasurementService> service;
  std::shared_ptr<ZIVRecordingAudienceEvaluator> audience;
  std::shared_ptr<ZIVRecordingReceiptFacts> receipts;
  std::optional<ZIVExtensions::ScopeForTesting> uploadExtensions;
};

}  // namespace analytics::testing
