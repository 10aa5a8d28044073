#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVSessionReporting.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/engine/FrontTestSupport.h"

namespace analytics::testing {

// A session reporter whose session expires when the test says so, noting what the
// engine asks of it. It never claims a session start, so the engine logs no "_s".
class ExpiringSessionReporter : public ZIVSessionReporting {
 public:
  void setReportingEnabled(bool) override {}
  bool isReportingEnabled() override { return true; }
  void setTimeoutSessionInterval(double) override {}
  bool isSessionExpired() override { return sessionExpired.load(); }
  bool extendSession() override {
    note("extendSession");
    return !sessionExpired.load();
  }
  bool startSessionIfExpired() override {
    if (sessionExpired.load()) note("startSessionIfExpired");
    return false;
  }
  std::shared_ptr<ZIVUserAttribute> sessionIDPropertyWithTimestamp(double) override { return nullptr; }
  std::shared_ptr<ZIVUserAttribute> sessionNumberProperty() override { return nullptr; }

  std::vector<std::string> notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
  }

  std::atomic<bool> sessionExpired{false};

 private:
  void note(std::string text) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(text));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> notes_;
};

// Conditional user properties that answer `followers` for the event named `trigger`, and
// fail for the event named `failing`.
class FakeConditionalController : public ZIVRecordingConditionalUserPropertyController {
 public:
  std::optional<Events> processEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event) override {
    ++processed;
    if (event->name() == failing) return std::nullopt;
    if (event->name() == trigger) return followers;
    return Events{};
  }
  std::string trigger;
  std::string failing;
  Events followers;
  std::atomic<int> processed{0};  // events the step was run for
};

// One stored raw event, decoded.
struct StoredEvent {
  std::shared_ptr<ZIVEvent> event;
  int64_t fingerprint = 0;
  bool realtime = false;

  const std::string& name() const { return event->name(); }
  // The parameter's value as text; "(none)" when absent.
  std::string parameter(const std::string& name) const {
    auto found = event->parameters()->find(name);
    if (found == event->parameters()->end()) return "(none)";
    return found->second ? found->second->description() : "(nil)";
  }
};

// The engine started by the front on a real measurement database in the test's app home,
// with ExpiringSessionReporter and FakeConditionalController, its first open already done.
class EngineEventTest : public FrontTest {
 protected:
  static constexpr const char* kAppID = "1:123:ios:abc";

  void SetUp() override {
    FrontTest::SetUp();
    ZIVMeasurement::Dependencies dependencies;
    dependencies.openDatabase = [this](const std::string& name, foundation::Error* error) {
      std::shared_ptr<ZIVDatabase> database(
          ZIVDatabase::initWithDatabaseName(name, ZIVPersistedConfig::sharedInstance(), error));
      if (database && busyTimeoutMilliseconds) database->store().setBusyTimeout(busyTimeoutMilliseconds);
      if (database && firstOpenDone) markFirstOpenDone(*database);
      return database;
    };
    seams = std::make_shared<ExpiringSessionReporter>();
    ZIVMeasurement::setDependenciesForTesting(dependencies);
    dependencies_ = dependencies;
    conditionalProperties = std::make_shared<FakeConditionalController>();
    eventExtensions.emplace([&](ZIVExtensions& extensions) {
      extensions.sessionReporter = [seams = seams](std::shared_ptr<ZIVPersistedConfig>) { return seams; };
      extensions.conditionalProperties = conditionalProperties;
    });
    ZIVPersistedConfig::sharedInstance()->setMidnightOffset(0);
  }

  void TearDown() override {
    dispatch::runUntilIdle();
    engine.reset();
    eventExtensions.reset();
    seams.reset();
    FrontTest::TearDown();
  }

  // Runs `work` on the worker queue and answers its result.
  template <class Work>
  auto onWorker(Work work) {
    std::optional<decltype(work())> result;
    engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] { result.emplace(work()); });
    return std::move(*result);
  }

  // Starts the engine and, when given, installs a configuration of these settings and
  // rules.
  void startEngine(const std::vector<std::pair<std::string, std::string>>& settings = {},
                   const std::vector<RuleSpec>& rules = {}, ZIVAnalytics::Options options = {}) {
    // The host's configured app lets the public interface through.
    hostframework::RAVOptions host;
    host.vorareAppID = kAppID;
    hostframework::RAVApp::configureWithOptions(host);
    start(std::move(options), kAppID);
    engine = ZIVMeasurement::currentInstance();
    ASSERT_TRUE(engine);
    if (!settings.empty() || !rules.empty()) {
      onWorker(
          [&] { return engine->remoteConfigInstance()->updateMeasurementConfig(makeConfig(kAppID, settings, rules)); });
    }
  }

  // The raw events in row order.
  std::vector<StoredEvent> stored() {
    return onWorker([&] {
      std::vector<StoredEvent> events;
      auto database = engine->database();
      auto rows = database->store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, nullptr);
      for (const auto& row : rows.value_or(std::vector<ZIVRecord>{})) {
        auto data = database->rawEventDataFromDictionary(row, nullptr);
        if (!data) continue;
        const auto* realtime = zivInt64At(row, "is_realtime");
        events.push_back({data->rawEvent(), data->metadataFingerprint(), realtime && *realtime == 1});
      }
      return events;
    });
  }
  std::vector<std::string> storedNames() {
    std::vector<std::string> names;
    for (const auto& event : stored()) names.push_back(event.name());
    return names;
  }
  ZIVDailyCounts dailyCounts() {
    return onWorker([&] { return *engine->database()->dailyCounts(nullptr); });
  }
  // Logs through the public interface and lets every queue settle.
  void logEvent(const std::string& name, const ZIVObjectParameters& parameters = {}) {
    ZEDEzodurure::logEventWithName(name, parameters);
    dispatch::runUntilIdle();
  }
  // Hands an internal event straight to the pipeline, as the engine's own reporters do.
  void handle(const std::string& name, const ZIVObjectParameters& parameters = {}, const std::string& origin = "auto") {
    auto event = ZIVEvent::initWithOrigin(origin, false, name, now(), 0, parameters);
    ASSERT_TRUE(event) << name;
    onWorker([&] {
      engine->handleEventOnWorkerQueue(event);
      return true;
    });
  }
  // Adds properties of `origin` (not the public one) until its limit refuses one, and lets
  // that refusal's error event be written.
  void fillOrigin(const std::string& origin) {
    for (int added = 0; onWorker([&] {
           return engine->setUserPropertyInDatabaseOnWorkerQueue(ZIVUserAttribute::initWithOrigin(
               origin, "_filler" + std::to_string(added), ZIVValue::initWithInt64(added), now()));
         });
         ++added) {
      ASSERT_LT(added, ZIVMeasurement::kMaxUserPropertiesPerOrigin) << "the origin never fills";
    }
    dispatch::runUntilIdle();
  }
  double now() const { return clock_->now().timeIntervalSince1970(); }
  // The dependencies SetUp gave the engines made from now on.
  const ZIVMeasurement::Dependencies& currentDependencies() const { return dependencies_; }

  std::shared_ptr<ZIVMeasurement> engine;
  std::shared_ptr<ExpiringSessionReporter> seams;
  std::shared_ptr<FakeConditionalController> conditionalProperties;
  std::optional<ZIVExtensions::ScopeForTesting> eventExtensions;
  int busyTimeoutMilliseconds = 0;  // 0: the store's default

 private:
  ZIVMeasurement::Dependencies dependencies_;
};

}  // namespace analytics::testing
