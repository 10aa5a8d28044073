// The facts the database keeps between events (the upload schedule's questions and
// whether a conditional user property is stored) against the queries they stand for, over
// a seeded random run of inserts, rolled-back inserts, bundling, uploads, conditional
// properties and resets, with a second connection writing to the same file in between.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// The six answers as the queries give them, in one comparable text.
std::string queried(ZIVDatabase& database) {
  foundation::Error error;
  auto text = [](auto value) {
    if (!value) return std::string("error");
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>) return std::string(*value ? "yes" : "no");
    else return std::to_string(*value);
  };
  auto optionalTime = [&](std::optional<double> time, const foundation::Error& failure) {
    if (!time) return std::string(failure.domain.empty() ? "none" : "error");
    return std::to_string(*time);
  };
  foundation::Error latestRaw, latestBundle;
  const auto rawTime = database.queryLatestRawEventTime(&latestRaw);
  const auto bundleTime = database.queryLatestBundleTime(&latestBundle);
  return "queue empty " + text(database.isQueuedBundleTableEmpty(&error)) + ", raw empty " +
         text(database.isRawEventsTableEmpty(&error)) + ", latest raw " + optionalTime(rawTime, latestRaw) +
         ", latest bundle " + optionalTime(bundleTime, latestBundle) + ", realtime bundles " +
         text(database.containsRealtimeBundlesWithError(&error)) + ", realtime raw " +
         text(database.containsRealtimeRawEventsWithError(&error));
}

std::string kept(ZIVDatabase& database) {
  const auto facts = database.uploadScheduleFacts();
  auto text = [](std::optional<bool> value) { return std::string(!value ? "error" : *value ? "yes" : "no"); };
  auto optionalTime = [](std::optional<double> time, const foundation::Error& failure) {
    if (!time) return std::string(failure.domain.empty() ? "none" : "error");
    return std::to_string(*time);
  };
  return "queue empty " + text(facts.queueEmpty) + ", raw empty " + text(facts.rawEventsEmpty) + ", latest raw " +
         optionalTime(facts.latestRawEventTime, facts.latestRawEventTimeError) + ", latest bundle " +
         optionalTime(facts.latestBundleTime, facts.latestBundleTimeError) + ", realtime bundles " +
         text(facts.realtimeBundles) + ", realtime raw " + text(facts.realtimeRawEvents);
}

bool storedConditionalProperty(ZIVDatabase& database) {
  auto any = database.store().numberForQuery("SELECT COUNT(*) FROM conditional_properties"_sql, {}, nullptr);
  return any && zivNumberToInt64(*any) > 0;
}

class KeptFactsTest : public DatabaseTest {
 protected:
  // The second connection to the same file.
  std::unique_ptr<ZIVDatabase> openOther() {
    foundation::Error error;
    auto other = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error);
    EXPECT_TRUE(other) << error.localizedDescription;
    return other;
  }
  static bool insertRaw(ZIVDatabase& database, double timestamp, bool realtime) {
    foundation::Error error;
    return database.insertRawEvent(testEvent("e", timestamp), 7, realtime, &error);
  }
  bool insertBundle(ZIVDatabase& database, double endSeconds, bool realtime) {
    auto bundle = metadataBundle();
    NanoSetInt64(bundle.get(), bundle_slot::kEndTime, static_cast<int64_t>(endSeconds * 1000));
    foundation::Error error;
    return database.insertBundle(*bundle, realtime, &error);
  }
  static std::vector<int64_t> queueRowIDs(ZIVDatabase& database) {
    std::vector<int64_t> ids;
    auto rows = database.store().recordsForQuery("SELECT rowid FROM queue"_sql, {}, nullptr);
    for (const auto& row : rows.value_or(std::vector<ZIVRecord>{})) ids.push_back(*zivInt64At(row, "rowid"));
    return ids;
  }
  static void storeConditionalProperty(ZIVDatabase& database, const std::string& name) {
    ASSERT_TRUE(database.store().upsertRecord({{"name"_id, name},
                                               {"origin"_id, std::string("app")},
                                               {"value"_id, std::string("v")},
                                               {"creation_timestamp"_id, 1.0},
                                               {"active"_id, int64_t{0}},
                                               {"trigger_timeout"_id, 60.0},
                                               {"triggered_timestamp"_id, 0.0},
                                               {"time_to_live"_id, 60.0}},
                                              "conditional_properties"_id, nullptr));
  }
};

