// The golden run: 2,000 mixed calls through the library's public doors into the running
// engine (its own work, the audience and conditional-property components, the session and
// screen-view reporters) under a manual clock and seeded randomness, against a loopback measurement
// service. What the engine stored (every table of the measurement database, before each
// reset and at the end), what it sent and every line it logged are written out as text and
// compared with the files beside this test. A change that means to keep the library's
// behaviour (a faster path, a restructured engine) must leave both files byte-identical.
//
// To write the files again from the code as it is (only when a change of behaviour is
// intended, and reviewed line by line):
//   TALLIFY_REGENERATE_GOLDEN=1 build/test/analytics_golden_run_test
// The files are then written into the source tree (TALLIFY_SOURCE_DIR, else the working
// directory).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZEDEzodurureConnector.h"
#include "analytics/engine/ZIVSessionReporting.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "platform/hostframework/ZAVUduduzuza.h"
#include "platform/security/RandomSource.h"
#include "tests/analytics/audiences/AudienceEngineTestSupport.h"
#include "tests/support/TemporaryKeychain.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;

constexpr int kCalls = 2000;
constexpr uint64_t kSeed = 43;

std::filesystem::path goldenFolder() {
  const char* source = std::getenv("TALLIFY_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/analytics/engine/golden";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string hex(const void* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// FNV-1a: a digest of the long blobs, which would only make the files unreadable.
std::string digest(const void* bytes, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  char text[40];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string blobText(const void* bytes, size_t size) {
  if (size <= 512) return "x'" + hex(bytes, size) + "'";
  return "blob(" + std::to_string(size) + " bytes, fnv " + digest(bytes, size) + ")";
}

// Every table of the database file at `path`, its rows in row order (or in the order of
// all their columns when the table has no row ID), each value with its storage class.
std::string dumpDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "(no database)\n";
  }
  std::string out;
  std::vector<std::string> tables;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &statement,
                     nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  }
  sqlite3_finalize(statement);
  for (const auto& table : tables) {
    out += "table " + table + "\n";
    std::string query = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &statement, nullptr);
      std::string columns;
      for (int i = 1; i <= sqlite3_column_count(statement); ++i) columns += (i > 1 ? "," : "") + std::to_string(i);
      sqlite3_finalize(statement);
      sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY " + columns).c_str(), -1, &statement,
                         nullptr);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row = " ";
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        row += std::string(" ") + sqlite3_column_name(statement, i) + "=";
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_NULL:
            row += "NULL";
            break;
          case SQLITE_INTEGER:
            row += std::to_string(sqlite3_column_int64(statement, i));
            break;
          case SQLITE_FLOAT: {
            char number[40];
            std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(statement, i));
            row += number;
            break;
          }
          case SQLITE_TEXT:
            row += "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))) + "'";
            break;
          default:
            row += blobText(sqlite3_column_blob(statement, i), static_cast<size_t>(sqlite3_column_bytes(statement, i)));
        }
      }
      out += row + "\n";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return out;
}

// Seeded draws that depend on the call of the run they fall in, not on their order: within
// one call several queues draw at once (after a reset the front, the identity's queue and
// the worker queue each draw), in an order that changes from run to run, and each must get
// the same value on every run. Every draw of a call answers the same bytes (or number).
class PerCallRandomSource : public security::RandomSource {
 public:
  explicit PerCallRandomSource(uint64_t seed) : seed_(seed) {}
  void setCall(uint64_t call) { call_.store(call); }
  bool fillBytes(std::span<uint8_t> bytes) override {
    std::mt19937_64 engine(seed_ + 2 * call_.load());
    for (auto& byte : bytes) byte = static_cast<uint8_t>(engine());
    return true;
  }
  uint32_t uniform(uint32_t upperBound) override {
    if (upperBound < 2) return 0;
    std::mt19937_64 engine(seed_ + 2 * call_.load() + 1);
    return static_cast<uint32_t>(engine() % upperBound);
  }

 private:
  const uint64_t seed_;
  std::atomic<uint64_t> call_{0};
};

class GoldenRunTest : public UploadEngineTest {
 protected:
  void SetUp() override {
    UploadEngineTest::SetUp();
    random_.emplace(draws_);
    // The first-open count lives in the keychain, which outlives app homes: a fresh one.
    keychain_.emplace();
    plugged.emplace([](ZIVExtensions& extensions) {
      plugEngineAudience(extensions);
      extensions.conditionalProperties = ZIVConditionalUserPropertyController::sharedInstance();
      extensions.sessionReporter = [](std::shared_ptr<ZIVPersistedConfig> persisted) {
        return ZIVSessionReporter::initWithPersistedConfig(std::move(persisted));
      };
      // Made after the seeded source is in place: its first screen instance ID is drawn now.
      extensions.screenReporter = ZIVScreenViewReporter::create();
    });
    for (auto& component : ZEDEzodurureConnector::componentsToRegister()) {
      hostframework::ZAVUduduzuza::registerComponent(std::move(component));
    }
    useProductionEngineWithService();
    startWithFreshConfiguration({{"measurement.upload.interval", "3600"}});
    dispatch::runUntilIdle();
    connector =
        hostframework::ZAVUduduzuza::instanceForProtocol<ZEDEzodurureInterop>(ZEDEzodurureInterop::kProtocolName);
    ASSERT_TRUE(connector);
  }
  void TearDown() override {
    connector.reset();
    plugged.reset();
    UploadEngineTest::TearDown();
    hostframework::ZAVUduduzuza::removeAllComponents();
    random_.reset();
    keychain_.reset();
  }

