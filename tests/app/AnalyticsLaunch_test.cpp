#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/ZIVDeepLinkStore.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDatabase.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/support/ScriptedProductStore.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

// The program's delegate, with the analytics library loaded as the program loads it.
void prepareLaunch(const std::shared_ptr<AppDelegate>& delegate) {
  AppDelegate::setShared(delegate);
  hostframework::RAVApp::reset();
  analytics::loadLibrary();
  // loadLibrary runs once per process; the host registry may have been reset since.
  analytics::registerWithHostFramework();
}

void forgetLaunch() {
  dispatch::runUntilIdle();
  analytics::ZIVAnalytics::resetForTesting();
  analytics::ZIVMeasurement::resetSharedInstanceForTesting();
  AppDelegate::setShared(nullptr);
  hostframework::RAVApp::reset();
  ratingprompt::Appirater::reset();
}

// A plain connection beside the program's, on the measurement database.
class SecondConnection {
 public:
  SecondConnection() {
    sqlite3_open(analytics::applicationSupportPath(analytics::ZIVMeasurement::kDatabaseName).c_str(), &db_);
  }
  ~SecondConnection() { sqlite3_close(db_); }
  SecondConnection(const SecondConnection&) = delete;
  SecondConnection& operator=(const SecondConnection&) = delete;
  // Each row's columns as text or bytes.
  std::vector<std::vector<std::string>> rows(const char* sql) {
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
        row.emplace_back(bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, i))) : "");
      }
      result.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return result;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The program loads the analytics library before it launches; the launch then starts it.
TEST(AnalyticsLaunchTest, TheLaunchStartsTheLibraryAndItsDatabase) {
  testsupport::ScopedTestEnvironment env;
  auto delegate = std::make_shared<AppDelegate>();
  prepareLaunch(delegate);
  ASSERT_TRUE(env.application->launch({}));
  dispatch::runUntilIdle();

  auto libraries = hostframework::RAVApp::registeredLibraries();
  EXPECT_NE(std::find(libraries.begin(), libraries.end(), std::pair<std::string, std::string>("vova-zuruvader", "7.3.0")),
            libraries.end());
  auto started = hostframework::RAVApp::startedComponents();
  EXPECT_NE(std::find(started.begin(), started.end(), analytics::kAnalyticsComponentName), started.end());
  auto engine = analytics::ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->isEnabled());
  EXPECT_TRUE(std::filesystem::exists(analytics::applicationSupportPath(analytics::ZIVMeasurement::kDatabaseName)));
  forgetLaunch();
}

// An --open-url carrying campaign keys becomes one campaign event of the first open, and
// the link kept for the engine's start is gone afterwards, whichever form it takes.
TEST(AnalyticsLaunchTest, ALaunchLinkWithCampaignKeysBecomesOneCampaignEvent) {
  for (const char* link : {"tallify://trip/1?utm_source=news&utm_medium=mail&utm_campaign=spring",
                           "https://tallify.app/t/1?utm_source=news&utm_medium=mail&utm_campaign=spring"}) {
    testsupport::ScopedTestEnvironment env;
    auto delegate = std::make_shared<AppDelegate>();
    prepareLaunch(delegate);
    std::string error;
    auto line = CommandLine::parse({"--open-url", link}, {}, &error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(env.application->launch(line->launchOptions(), line->userActivity()));
    dispatch::runUntilIdle();

    SecondConnection database;
    EXPECT_EQ(database.rows("SELECT count(*) FROM raw_events WHERE name IN ('_cmp', '_cmpx')"),
              (std::vector<std::vector<std::string>>{{"1"}}))
        << link;
    auto& defaults = analytics::ZIVUserDefaults::standardUserDefaults();
    EXPECT_FALSE(defaults.objectForKey(analytics::kZIVDeepLinkKey)) << link;
    EXPECT_FALSE(defaults.objectForKey(analytics::kZIVDeepLinkTimestampKey)) << link;
    forgetLaunch();
  }
}

// What the app logs reaches the measurement database, read by another connection. Events
// that reach the library's front before the start (the public interface refuses calls
// until the host is configured, and the launch configures it) are stored after it, in
// call order, with the time of their call.
TEST(AnalyticsLaunchTest, EventsAndUserPropertiesAreStoredInTheMeasurementDatabase) {
  testsupport::ScopedTestEnvironment env;
  auto delegate = std::make_shared<AppDelegate>();
  prepareLaunch(delegate);
  const double calledAt = env.clock->now().timeIntervalSince1970();
  analytics::ZIVAnalytics::logEventWithName("opened_early", {});
  env.clock->advance(1.5);
  analytics::ZIVAnalytics::logEventWithName("tapped_early", {});
  env.clock->advance(1.0);
  ASSERT_TRUE(env.application->launch({}));
  dispatch::runUntilIdle();
  analytics::ZEDEzodurure::logEventWithName("share", {{"method", foundation::PlistValue("mail")}});
  analytics::ZEDEzodurure::setUserPropertyString(foundation::PlistValue("Rome"), "trip");
  analytics::ZEDEzodurure::logEventWithName("shared", {});
  dispatch::runUntilIdle();

  SecondConnection database;
  EXPECT_EQ(database.rows("PRAGMA journal_mode"), (std::vector<std::vector<std::string>>{{"wal"}}));
  // The app's own events; the library's first open and its engagement come before them.
  auto events = database.rows("SELECT name, timestamp FROM raw_events WHERE substr(name, 1, 1) != '_' ORDER BY rowid");
  std::vector<std::string> names;
  for (const auto& row : events) names.push_back(row[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"opened_early", "tapped_early", "share", "shared"}));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::stod(events[0][1]), calledAt);
  EXPECT_EQ(std::stod(events[1][1]), calledAt + 1.5);
  // The app's own user property; the library keeps its own ("_fot", "_sid", ...) beside it.
  EXPECT_EQ(database.rows("SELECT name FROM user_attributes WHERE substr(name, 1, 1) != '_'"),
            (std::vector<std::vector<std::string>>{{"trip"}}));

  // The last event's metadata carries the user property.
  auto metadata = database.rows(
      "SELECT metadata FROM raw_events_metadata WHERE metadata_fingerprint = "
      "(SELECT metadata_fingerprint FROM raw_events ORDER BY rowid DESC LIMIT 1)");
  ASSERT_EQ(metadata.size(), 1u);
  const auto& blob = metadata[0][0];
  auto bundle = analytics::ZIVPBMeasurementBundle::fromBuffer(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()));
  ASSERT_TRUE(bundle);
  auto properties = analytics::NanoGetArray<analytics::ZIVPBUserAttribute>(bundle.get(),
                                                                          analytics::bundle_slot::kUserAttributes);
  ASSERT_TRUE(properties);
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& item : *properties) {
    const auto* property = std::get<std::unique_ptr<analytics::NanoMessageBase>>(item).get();
    const auto name = analytics::NanoGetString(property, analytics::user_attribute_slot::kName).value_or("");
    if (name.starts_with("_")) continue;
    found.emplace_back(name,
                       analytics::NanoGetString(property, analytics::user_attribute_slot::kStringValue).value_or(""));
  }
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"trip", "Rome"}}));
  forgetLaunch();
}

