// The facts the database keeps between events (the upload schedule's questions and
// whether a conditional user property is stored) against the queries they stand for, over
// a seeded random run of inserts, rolled-back inserts, bundling, uploads, conditional
// properties and resets, with a second connection writing to the same file in between.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analytics/store/ZIVDatabaseRows.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// The six answers as the queries give them, in one comparable text.
std::string queried(ZIVDatabase& database) {
  // queried answers the six questions with direct queries on every call. It shares one error
  // across the yes/no questions, but each latest time gets its own error so that "none" and
  // "error" can be told apart.
  foundation::Error error;
  // A missing optional prints "error". A bool prints yes/no and any other value prints through
  // std::to_string, so queried and kept produce identical text for equal answers.
  auto text = [](auto value) {
    if (!value) return std::string("error");
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>) return std::string(*value ? "yes" : "no");
    else return std::to_string(*value);
  };
  // An absent time with an empty error domain means there is no row ("none"). An absent time with
  // a set domain means the query failed ("error"). kept uses the same rule, so the two strings
  // compare equal only when both agree on which case applies.
  auto optionalTime = [&](std::optional<double> time, const foundation::Error& failure) {
    if (!time) return std::string(failure.domain.empty() ? "none" : "error");
    return std::to_string(*time);
  };
  foundation::Error latestRaw, latestBundle;
  const auto rawTime = database.queryLatestRawEventTime(&latestRaw);
  const auto bundleTime = database.queryLatestBundleTime(&latestBundle);
  // The field order here must match kept() exactly, because the tests compare the two as whole
  // strings. A failed assertion then prints both lines, showing which answer differs.
  return "queue empty " + text(database.isQueuedBundleTableEmpty(&error)) + ", raw empty " +
         text(database.isRawEventsTableEmpty(&error)) + ", latest raw " + optionalTime(rawTime, latestRaw) +
         ", latest bundle " + optionalTime(bundleTime, latestBundle) + ", realtime bundles " +
         text(database.containsRealtimeBundlesWithError(&error)) + ", realtime raw " +
         text(database.containsRealtimeRawEventsWithError(&error));
}

