// Lifetime values under kill -9: a purchase event and the move of its "_ltv_" total are
// written in one transaction, so whatever a killed process leaves behind, the total equals
// the sum of the purchases stored. Runs on real time: the child's progress is not the
// manual clock's.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/foundation/AppHome.h"
#include "platform/hostframework/RAVApp.h"
#include "tests/support/ChildTest.h"
#include "tests/support/SqliteIntegrity.h"
#include "tests/support/TemporaryAppHome.h"

namespace analytics {
namespace {

using foundation::PlistValue;

constexpr const char* kPurchaseKillHome = "TALLIFY_TEST_PURCHASE_KILL_HOME";
constexpr const char* kPurchaseKillPipe = "TALLIFY_TEST_PURCHASE_KILL_PIPE";
constexpr const char* kPurchaseKillSeed = "TALLIFY_TEST_PURCHASE_KILL_SEED";
constexpr int64_t kPurchasesInFlight = 200;

// Runs only in a process started by the test below: starts the library as the host does,
// in the given home, and logs "purchase" events of random amounts in EUR (whole cents, up
// to 1,000.00) until it is killed, reporting each event's number through the pipe once it
// is stored.
TEST(ZIVPurchaseKillTest, ChildLogsPurchasesUntilKilled) {
  const char* home = std::getenv(kPurchaseKillHome);
  if (!home) GTEST_SKIP() << "runs as a child of KilledWhilePurchasingKeepsTheTotalOfTheStoredPurchases";
  const int pipe = std::atoi(std::getenv(kPurchaseKillPipe));
  std::mt19937 random(static_cast<uint32_t>(std::atoll(std::getenv(kPurchaseKillSeed))));
  foundation::AppHome::setCurrent(home);
  loadLibrary();
  std::atomic<int64_t> stored{0};
  ZIVAnalytics::addLogEventListener([&](const std::shared_ptr<ZIVEvent>& event) {
    auto number = event->parameters()->find("n");
    if (event->name() != "purchase" || number == event->parameters()->end()) return;
    const int64_t n = number->second->int64Value();
    stored.store(n);
    if (write(pipe, &n, sizeof n) != sizeof n) std::_Exit(4);
  });
  hostframework::RAVOptions options;
  options.vorareAppID = "1:1:ios:purchase-kill";
  hostframework::RAVApp::configureWithOptions(options);
  std::uniform_int_distribution<int64_t> cents(1, 100'000);
  for (int64_t n = 1;; ++n) {
    while (n - stored.load() > kPurchasesInFlight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ZEDEzodurure::logEventWithName("purchase", {{"currency", PlistValue("EUR")},
                                                {"value", PlistValue(static_cast<double>(cents(random)) / 100)},
                                                {"n", PlistValue(n)}});
  }
}

TEST(ZIVPurchaseKillTest, KilledWhilePurchasingKeepsTheTotalOfTheStoredPurchases) {
  testsupport::ScopedTemporaryAppHome home;
  std::mt19937 random(20261213);
  int64_t previousPurchases = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Killed only after its first stored purchase, at a random moment after it.
    auto child = testsupport::killChildAfterFirstReport(
        "ZIVPurchaseKillTest.ChildLogsPurchasesUntilKilled",
        {std::string(kPurchaseKillHome) + "=" + home.root().string(),
         std::string(kPurchaseKillSeed) + "=" + std::to_string(random())},
        kPurchaseKillPipe, random);
    ASSERT_TRUE(child.lastReported) << "the child stored no purchase";
    EXPECT_TRUE(child.diedOfTheKill()) << "the child stopped by itself: " << child.status;

    const std::string path = applicationSupportPath(ZIVMeasurement::kDatabaseName);
    ASSERT_EQ(testsupport::sqliteIntegrity(path), "ok");
    foundation::Error error;
    auto database = ZIVDatabase::initWithDatabaseName(ZIVMeasurement::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription;
    auto rows = database->store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, nullptr);
    ASSERT_TRUE(rows);
    int64_t purchases = 0;
    int64_t micros = 0;
    for (const auto& row : *rows) {
      auto data = database->rawEventDataFromDictionary(row, nullptr);
      ASSERT_TRUE(data) << "a row does not decode";
      if (data->rawEvent()->name() != "purchase") continue;
      ++purchases;
      // Whole cents: the double's shortest text has at most two decimals.
      micros += std::llround(data->rawEvent()->parameters()->at("value")->doubleValue() * 100) * 10'000;
    }
    EXPECT_GE(purchases - previousPurchases, *child.lastReported) << "a purchase the child saw stored is missing";
    auto total = database->userAttributeWithName("_ltv_EUR", &error);
    ASSERT_TRUE(total && total->value()) << error.localizedDescription;
    EXPECT_EQ(total->value()->int64Value(), micros);
    previousPurchases = purchases;
  }
  EXPECT_GT(previousPurchases, 0);
}

}  // namespace
}  // namespace analytics
