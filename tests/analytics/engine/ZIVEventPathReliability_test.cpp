// The event path under another connection's lock. It runs on real time: SQLite's lock
// waits are not the manual clock's.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>


#include "analytics/config/ZIVStoragePaths.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::EngineEventTest;

// Every "Data loss." line of an event write, and a failed transaction.
constexpr int64_t kLossCodes[] = {23053, 23054, 23061, 23063, 23064, 23066, 23067, 23068, 23069, 23071, 12056};

class ZIVEventPathLockTest : public EngineEventTest {};

TEST_F(ZIVEventPathLockTest, AnotherConnectionsLockDelaysTheEventsAndLosesNone) {
  busyTimeoutMilliseconds = 100;
  startEngine();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(applicationSupportPath(ZIVMeasurement::kDatabaseName).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  constexpr int kBurst = 500;
  for (int i = 0; i < kBurst; ++i) ZEDEzodurure::logEventWithName("burst", {{"n", PlistValue(int64_t{i})}});
  ZEDEzodurure::setUserPropertyString(PlistValue("Rome"), "trip");
  // The worker waits on the lock (it says so once) while the calls queue up behind it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (messagesWithCode(23301).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(messagesWithCode(23301).size(), 1u);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  dispatch::runUntilIdle();

  auto events = stored();
  ASSERT_EQ(events.size(), static_cast<size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(events[static_cast<size_t>(i)].parameter("n"), std::to_string(i));
  EXPECT_EQ(messagesWithCode(23301).size(), 1u);
  for (auto code : kLossCodes) EXPECT_TRUE(messagesWithCode(code).empty()) << code;
  auto trip = onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue("trip"); });
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->value()->description(), "Rome");
}

}  // namespace
}  // namespace analytics