  // The engine with its own first open (not marked done as for the engine tests), pointed
  // at a loopback service.
  void useProductionEngineWithService() {
    firstOpenDone = false;
    service = std::make_unique<MeasurementService>();
    auto folder = useMainBundle({{"CFBundleIdentifier", PlistValue(std::string("com.tallify.app"))}});
    writePlist(folder / "VorareService-Info.plist", {{"MEASUREMENT_SERVICE_URL", PlistValue(service->baseURL())},
                                                     {"VORARE_APP_ID", PlistValue(std::string(kAppID))}});
    auto dependencies = currentDependencies();
    dependencies.configureNetwork = [ca = service->caFile()](vorare::ZUZNetwork& network) {
      network.setTestOptions({ca, false});
    };
    ZIVMeasurement::setDependenciesForTesting(dependencies);
  }

  // Replaces what differs between runs but not between behaviours: the app home's path
  // and the service's port.
  std::string normalized(std::string text) const {
    replaceAll(text, service->baseURL(), "https://127.0.0.1:PORT");
    replaceAll(text, std::filesystem::path(applicationSupportPath("")).parent_path().parent_path().string(), "HOME");
    return text;
  }

  std::string databaseSnapshot(const std::string& when) {
    dispatch::runUntilIdle();
    return "=== database " + when + "\n" + dumpDatabase(applicationSupportPath(ZIVMeasurement::kDatabaseName));
  }

  std::string logText() const {
    std::string out;
    for (const auto& entry : monitor_->entries()) {
      out += std::to_string(entry.level) + "/" + std::to_string(entry.code) + " " + entry.message.value_or("(nil)");
      for (const auto& context : entry.contexts) out += " | " + context.description();
      out += "\n";
    }
    out += "=== host logger\n";
    for (const auto& record : logs_->records()) {
      out += std::to_string(record.level) + " " + record.service + "[" + record.messageCode + "] " + record.message +
             "\n";
    }
    return out;
  }

  std::string sentText() const {
    std::string out;
    for (const auto& request : service->requests()) {
      out += request.method + " " + request.path + " status " + std::to_string(request.status) + " body " +
             blobText(request.body.data(), request.body.size()) + "\n";
    }
    return out;
  }

