/*
 * Fixture and builders for the measurement database tests. Each test installs its own settings as
 * the current ones and opens a persisted config suite. It also records the database file's path so
 * that a raw SQLite connection can inspect what the database wrote.
 */
#pragma once

#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDatabase.h"
#include "tests/analytics/store/StoreFileSupport.h"

namespace analytics::testing {

// Settings with a chosen stored-events limit.
class DatabaseSettings : public ZIVStoreSettings {
 public:
  int64_t maxEventsStored() const override { return maxEventsStored_; }
  // Read through the override above, so a test can lower the limit before opening the database.
  int64_t maxEventsStored_ = kDefaultMaxEventsStored;
};

// A bundle with only an app ID and a platform set.
inline std::unique_ptr<ZIVPBMeasurementBundle> metadataBundle(const std::string& appID = "1:app") {
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetString(bundle.get(), bundle_slot::kAppID, appID);
  NanoSetString(bundle.get(), bundle_slot::kPlatform, "linux");
  return bundle;
}

// The count parameter carries `number`, so a test can tell stored events apart after a round trip.
inline std::shared_ptr<ZIVEvent> testEvent(const std::string& name, double timestamp, int64_t number = 1) {
  return ZIVEvent::initWithOrigin("app", false, name, timestamp, 0,
                                  ZIVObjectParameters{{"count", I(number)}, {"label", S("text")}, {"ratio", D(0.5)}});
}

// Each test gets the measurement database in its app home.
class DatabaseTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    settings_ = std::make_shared<DatabaseSettings>();
    ZIVStoreSettings::setCurrent(settings_);
    persisted_ = ZIVPersistedConfig::initWithSuiteName("test.measurement");
    path_ = applicationSupportPath(ZIVDatabase::kDatabaseName);
  }
  void TearDown() override {
    // The database is released before the config it was opened with, and both before the base
    // fixture removes the home.
    database_.reset();
    persisted_.reset();
    StoreTest::TearDown();
  }
  // Each call replaces any database already open. A failed open reports the error's description.
  ZIVDatabase& open() {
    foundation::Error error;
    database_ = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error);
    EXPECT_TRUE(database_) << error.localizedDescription;
    return *database_;
  }
  double now() const { return clock_->now().timeIntervalSince1970(); }

  std::shared_ptr<DatabaseSettings> settings_;
  std::shared_ptr<ZIVPersistedConfig> persisted_;
  std::string path_;
  std::unique_ptr<ZIVDatabase> database_;
};

}  // namespace analytics::testing
