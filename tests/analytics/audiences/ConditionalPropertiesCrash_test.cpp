#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "tests/analytics/store/DatabaseTestSupport.h"
#include "tests/support/KilledWriter.h"

namespace analytics::testing {
namespace {

constexpr int kCrashNames = 4;

// A property of the crash loop: "gold" from "fcm", 60 s to be triggered by "purchase" (none:
// active at once), 100 s to live.
ZIVConditionalUserProperty crashLoopProperty(const std::string& name, std::optional<std::string> trigger) {
  ZIVConditionalUserProperty record;
  record.setName(name);
  record.setOrigin("fcm");
  record.setValue(ZIVValue::initWithString("gold"));
  record.setTriggerEventName(std::move(trigger));
  record.setTriggerTimeout(60);
  record.setTimeToLive(100);
  record.setCreationTimestamp(foundation::Clock::current()->now().timeIntervalSince1970());
  auto logged = ZIVEvent::initWithOrigin("fcm", false, "_exp_event", 1, 0, ZIVObjectParameters{});
  record.setTriggeredEvent(logged);
  record.setTimedOutEvent(logged);
  record.setExpiredEvent(logged);
  return record;
}

// A child process sets, triggers, clears, times out and expires properties in a loop on a
// clock of its own (each step one transaction) and is killed at random moments. Every
// reopen passes the integrity check; every active property has a user attribute of its
// name with its value and origin, and no pending or absent property has one.
TEST_F(DatabaseTest, KilledWhileChangingConditionalPropertiesKeepsEachTransitionWhole) {
  open();
  database_.reset();  // closed before forking: a connection must not cross a fork
  testsupport::KilledWriter writer;
  writer.write = [&](const std::function<void(int64_t)>& committed) {
    std::shared_ptr<ZIVDatabase> database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, nullptr);
    if (!database) return;
    auto controller = ZIVConditionalUserPropertyController::initWithEngineAccess([database] {
      return ZIVConditionalUserPropertyEngine{database, nullptr, [] { return true; }, [](std::shared_ptr<ZIVEvent>) {}};
    });
    auto handle = [&](const char* name) {
      (void)controller->processEventOnWorkerQueue(ZIVEvent::initWithOrigin("app", true, name, now(), 0, ZIVObjectParameters{}));
    };
    for (int64_t step = 1;; ++step) {
      const int64_t round = step / 5;
      const std::string k = std::to_string(round % kCrashNames);
      switch (step % 5) {
        case 0: {
          auto pending = crashLoopProperty("p" + k, "purchase");
          controller->setConditionalUserPropertyOnWorkerQueue(&pending);
          break;
        }
        case 1:
          handle(round % 2 == 0 ? "purchase" : "other");  // every other pending one times out
          break;
        case 2:
          clock_->advance(30);
          handle("other");
          break;
        case 3: {
          auto active = crashLoopProperty("q" + k, std::nullopt);
          controller->setConditionalUserPropertyOnWorkerQueue(&active);
          break;
        }
        case 4: {
          ZIVConditionalUserProperty removal;
          removal.setName("p" + std::to_string((round + 1) % kCrashNames));
          controller->removeConditionalUserPropertyOnWorkerQueue(&removal);
          break;
        }
      }
      committed(step);
    }
  };
  int checks = 0;
  writer.check = [&](int64_t) {
    auto& database = open();
    foundation::Error damage;
    ASSERT_TRUE(database.store().validateDatabaseWithError(&damage)) << damage.localizedDescription;
    auto records = database.conditionalUserPropertiesWithPrefix("", "", nullptr);
    ASSERT_TRUE(records);
    std::set<std::string> active;
    for (const auto& record : *records) {
      auto attribute = database.userAttributeWithName(record.name(), nullptr);
      if (!record.isActive()) {
        EXPECT_FALSE(attribute) << record.name() << " is pending but has a user attribute";
        continue;
      }
      active.insert(record.name());
      ASSERT_TRUE(attribute && attribute->value()) << record.name() << " is active without a user attribute";
      EXPECT_EQ(attribute->value()->description(), record.value()->description());
      EXPECT_EQ(attribute->origin(), record.origin());
    }
    for (const char* prefix : {"p", "q"}) {
      for (int i = 0; i < kCrashNames; ++i) {
        const std::string name = prefix + std::to_string(i);
        if (!active.contains(name)) {
          EXPECT_FALSE(database.userAttributeWithName(name, nullptr)) << name;
        }
      }
    }
    ++checks;
    database_.reset();
  };
  testsupport::killMidWrite(6, 20261213, writer);
  EXPECT_EQ(checks, 6);
}

}  // namespace
}  // namespace analytics::testing