  // One of the mixed calls, chosen by `rng`; `n` numbers it.
  void call(std::mt19937_64& rng, int n, std::string& database) {
    auto pick = [&](uint64_t bound) { return static_cast<int>(rng() % bound); };
    static const char* kEvents[] = {"select_content", "level_up", "search", "share", "add_to_cart", "tutorial_begin",
                                    "post_score", "spend_virtual_currency"};
    static const char* kOrigins[] = {"fiam", "fcm", "fdl", "app"};
    static const char* kProperties[] = {"favorite_food", "plan", "team", "level"};
    auto parameters = [&] {
      ZIVObjectParameters values;
      const int count = pick(5);
      for (int i = 0; i < count; ++i) {
        switch (pick(3)) {
          case 0:
            values["n" + std::to_string(i)] = I(pick(1000) - 100);
            break;
          case 1:
            values["d" + std::to_string(i)] = D(pick(100000) / 100.0);
            break;
          default:
            values["s" + std::to_string(i)] = S("text " + std::to_string(pick(50)));
        }
      }
      return values;
    };
    const int kind = pick(1000);
    if (kind < 450) {
      ZEDEzodurure::logEventWithName(kEvents[pick(8)], parameters());
    } else if (kind < 550) {
      connector->logEventWithOrigin(kOrigins[pick(3)], kEvents[pick(8)], parameters());
    } else if (kind < 640) {
      const auto* name = kProperties[pick(4)];
      if (pick(5) == 0) {
        ZEDEzodurure::setUserPropertyString(ZIVObject(std::in_place_type<PlistValue>), name);
      } else {
        ZEDEzodurure::setUserPropertyString(S("value " + std::to_string(pick(20))), name);
      }
    } else if (kind < 670) {
      connector->setUserPropertyWithOrigin(kOrigins[pick(3)], std::string("o_") + kProperties[pick(4)], I(pick(100)));
    } else if (kind < 720) {
      const std::string name = "cp" + std::to_string(pick(6));
      PlistValue::Dictionary property{{"name", PlistValue(name)},
                                      {"origin", PlistValue(std::string("fiam"))},
                                      {"value", PlistValue("v" + std::to_string(pick(10)))}};
      if (pick(3) != 0) {
        property.emplace("triggerEventName", PlistValue(std::string(kEvents[pick(8)])));
        property.emplace("triggerTimeout", PlistValue(static_cast<int64_t>(60 + pick(3600))));
      }
      property.emplace("timeToLive", PlistValue(static_cast<int64_t>(600 + pick(7200))));
      connector->setConditionalUserProperty(property);
    } else if (kind < 740) {
      connector->clearConditionalUserProperty("cp" + std::to_string(pick(6)), "fiam", "_exp_clear",
                                              {{"why", PlistValue(std::string("done"))}});
    } else if (kind < 760) {
      static const char* kStates[] = {"granted", "denied"};
      PlistValue::Dictionary consent;
      if (pick(2)) consent.emplace("analytics_storage", PlistValue(std::string(kStates[pick(2)])));
      if (pick(2)) consent.emplace("ad_storage", PlistValue(std::string(kStates[pick(2)])));
      ZEDEzodurure::setConsent(consent);
    } else if (kind < 840) {
      ZEDEzodurure::setScreenName("screen" + std::to_string(pick(5)), std::string("ScreenClass") + std::to_string(pick(3)));
    } else if (kind < 860) {
      ZEDEzodurure::setSessionTimeoutInterval(600 + pick(1800));
    } else if (kind < 875) {
      ZEDEzodurure::setDefaultEventParameters(pick(3) == 0 ? std::nullopt
                                                           : std::optional<ZIVObjectParameters>(parameters()));
    } else if (kind < 885) {
      ZEDEzodurure::setUserID(S("user" + std::to_string(pick(4))));
    } else if (kind < 895) {
      ZEDEzodurure::setAnalyticsCollectionEnabled(pick(4) != 0);
    } else if (kind < 905) {
      // Going to the background uploads what there is.
      engine->handleAppWillResignActiveEvent();
      dispatch::runUntilIdle();
      engine->handleAppWillEnterForegroundNotification();
    } else if (kind < 997) {
      // Time passes: seconds, minutes, or past the upload interval (the alarm bundles and
      // uploads) and the session timeout.
      const int span = pick(10);
      dispatch::advance(span < 6 ? 1 + pick(60) : span < 9 ? 60 + pick(1800) : 3600 + pick(7200));
    } else {
      database += databaseSnapshot("before the reset at call " + std::to_string(n));
      ZEDEzodurure::resetAnalyticsData();
    }
    dispatch::runUntilIdle();
    clock_->advance(1);
  }

  // The whole run: the files' texts.
  std::pair<std::string, std::string> run() {
    std::mt19937_64 rng(kSeed);
    std::string database;
    for (int n = 0; n < kCalls; ++n) {
      draws_->setCall(static_cast<uint64_t>(n) + 1);
      call(rng, n, database);
    }
    dispatch::runUntilIdle();
    database += databaseSnapshot("at the end");
    database += "=== sent\n" + sentText();
    return {normalized(database), normalized(logText())};
  }

  std::shared_ptr<ZEDEzodurureInterop> connector;
  std::optional<ZIVExtensions::ScopeForTesting> plugged;

 private:
  std::shared_ptr<PerCallRandomSource> draws_ = std::make_shared<PerCallRandomSource>(kSeed);
  std::optional<security::ScopedRandomSource> random_;
  std::optional<testsupport::ScopedTemporaryKeychain> keychain_;
};

// The first line where `actual` differs from `expected`, with both versions.
std::string firstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool hasX = static_cast<bool>(std::getline(a, x));
    const bool hasY = static_cast<bool>(std::getline(b, y));
    if (!hasX && !hasY) return "same";
    if (!hasX || !hasY || x != y) {
      return "line " + std::to_string(line) + "\n  golden: " + (hasX ? x : "(end)") + "\n  now:    " +
             (hasY ? y : "(end)");
    }
  }
}

TEST_F(GoldenRunTest, TwoThousandMixedCallsStoreSendAndLogWhatTheGoldenFilesHold) {
  const auto [database, log] = run();
  const auto folder = goldenFolder();
  const std::pair<const char*, const std::string*> files[] = {{"database.txt", &database}, {"log.txt", &log}};
  if (std::getenv("TALLIFY_REGENERATE_GOLDEN")) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, text] : files) std::ofstream(folder / name, std::ios::binary) << *text;
    GTEST_SKIP() << "golden files written to " << folder;
  }
  for (const auto& [name, text] : files) {
    const auto golden = readFile(folder / name);
    ASSERT_FALSE(golden.empty()) << folder / name << " is missing";
    if (golden != *text) {
      const auto actual = std::filesystem::temp_directory_path() / (std::string("golden-run-") + name);
      std::ofstream(actual, std::ios::binary) << *text;
      ADD_FAILURE() << name << " differs from the golden file at " << firstDifference(golden, *text)
                    << "\n(the whole text of this run: " << actual << ")";
    }
  }
}

}  // namespace
}  // namespace analytics::testing
