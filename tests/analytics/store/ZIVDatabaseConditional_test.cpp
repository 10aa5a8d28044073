/*
 * Tests of the measurement database's conditional user properties, purchase and subscription
 * deduplication, and parked complex events. Properties are built with trigger timeout 5 and time
 * to live 100, and selections compare sorted name lists, so the timing rules show in creation
 * ages. At 10 seconds a pending property has timed out, at 2 it still waits, and an active one
 * triggered 200 seconds ago has expired. Rows damaged through a raw connection check that reads
 * delete the unreadable property and still answer for the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// Inactive unless asked; a pending property also needs a trigger event name set by the caller.
ZIVConditionalUserProperty property(const std::string& name, double createdAt, bool active = false) {
  ZIVConditionalUserProperty made;
  made.setName(name);
  made.setOrigin("app");
  made.setValue(VS("gold"));
  made.setCreationTimestamp(createdAt);
  made.setActive(active);
  made.setTriggerTimeout(5);
  made.setTimeToLive(100);
  return made;
}

// Sorted so answers compare regardless of row order. A missing result shows as "(nil)", distinct
// from an empty list.
std::vector<std::string> namesOf(const std::optional<std::vector<ZIVConditionalUserProperty>>& properties) {
  std::vector<std::string> names;
  if (!properties) return {"(nil)"};
  for (const auto& p : *properties) names.push_back(p.name());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DatabaseTest, ConditionalPropertiesRoundTripAndAWriteReplacesTheWholeRow) {
  auto& database = open();
  auto full = property("tier", now() - 3, true);
  full.setTriggerEventName("purchase");
  full.setTriggeredTimestamp(now() - 1);
  // Triggered and expired events are stored while the timed-out one stays unset, and must read
  // back absent.
  full.setTriggeredEvent(testEvent("tier_set", now(), 7));
  full.setExpiredEvent(testEvent("tier_gone", now(), 8));
  ASSERT_TRUE(database.updateConditionalUserProperty(&full, nullptr));

  auto back = database.conditionalUserPropertyWithName("tier", nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->origin(), "app");
  EXPECT_EQ(*back->value()->stringValue(), "gold");
  EXPECT_EQ(back->creationTimestamp(), now() - 3);
  EXPECT_TRUE(back->isActive());
  EXPECT_EQ(back->triggerEventName(), "purchase");
  EXPECT_EQ(back->triggerTimeout(), 5);
  EXPECT_EQ(back->timeToLive(), 100);
  EXPECT_EQ(back->triggeredTimestamp(), now() - 1);
  ASSERT_TRUE(back->triggeredEvent());
  EXPECT_EQ(back->triggeredEvent()->name(), "tier_set");
  EXPECT_EQ(back->triggeredEvent()->parameters()->at("count")->int64Value(), 7);
  EXPECT_FALSE(back->timedOutEvent());
  EXPECT_EQ(back->expiredEvent()->name(), "tier_gone");

  auto bare = property("tier", now());
  // Writing the bare property under the same name replaces the row: fields it lacks do not survive
  // from the first write.
  ASSERT_TRUE(database.updateConditionalUserProperty(&bare, nullptr));
  back = database.conditionalUserPropertyWithName("tier", nullptr);
  EXPECT_FALSE(back->triggerEventName());
  EXPECT_FALSE(back->triggeredEvent());
  foundation::Error error;
  EXPECT_FALSE(database.conditionalUserPropertyWithName("other", &error));
  // An unknown name answers nothing without setting an error.
  EXPECT_TRUE(error.domain.empty());
  ASSERT_TRUE(database.deleteConditionalUserPropertyWithName("tier", nullptr));
  EXPECT_FALSE(database.conditionalUserPropertyWithName("tier", nullptr));
}

TEST_F(DatabaseTest, ConditionalPropertyWritesAreCheckedBeforeAnythingIsStored) {
  auto& database = open();
  // Each copy is broken in one field below; "array" gets a value the database cannot store.
  auto noName = property("", 1), noOrigin = property("p", 1), noValue = property("p", 1), array = property("p", 1);
  noOrigin.setOrigin("");
  noValue.setValue(nullptr);
  array.setValue(ZIVValue::initWithArray({{{"item_id", VS("a")}}}));
  struct Case {
    const ZIVConditionalUserProperty* property;
    int64_t code;
    std::string description;
  } cases[] = {
      {nullptr, 3, "Received empty conditional user property for getting dictionary representation"},
      {&noName, 3, "Received conditional user property with empty name for getting dictionary representation"},
      {&noOrigin, 3, "Received conditional user property with empty origin for getting dictionary representation"},
      {&noValue, 3, "Received conditional user property with nil value for getting dictionary representation"},
      {&array, 1, "Received conditional user property value that cannot be stored"},
  };
  for (const auto& c : cases) {
    foundation::Error error;
    // Missing parts fail with code 3 and an unstorable value with code 1, each with its own
    // description.
    EXPECT_FALSE(database.updateConditionalUserProperty(c.property, &error)) << c.description;
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.localizedDescription, c.description);
  }
  // None of the refused writes left a row behind.
  EXPECT_EQ(database.store().rowCountForTableWithName("conditional_properties"_id, nullptr), 0);
}

TEST_F(DatabaseTest, ConditionalPropertiesAreSelectedByTimeAndByEscapedPatterns) {
  auto& database = open();
  auto waiting = property("a_c", now() - 10);  // timeout 5: timed out
  waiting.setTriggerEventName("purchase");
  auto pending = property("abc", now() - 2);  // still waiting for "purchase"
  pending.setTriggerEventName("purchase");
  pending.setOrigin("APP");
  // Active and triggered 200 seconds ago with time to live 100, so it has expired.
  auto expired = property("live", now() - 500, true);
  expired.setTriggeredTimestamp(now() - 200);
  // A "%" in the origin tests that pattern characters are matched literally.
  expired.setOrigin("a%p");
  for (const auto* p : {&waiting, &pending, &expired}) ASSERT_TRUE(database.updateConditionalUserProperty(p, nullptr));

  EXPECT_EQ(namesOf(database.timedOutConditionalUserPropertiesWithError(nullptr)), (std::vector<std::string>{"a_c"}));
  // Only abc answers: a_c also waits for "purchase" but has already timed out.
  EXPECT_EQ(namesOf(database.triggeredConditionalUserPropertiesWithEventName("purchase", nullptr)),
            (std::vector<std::string>{"abc"}));
  EXPECT_EQ(namesOf(database.expiredConditionalUserPropertiesWithError(nullptr)), (std::vector<std::string>{"live"}));
  foundation::Error error;
  EXPECT_FALSE(database.triggeredConditionalUserPropertiesWithEventName("", &error));
  EXPECT_EQ(error.localizedDescription,
            "Received nil/empty event name for querying triggered conditional user properties");

  struct Case {
    std::string prefix, origin;
    std::vector<std::string> names;
  } cases[] = {
      {"", "", {"a_c", "abc", "live"}},
      {"a_", "", {"a_c"}},  // "_" is not a wildcard
      {"A", "", {"a_c", "abc"}},  // ASCII case folding stays
      {"", "app", {"a_c", "abc"}},
      {"", "a%", {}},  // "%" is not a wildcard
      {"", "a%p", {"live"}},
      {"ab", "app", {"abc"}},
  };
  // An empty prefix or origin puts no condition on that field. Origin "app" also matches "APP" by
  // the same ASCII case folding.
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(database.conditionalUserPropertiesWithPrefix(c.prefix, c.origin, nullptr)), c.names)
        << "prefix " << c.prefix << " origin " << c.origin;
  }

}

TEST_F(DatabaseTest, AConditionalPropertyWhoseEventNoLongerDecodesIsDeletedAndTheOthersAnswer) {
  // Which selection meets the damaged row first, and whether it was active (its user
  // property then goes with it: without its row it could never expire).
  struct Case {
    const char* what;
    const char* column;
    bool active;
    double age;  // seconds since the damaged property was made
    // The selection run after the damage, with its error out-parameter.
    std::function<std::optional<std::vector<ZIVConditionalUserProperty>>(ZIVDatabase&, foundation::Error*)> select;
    // The names the selection must still return once the damaged row is gone.
    std::vector<std::string> answered;
  };
  // Traced ages: at 2 seconds the damaged row is still pending, so the trigger query meets it. At
  // 10 it has timed out while "waits" (1 second) has not, so nothing else answers. At 500, with a
  // trigger 200 seconds ago, both active rows have expired, leaving "expires".
  const Case cases[] = {
      {"pending, by trigger", "triggered_event", false, 2,
       [](ZIVDatabase& d, foundation::Error* e) { return d.triggeredConditionalUserPropertiesWithEventName("buy", e); },
       {"waits"}},
      {"pending, by time-out", "timed_out_event", false, 10,
       [](ZIVDatabase& d, foundation::Error* e) { return d.timedOutConditionalUserPropertiesWithError(e); }, {}},
      {"active, by expiry", "expired_event", true, 500,
       [](ZIVDatabase& d, foundation::Error* e) { return d.expiredConditionalUserPropertiesWithError(e); },
       {"expires"}},
      {"active, by name", "expired_event", true, 500,
       [](ZIVDatabase& d, foundation::Error* e) {
         auto one = d.conditionalUserPropertyWithName("damaged", e);
         return std::optional(one ? std::vector{*one} : std::vector<ZIVConditionalUserProperty>{});
       },
       {}},
      {"pending, by prefix", "triggered_event", false, 2,
       [](ZIVDatabase& d, foundation::Error* e) { return d.conditionalUserPropertiesWithPrefix("", "", e); },
       {"expires", "waits"}},
  };
  auto& database = open();
  RawConnection raw(path_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from empty tables, cleared beside the database through the raw connection.
    ASSERT_TRUE(raw.exec("DELETE FROM conditional_properties; DELETE FROM user_attributes"));
    // One transaction stores three properties (the damaged one, a pending one and an expired one)
    // plus a user attribute named like the damaged property.
    ASSERT_TRUE(database.performTransaction([&] {
      auto damaged = property("damaged", now() - c.age, c.active);
      damaged.setTriggerEventName("buy");
      damaged.setTriggeredTimestamp(now() - 200);
      auto stored = ZIVEvent::initWithOrigin("app", true, "kept", now(), 0, ZIVObjectParameters{});
      damaged.setTriggeredEvent(stored);
      // The same valid event goes into all three columns, so only the column this case overwrites
      // is unreadable.
      damaged.setTimedOutEvent(stored);
      damaged.setExpiredEvent(stored);
      auto waits = property("waits", now() - 1);
      waits.setTriggerEventName("buy");
      auto expires = property("expires", now() - 500, true);
      expires.setTriggeredTimestamp(now() - 200);
      for (const auto* p : {&damaged, &waits, &expires}) {
        if (!database.updateConditionalUserProperty(p, nullptr)) return false;
      }
      return database.updateUserAttribute(ZIVUserAttribute::initWithOrigin("app", "damaged", VS("gold"), now()),
                                          nullptr);
    }));
    // Overwrites this case's column directly, bypassing the database's own write checks.
    ASSERT_TRUE(raw.exec(std::string("UPDATE conditional_properties SET ") + c.column +
                         " = x'ffffff' WHERE name = 'damaged'"));
    // Cleared so the log check sees only what this selection logged.
    monitor_->clear();

    foundation::Error error;
    EXPECT_EQ(namesOf(c.select(database, &error)), c.answered);
    // Meeting the damaged row is logged, not returned as an error.
    EXPECT_TRUE(error.domain.empty()) << error.localizedDescription;
    ASSERT_TRUE(logged(kZIVConditionalUserPropertyCannotRead));
    EXPECT_EQ(entry(kZIVConditionalUserPropertyCannotRead)->message, "Conditional user property cannot be read. Deleting it. Name, error");
    // The damaged property is deleted for good, not merely skipped.
    EXPECT_FALSE(database.conditionalUserPropertyWithName("damaged", &error));
    EXPECT_TRUE(error.domain.empty());
    EXPECT_EQ(namesOf(database.conditionalUserPropertiesWithPrefix("", "", nullptr)),
              (std::vector<std::string>{"expires", "waits"}));
    EXPECT_EQ(database.containsUserAttributeWithName("damaged", nullptr), std::optional(!c.active));
  }
}

TEST_F(DatabaseTest, PurchasesAndSubscriptionsAreCountedOnce) {
  auto& database = open();
  ASSERT_TRUE(database.performTransaction([&] {  // one sync for the fixture
    for (int i = 1; i <= 1000; ++i) {
      if (database.insertIfNotDuplicatePurchaseFingerprint("p" + std::to_string(i), nullptr) != true) return false;
    }
    return true;
  }));
  // A repeated fingerprint answers false.
  EXPECT_EQ(database.insertIfNotDuplicatePurchaseFingerprint("p1000", nullptr), false);
  // An empty fingerprint answers false rather than nothing.
  EXPECT_EQ(database.insertIfNotDuplicatePurchaseFingerprint("", nullptr), false);
  EXPECT_EQ(database.insertIfNotDuplicatePurchaseFingerprint("p1001", nullptr), true);
  RawConnection raw(path_);
  EXPECT_EQ(raw.column("SELECT count(*) || ',' || min(rowid) FROM purchase_transactions"),
            (std::vector<std::string>{"1000,2"}));
  // After p1001 the table holds 1000 rows starting at rowid 2, and p1 is gone: the oldest row made
  // room for the newest.
  EXPECT_EQ(raw.column("SELECT count(*) FROM purchase_transactions WHERE fingerprint = 'p1'"),
            (std::vector<std::string>{"0"}));

  ASSERT_TRUE(database.performTransaction([&] {
    for (int i = 1; i <= 1001; ++i) {
      // All 1001 subscription IDs are accepted; nothing is trimmed at insert time.
      if (database.insertIfNotDuplicateSubscriptionID("s" + std::to_string(i), nullptr) != true) return false;
    }
    return true;
  }));
  EXPECT_EQ(database.insertIfNotDuplicateSubscriptionID("s1", nullptr), false);
  EXPECT_EQ(database.deleteSubscriptionsOverLimit(nullptr), 1);
  // The over-limit delete removed one row and s1 now inserts as new, so the oldest ID was the one
  // dropped.
  EXPECT_EQ(database.insertIfNotDuplicateSubscriptionID("s1", nullptr), true);
}

TEST_F(DatabaseTest, ComplexEventsAreParkedWithTheirChildCount) {
  auto& database = open();
  foundation::Error error;
  EXPECT_FALSE(database.mainEventAndChildCountPairWithEventID(42, &error));
  // No parked event answers nothing without setting an error.
  EXPECT_TRUE(error.domain.empty());
  // A nil main event is refused before anything is written.
  EXPECT_FALSE(database.updateComplexEventForAudienceEvaluationWithEventID(42, 3, nullptr, &error));
  EXPECT_EQ(error.localizedDescription, "Received nil main event");

  ASSERT_TRUE(database.updateComplexEventForAudienceEvaluationWithEventID(42, 3, testEvent("main", now(), 5), nullptr));
  auto pair = database.mainEventAndChildCountPairWithEventID(42, nullptr);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first->name(), "main");
  EXPECT_EQ(pair->first->parameters()->at("count")->int64Value(), 5);
  // The child count comes back as stored beside the event.
  EXPECT_EQ(pair->second, 3);

  RawConnection raw(path_);
  // Overwrites the stored event with bytes the database cannot decode.
  ASSERT_TRUE(raw.exec("UPDATE main_event_params SET main_event = x'ff'"));
  EXPECT_FALSE(database.mainEventAndChildCountPairWithEventID(42, &error));
  // An undecodable blob is reported as an error, not as an absent event.
  EXPECT_EQ(error.localizedDescription, "Main event blob is nil in database");
  ASSERT_TRUE(database.deleteComplexEventForAudienceEvaluationWithEventID(42, nullptr));
  // Deleting by event ID leaves the table empty.
  EXPECT_EQ(database.store().rowCountForTableWithName("main_event_params"_id, nullptr), 0);
}

}  // namespace
}  // namespace analytics::testing