TEST_F(KeptFactsTest, KeptFactsAnswerAsTheQueriesOverARandomRunWithASecondConnectionWriting) {
  auto& database = open();
  auto other = openOther();
  std::mt19937_64 rng(43);
  auto pick = [&](uint64_t bound) { return static_cast<int>(rng() % bound); };
  double time = now();
  for (int step = 0; step < 600; ++step) {
    time += 1 + pick(100);
    const int kind = pick(100);
    std::string what;
    if (kind < 35) {
      what = "insert";
      ASSERT_TRUE(database.performTransaction([&] { return insertRaw(database, time - pick(500), pick(10) == 0); }));
    } else if (kind < 40) {
      what = "rolled-back insert";
      EXPECT_FALSE(database.performTransaction([&] {
        EXPECT_TRUE(insertRaw(database, time + 1000, true));
        return false;
      }));
    } else if (kind < 48) {
      what = "bundling";
      ASSERT_TRUE(database.performTransaction([&] {
        auto last = database.store().numberForQuery("SELECT MAX(rowid) FROM raw_events"_sql, {}, nullptr);
        foundation::Error error;
        if (last && !database.deleteRawEventsWithMaxRowID(zivNumberToInt64(*last) - pick(3), &error)) return false;
        return insertBundle(database, time - pick(50), pick(8) == 0);
      }));
    } else if (kind < 53) {
      what = "upload";
      foundation::Error error;
      auto ids = queueRowIDs(database);
      if (!ids.empty()) ids.resize(1 + static_cast<size_t>(pick(ids.size())));
      ASSERT_TRUE(ids.empty() || database.deleteBundlesWithRowIDs(ids, &error)) << error.localizedDescription;
    } else if (kind < 70) {
      what = "the other connection's insert";
      ASSERT_TRUE(insertRaw(*other, time + pick(100), pick(6) == 0));
    } else if (kind < 75) {
      what = "the other connection's bundle";
      ASSERT_TRUE(insertBundle(*other, time + pick(100), pick(4) == 0));
    } else if (kind < 80) {
      what = "the other connection's deletions";
      ASSERT_TRUE(other->store().executeSQL("DELETE FROM raw_events WHERE rowid % 3 = 0"_sql, nullptr));
      ASSERT_TRUE(other->store().executeSQL("DELETE FROM queue WHERE is_realtime = 1"_sql, nullptr));
    } else if (kind < 86) {
      what = "a conditional property";
      storeConditionalProperty(pick(2) ? database : *other, "p" + std::to_string(pick(3)));
    } else if (kind < 93) {
      what = "a conditional property removed";
      foundation::Error error;
      const std::string name = "p" + std::to_string(pick(3));
      if (pick(2)) {
        ASSERT_TRUE(database.deleteConditionalUserPropertyWithName(name, &error));
      } else {
        ASSERT_TRUE(other->deleteConditionalUserPropertyWithName(name, &error));
      }
    } else if (kind < 96) {
      what = "reset";
      other.reset();
      foundation::Error error;
      ASSERT_TRUE(database.reset(&error)) << error.localizedDescription;
      other = openOther();
    } else {
      what = "nothing";
    }
    ASSERT_EQ(kept(database), queried(database)) << "after step " << step << ": " << what;
    foundation::Error error;
    ASSERT_EQ(database.hasConditionalUserProperties(&error), storedConditionalProperty(database))
        << "after step " << step << ": " << what;
  }
}

TEST_F(KeptFactsTest, InsideATransactionTheUncommittedRowsAnswer) {
  auto& database = open();
  EXPECT_EQ(kept(database), queried(database));  // kept from here
  ASSERT_TRUE(database.performTransaction([&] {
    EXPECT_TRUE(insertRaw(database, now(), true));
    EXPECT_EQ(kept(database), queried(database));
    EXPECT_EQ(database.uploadScheduleFacts().realtimeRawEvents, true);
    return false;
  }) == false);
  EXPECT_EQ(kept(database), queried(database));
  EXPECT_EQ(database.uploadScheduleFacts().rawEventsEmpty, true);
}

}  // namespace
}  // namespace analytics::testing