// kept formats the answers uploadScheduleFacts() holds between events, with the same labels and
// order as queried. Any stale fact shows up as a string mismatch.
std::string kept(ZIVDatabase& database) {
  const auto facts = database.uploadScheduleFacts();
  // The nested conditional maps an absent optional to "error", true to "yes" and false to "no".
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

// This is the ground truth for hasConditionalUserProperties, read as a row count. A failed query
// counts as no property stored.
bool storedConditionalProperty(ZIVDatabase& database) {
  auto any = database.store().numberForQuery("SELECT COUNT(*) FROM conditional_properties"_sql, {}, nullptr);
  return any && zivNumberToInt64(*any) > 0;
}

class KeptFactsTest : public DatabaseTest {
 protected:
  // The second connection to the same file.
  std::unique_ptr<ZIVDatabase> openOther() {
    // This opens a second ZIVDatabase with the same name and persisted_, so it is a separate
    // connection to the same file. Its writes reach this connection only through commits.
    foundation::Error error;
    auto other = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error);
    EXPECT_TRUE(other) << error.localizedDescription;
    return other;
  }
  // Resets the database, the other connection closed meanwhile and opened again after.
  void resetWithOther(ZIVDatabase& database, std::unique_ptr<ZIVDatabase>& other) {
    // The other connection is closed before the reset and reopened only after it. The reset
    // therefore runs with this connection alone on the file, and the reopened connection sees the
    // reset file.
    other.reset();
    foundation::Error error;
    // An ASSERT inside a void helper returns only from the helper. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too.
    ASSERT_TRUE(database.reset(&error)) << error.localizedDescription;
    other = openOther();
  }
  static bool insertRaw(ZIVDatabase& database, double timestamp, bool realtime) {
    foundation::Error error;
    return database.insertRawEvent(testEvent("e", timestamp), 7, realtime, &error);
  }
  bool insertBundle(ZIVDatabase& database, double endSeconds, bool realtime) {
    auto bundle = metadataBundle();
    // The end time is stored in milliseconds, truncated to an integer. For example, endSeconds
    // 1767.25 gives 1767250.
    NanoSetInt64(bundle.get(), bundle_slot::kEndTime, static_cast<int64_t>(endSeconds * 1000));
    foundation::Error error;
    return database.insertBundle(*bundle, realtime, &error);
  }
  static std::vector<int64_t> queueRowIDs(ZIVDatabase& database) {
    std::vector<int64_t> ids;
    auto rows = database.store().recordsForQuery("SELECT rowid FROM queue"_sql, {}, nullptr);
    // A failed query yields an empty list through value_or. Each row's rowid is dereferenced
    // without a check.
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

// Both the random actions and the comparison after each one happen inside the loop. A failure
// names the step and the action, and the fixed seed reproduces the run.
TEST_F(KeptFactsTest, KeptFactsAnswerAsTheQueriesOverARandomRunWithASecondConnectionWriting) {
  auto& database = open();
  auto other = openOther();
  std::mt19937_64 rng(43);
  // pick returns a value in [0, bound) by modulo. For example, pick(10) == 0 holds about one time
  // in ten.
  auto pick = [&](uint64_t bound) { return static_cast<int>(rng() % bound); };
  double time = now();
  for (int step = 0; step < 600; ++step) {
    // The clock moves forward 1 to 100 seconds per step, so new times usually exceed the earlier
    // ones.
    time += 1 + pick(100);
    // kind falls in 0..99, and the cumulative bounds give these shares: 35 inserts, 5 rolled-back
    // inserts, 8 bundlings, 5 uploads, 17 inserts and 5 bundles by the other connection, 5
    // deletions by the other connection, 6 conditional properties stored, 7 removed, 3 resets and
    // 4 no-ops.
    const int kind = pick(100);
    std::string what;
    if (kind < 35) {
      what = "insert";
      // The timestamp can be up to 499 seconds before the current time, so raw events arrive out
      // of order. About one in ten is realtime.
      ASSERT_TRUE(database.performTransaction([&] { return insertRaw(database, time - pick(500), pick(10) == 0); }));
    } else if (kind < 40) {
      what = "rolled-back insert";
      // The callback returns false, so the transaction rolls back. Its row is realtime and 1000
      // seconds ahead, so kept facts that survived the rollback would show both the realtime flag
      // and that latest time.
      EXPECT_FALSE(database.performTransaction([&] {
        EXPECT_TRUE(insertRaw(database, time + 1000, true));
        return false;
      }));
    } else if (kind < 48) {
      what = "bundling";
      ASSERT_TRUE(database.performTransaction([&] {
        // This reads MAX(rowid) inside the same transaction and deletes up to that value minus 0
        // to 2, which can leave the newest one or two raw rows. If no maximum comes back, nothing
        // is deleted and only the bundle goes in.
        auto last = database.store().numberForQuery("SELECT MAX(rowid) FROM raw_events"_sql, {}, nullptr);
        foundation::Error error;
        // A failed delete returns false. That rolls back the whole step, which the surrounding
        // ASSERT_TRUE then reports.
        if (last && !database.deleteRawEventsWithMaxRowID(zivNumberToInt64(*last) - pick(3), &error)) return false;
        return insertBundle(database, time - pick(50), pick(8) == 0);
      }));
    } else if (kind < 53) {
      what = "upload";
      foundation::Error error;
      auto ids = queueRowIDs(database);
      // This keeps a prefix of 1 to n queue rowids. For example, with 5 ids and pick giving 2, the
      // first 3 are deleted as uploaded.
      if (!ids.empty()) ids.resize(1 + static_cast<size_t>(pick(ids.size())));
      ASSERT_TRUE(ids.empty() || database.deleteBundlesWithRowIDs(ids, &error)) << error.localizedDescription;
    } else if (kind < 70) {
      what = "the other connection's insert";
      // These writes happen outside any transaction of this connection, with times up to 99
      // seconds ahead. This connection must learn of them only from the other connection's
      // commits.
      ASSERT_TRUE(insertRaw(*other, time + pick(100), pick(6) == 0));
    } else if (kind < 75) {
      what = "the other connection's bundle";
      ASSERT_TRUE(insertBundle(*other, time + pick(100), pick(4) == 0));
    } else if (kind < 80) {
      what = "the other connection's deletions";
      // These raw SQL deletions can empty either table or remove every realtime bundle behind this
      // connection's back, without passing through its insert or delete methods.
      ASSERT_TRUE(other->store().executeSQL("DELETE FROM raw_events WHERE rowid % 3 = 0"_sql, nullptr));
      ASSERT_TRUE(other->store().executeSQL("DELETE FROM queue WHERE is_realtime = 1"_sql, nullptr));
    } else if (kind < 86) {
      what = "a conditional property";
      // Either connection writes the property. Names come only from p0 to p2, so upserts often
      // replace an existing row instead of adding one.
      storeConditionalProperty(pick(2) ? database : *other, "p" + std::to_string(pick(3)));
    } else if (kind < 93) {
      what = "a conditional property removed";
      foundation::Error error;
      const std::string name = "p" + std::to_string(pick(3));
      if (pick(2)) {
        // The chosen name may have no row. The deletion must still succeed.
        ASSERT_TRUE(database.deleteConditionalUserPropertyWithName(name, &error));
      } else {
        ASSERT_TRUE(other->deleteConditionalUserPropertyWithName(name, &error));
      }
    } else if (kind < 96) {
      what = "reset";
      ASSERT_NO_FATAL_FAILURE(resetWithOther(database, other));
    } else {
      what = "nothing";
    }
    ASSERT_EQ(kept(database), queried(database)) << "after step " << step << ": " << what;
    foundation::Error error;
    // The conditional-property fact is checked separately from the six upload answers, against the
    // row count after the same step.
    ASSERT_EQ(database.hasConditionalUserProperties(&error), storedConditionalProperty(database))
        << "after step " << step << ": " << what;
  }
}

// The user properties every event's metadata reads, kept between reads, against the rows
// as stored, over a seeded run of writes and removals through this connection (alone, and
// inside transactions that commit or roll back, compared inside them too), the other
// connection's writes, table-wide changes and resets.
TEST_F(KeptFactsTest, KeptUserPropertiesAnswerAsTheRowsOverARandomRunWithASecondConnectionWriting) {
  auto& database = open();
  auto other = openOther();
  // listed prints each attribute as origin/name=value@timestamp, in the order given. An absent
  // list prints "error".
  auto listed = [](const std::optional<std::vector<std::shared_ptr<ZIVUserAttribute>>>& attributes) {
    if (!attributes) return std::string("error");
    std::string text;
    for (const auto& attribute : *attributes) {
      text += attribute->origin() + "/" + attribute->name() + "=" + attribute->value()->description() + "@" +
              std::to_string(attribute->lastSetTimestamp()) + "; ";
    }
    return text;
  };
  // The rows are read directly in rowid order, so the kept list must come back in insertion order
  // as well. A value that won't decode prints "?", and a missing timestamp prints -1.
  auto stored = [&] {
    auto rows = database.store().recordsForQuery(
        "SELECT origin, name, value, set_timestamp FROM user_attributes ORDER BY rowid"_sql, {}, nullptr);
    if (!rows) return std::string("error");
    std::string text;
    for (const auto& row : *rows) {
      auto value = zivValueFromStored(row, "value");
      text += *zivTextAt(row, "origin") + "/" + *zivTextAt(row, "name") + "=" + (value ? value->description() : "?") +
              "@" + std::to_string(zivNumberAsDouble(row, "set_timestamp").value_or(-1)) + "; ";
    }
    return text;
  };
  auto kept = [&] { return listed(database.userAttributesIncludingInternal(true, nullptr)); };
  std::mt19937_64 rng(4343);
  auto pick = [&](uint64_t bound) { return static_cast<int>(rng() % bound); };
  // Names come from p0 to p3, and both the value and the timestamp (now() + value) derive from the
  // step. A repeated name therefore replaces a row with newer contents.
  auto set = [&](ZIVDatabase& on, int value) {
    auto attribute = ZIVUserAttribute::initWithOrigin("app", "p" + std::to_string(pick(4)),
                                                      ZIVValue::initWithInt64(value), now() + value);
    foundation::Error error;
    EXPECT_TRUE(on.updateUserAttribute(attribute, &error)) << error.localizedDescription;
  };
  // The name drawn may not exist. Deleting it must still report success.
  auto remove = [&](ZIVDatabase& on) {
    EXPECT_TRUE(on.deleteUserAttributeWithName("p" + std::to_string(pick(4)), nullptr));
  };
  for (int step = 0; step < 400; ++step) {
    const int kind = pick(100);
    std::string what;
    if (kind < 25) {
      what = "set";
      set(database, step);
    } else if (kind < 35) {
      what = "removed";
      remove(database);
    } else if (kind < 55) {
      // Half of these transactions commit, because the callback returns keep. The comparisons
      // inside check that uncommitted writes read back as the rows currently do.
      const bool keep = pick(2) == 0;
      what = keep ? "a committed transaction" : "a rolled-back transaction";
      const bool committed = database.performTransaction([&] {
        EXPECT_EQ(kept(), stored()) << "inside, before its writes, step " << step;
        set(database, step);
        EXPECT_EQ(kept(), stored()) << "inside, after a write, step " << step;
        if (pick(2)) remove(database);
        EXPECT_EQ(kept(), stored()) << "inside, at its end, step " << step;
        return keep;
      });
      // performTransaction reports the callback's choice, so a rolled-back transaction must return
      // false.
      EXPECT_EQ(committed, keep);
    } else if (kind < 75) {
      what = "the other connection's write";
      set(*other, step);
    } else if (kind < 82) {
      what = "the other connection's removal";
      remove(*other);
    } else if (kind < 88) {
      what = "a table-wide change";
      // A table-wide UPDATE issued as raw SQL changes every timestamp without using the attribute
      // methods. The kept list must still notice it.
      ASSERT_TRUE(database.store().executeSQL("UPDATE user_attributes SET set_timestamp = set_timestamp + 1"_sql,
                                              nullptr));
    } else if (kind < 91) {
      what = "reset";
      ASSERT_NO_FATAL_FAILURE(resetWithOther(database, other));
    } else {
      what = "nothing";
    }
    ASSERT_EQ(kept(), stored()) << "after step " << step << ": " << what;
    // Asking a second time checks that the answer kept from the first read matches the rows too,
    // not only the first read itself.
    ASSERT_EQ(kept(), stored()) << "asked again after step " << step << ": " << what;
  }
}

TEST_F(KeptFactsTest, KeptDayCountersAnswerAsTheRowOverARandomRunWithASecondConnectionWriting) {
  auto& database = open();
  auto other = openOther();
  // An absent result prints "none". Otherwise this prints the day followed by the conversions,
  // all-events, public, error and realtime counts.
  auto text = [](const std::optional<ZIVDailyCounts>& counts) {
    if (!counts) return std::string("none");
    return std::to_string(counts->day()) + ": " + std::to_string(counts->conversionsCount()) + " " +
           std::to_string(counts->allEventsCount()) + " " + std::to_string(counts->publicEventsCount()) + " " +
           std::to_string(counts->errorEventsCount()) + " " + std::to_string(counts->realtimeCount());
  };
  auto stored = [&] {
    auto rows = database.store().recordsForQuery(
        "SELECT day, daily_conversions_count AS c, daily_events_count AS a, daily_public_events_count AS p, "
        "daily_error_events_count AS e, daily_real_time_conversion_events_count AS r FROM app_metadata WHERE rowid = 1"_sql,
        {}, nullptr);
    if (!rows || rows->empty()) return std::string("none");
    const auto& row = rows->front();
    auto day = zivNumberAsInt64(row, "day");
    // A NULL day reads as currentDay(), and missing counters read as 0. This is how the kept
    // answer must treat a row whose day another connection cleared.
    return text(ZIVDailyCounts::initWithDay(day ? static_cast<int32_t>(*day) : database.currentDay(),
                                            zivInt32At(row, "c", 0), zivInt32At(row, "a", 0), zivInt32At(row, "p", 0),
                                            zivInt32At(row, "e", 0), zivInt32At(row, "r", 0)));
  };
  auto kept = [&] { return text(database.dailyCounts(nullptr)); };
  std::mt19937_64 rng(4344);
  auto pick = [&](uint64_t bound) { return static_cast<int>(rng() % bound); };
  auto count = [&](ZIVDatabase& on, int step) {
    // count reads the current counts, or an all-zero row for today, and writes the next ones. One
    // time in three the day advances by one; all-events gains 1, conversions and public gain 0 or
    // 1, errors become step % 7, and realtime stays the same. For example, at step 10 with counts
    // d:2 5 3 0 1, the result might be d:3 6 3 3 1.
    auto counts = on.dailyCounts(nullptr).value_or(ZIVDailyCounts::initWithDay(on.currentDay(), 0, 0, 0, 0, 0));
    auto next = ZIVDailyCounts::initWithDay(pick(3) == 0 ? counts.day() + 1 : counts.day(),
                                            counts.conversionsCount() + pick(2), counts.allEventsCount() + 1,
                                            counts.publicEventsCount() + pick(2), step % 7, counts.realtimeCount());
    EXPECT_TRUE(on.updateDailyCounts(next, nullptr)) << "step " << step;
  };
  for (int step = 0; step < 400; ++step) {
    const int kind = pick(100);
    std::string what;
    if (kind < 15) {
      what = "counted outside a transaction";
      count(database, step);
    } else if (kind < 45) {
      // Two in three of these transactions commit.
      const bool keep = pick(3) != 0;
      what = keep ? "counted in a committed transaction" : "counted in a rolled-back transaction";
      const bool committed = database.performTransaction([&] {
        EXPECT_EQ(kept(), stored()) << "inside, before its writes, step " << step;
        count(database, step);
        EXPECT_EQ(kept(), stored()) << "inside, after a write, step " << step;
        if (pick(2)) count(database, step);
        // One time in four, a nested transaction adds one count and then returns false, so only
        // that inner write rolls back. The outer transaction's own counts must still read as the
        // row.
        if (pick(4) == 0) {
          (void)database.store().performTransactionWithError(nullptr, [&] {
            count(database, step);
            return false;
          });
          EXPECT_EQ(kept(), stored()) << "inside, after a rolled-back savepoint, step " << step;
        }
        return keep;
      });
      EXPECT_EQ(committed, keep);
    } else if (kind < 65) {
      what = "the other connection counted";
      count(*other, step);
    } else if (kind < 70) {
      what = "the bundle metadata of the same row written";
      // This writes the bundle columns of the same app_metadata row. The day counters kept for
      // that row must stay equal to what is stored.
      EXPECT_TRUE(database.updateAppMetadata(*ZIVAppMetadata::initWithLastBundleIndex(step, 1.0, 2.0), nullptr));
    } else if (kind < 75) {
      what = "a counter written by a named statement of this connection";
      // This sets daily_events_count on the row whose rowid is "1" through the store's named
      // update path.
      EXPECT_TRUE(database.updateDataType({{"daily_events_count"_id, int64_t{step}}}, "app_metadata"_id, "rowid"_id,
                                          std::string("1"), nullptr));
    } else if (kind < 78) {
      what = "a statement the store cannot name";
      // Raw SQL adds 5 to the counter outside the store's named statements, so the kept counts
      // must not rely on seeing the write go by.
      ASSERT_TRUE(database.store().executeSQL("UPDATE app_metadata SET daily_events_count = daily_events_count + 5"_sql,
                                              nullptr));
    } else if (kind < 82) {
      what = "the other connection cleared the day";
      // The other connection sets day to NULL. stored() then reads the day as currentDay().
      ASSERT_TRUE(other->store().executeSQL("UPDATE app_metadata SET day = NULL"_sql, nullptr));
    } else if (kind < 85) {
      what = "reset";
      ASSERT_NO_FATAL_FAILURE(resetWithOther(database, other));
    } else {
      what = "nothing";
    }
    ASSERT_EQ(kept(), stored()) << "after step " << step << ": " << what;
    ASSERT_EQ(kept(), stored()) << "asked again after step " << step << ": " << what;
  }
}

// Passes as the engine opens them, one per event: the other connection commits before
// the pass, or inside it before the event's transaction; the transaction's own look at the
// data version catches the latter, so after it the kept answers are the queries'.
TEST_F(KeptFactsTest, WithinAPassEachTransactionCatchesTheOtherConnectionsCommits) {
  auto& database = open();
  auto other = openOther();
  // KeptFactsPass takes a shared_ptr, but the fixture owns the database. The empty deleter keeps
  // the pass from ever deleting it.
  std::shared_ptr<ZIVDatabase> shared(&database, [](ZIVDatabase*) {});
  std::mt19937_64 rng(434);
  auto pick = [&](uint64_t bound) { return static_cast<int>(rng() % bound); };
  double time = now();
  // Each call commits one write through the other connection, chosen at random among four: a raw
  // event, a bundle, a conditional property or a user attribute.
  auto otherWrites = [&] {
    switch (pick(4)) {
      case 0: ASSERT_TRUE(insertRaw(*other, time + pick(100), pick(5) == 0)); break;
      case 1: ASSERT_TRUE(insertBundle(*other, time + pick(100), pick(4) == 0)); break;
      case 2: storeConditionalProperty(*other, "p" + std::to_string(pick(3))); break;
      default: {
        auto attribute = ZIVUserAttribute::initWithOrigin("app", "u" + std::to_string(pick(3)),
                                                          ZIVValue::initWithInt64(pick(9)), time);
        ASSERT_TRUE(other->updateUserAttribute(attribute, nullptr));
      }
    }
  };
  auto attributes = [](ZIVDatabase& on) {
    std::string text;
    for (const auto& attribute : on.userAttributesIncludingInternal(true, nullptr).value_or(
             std::vector<std::shared_ptr<ZIVUserAttribute>>{})) {
      text += attribute->name() + "=" + attribute->value()->description() + "; ";
    }
    return text;
  };
  auto reader = openOther();  // outside any pass: it looks at the data version at every read
  for (int event = 0; event < 200; ++event) {
    time += 1 + pick(50);
    // In one of three events, the other connection commits before the pass opens.
    if (pick(3) == 0) otherWrites();
    // One pass exists per event. It is destroyed at the end of each loop iteration, before the
    // next event.
    ZIVDatabase::KeptFactsPass pass(shared);
    foundation::Error error;
    // The first answer inside the pass must already include anything the other connection
    // committed before the pass began.
    ASSERT_EQ(database.hasConditionalUserProperties(&error), storedConditionalProperty(database))
        << "event " << event << ", first answer of the pass";
    // Half the time, the other connection commits inside the pass, after the first answer but
    // before the event's transaction.
    if (pick(2) == 0) otherWrites();
    // Some transactions read no kept rows: their own look at the data version must do.
    std::optional<std::string> attributesInside;
    // Only half of the transactions read attributes. The others read no kept rows, so the
    // transaction's own check of the data version must catch those commits.
    const bool readInside = pick(2) == 0;
    ASSERT_TRUE(database.performTransaction([&] {
      if (readInside) attributesInside = attributes(database);
      return insertRaw(database, time, pick(10) == 0);
    }));
    if (attributesInside) {
      // The attributes read inside the transaction must match a fresh read from a connection
      // outside any pass.
      EXPECT_EQ(*attributesInside, attributes(*reader)) << "event " << event << ", inside its transaction";
    }
    ASSERT_EQ(kept(database), queried(database)) << "event " << event << ", after its transaction";
    ASSERT_EQ(database.hasConditionalUserProperties(&error), storedConditionalProperty(database))
        << "event " << event << ", after its transaction";
  }
}

TEST_F(KeptFactsTest, InsideATransactionTheUncommittedRowsAnswer) {
  auto& database = open();
  EXPECT_EQ(kept(database), queried(database));  // kept from here
  // The callback returns false, so performTransaction returns false and the inserted row is rolled
  // back.
  ASSERT_TRUE(database.performTransaction([&] {
    EXPECT_TRUE(insertRaw(database, now(), true));
    EXPECT_EQ(kept(database), queried(database));
    // The realtime raw row exists only uncommitted inside this transaction, and the fact must
    // already report it.
    EXPECT_EQ(database.uploadScheduleFacts().realtimeRawEvents, true);
    return false;
  }) == false);
  EXPECT_EQ(kept(database), queried(database));
  // After the rollback, the fresh database has no raw events again, and the fact must say so.
  EXPECT_EQ(database.uploadScheduleFacts().rawEventsEmpty, true);
}

}  // namespace
}  // namespace analytics::testing