// The running program observes the payment queue; with the shipped resources it reads no
// receipt, so a delivered purchase is stored as not validated ("_iapx") with what its
// product says.
TEST(AnalyticsLaunchTest, APurchaseFromThePaymentQueueIsStoredAsNotValidated) {
  testsupport::ScopedTestEnvironment env;
  auto monitor = analytics::testing::RecordingMonitor::create();
  analytics::ZIVMonitor::setShared(monitor);
  testsupport::ScopedProductStore store;
  store->add(testsupport::ScriptedProductStore::product("launch.gold", "1.99", "EUR"));
  auto delegate = std::make_shared<AppDelegate>();
  prepareLaunch(delegate);
  ASSERT_TRUE(env.application->launch({}));
  dispatch::runUntilIdle();
  auto transaction = std::make_shared<storekit::SKPaymentTransaction>();
  transaction->transactionState = storekit::SKPaymentTransactionState::Purchased;
  transaction->transactionIdentifier = "launch-1";
  transaction->transactionDate = env.clock->now();
  transaction->payment = {"launch.gold", 2};
  storekit::SKPaymentQueue::defaultQueue()->deliverUpdatedTransactions({transaction});
  dispatch::runUntilIdle();

  using analytics::operator""_sql;
  foundation::Error error;
  auto database = analytics::ZIVDatabase::initWithDatabaseName(analytics::ZIVMeasurement::kDatabaseName, nullptr, &error);
  ASSERT_TRUE(database) << error.localizedDescription;
  auto rows = database->store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, nullptr);
  ASSERT_TRUE(rows);
  std::vector<std::string> purchases;
  for (const auto& row : *rows) {
    auto data = database->rawEventDataFromDictionary(row, nullptr);
    ASSERT_TRUE(data);
    const auto& event = data->rawEvent();
    if (!event->name().starts_with("_iap")) continue;
    std::string text = event->name();
    for (const char* name : {"product_id", "price", "value", "quantity", "currency"}) {
      auto found = event->parameters()->find(name);
      text += std::string(" ") + name + "=" + (found == event->parameters()->end() ? "(none)" : found->second->description());
    }
    purchases.push_back(text);
  }
  EXPECT_EQ(purchases, (std::vector<std::string>{
                           "_iapx product_id=launch.gold price=1990000 value=3980000 quantity=2 currency=EUR"}));
  // On a PC (model "x86_64") the device counts as a simulator: no receipt file is asked
  // for, neither for the purchase nor for the first open's original version.
  if (analytics::ZIVAEU::isNOD()) {
    auto codes = monitor->codes();
    for (int64_t missingFile : {analytics::kZIVParsedDataNil.code, analytics::kZIVVersionDataNil.code}) {
      EXPECT_EQ(std::count(codes.begin(), codes.end(), missingFile), 0) << missingFile;
    }
  }
  forgetLaunch();
  analytics::ZIVMonitor::setShared(nullptr);
}

}  // namespace
}  // namespace tallify
