/*
 * Tests the database's event-aggregate and user-property storage through the DatabaseTest fixture.
 * Each test opens the database, sometimes seeds or inspects the same file through a RawConnection
 * on `path_`, and then checks what the database methods read back, count, refuse or delete. Two
 * local helpers build user attributes and list their names in order. Errors come back through an
 * optional `foundation::Error` pointer, which tests pass as nullptr when only the return value
 * matters.
 */
#include <gtest/gtest.h>

#include "analytics/names/ZIVNameTables.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// Builds an attribute with origin "app" and set time 1 unless told otherwise. A null result fails
// the current test, with the attribute's name in the message, but is still returned.
std::shared_ptr<ZIVUserAttribute> attribute(const std::string& name, ZIVValuePtr value, double setAt = 1,
                                            const std::string& origin = "app") {
  auto made = ZIVUserAttribute::initWithOrigin(origin, name, std::move(value), setAt);
  EXPECT_TRUE(made) << name;
  return made;
}

// Keeps the input order, so comparing against a literal vector also checks the order in which the
// database returned the rows.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<ZIVUserAttribute>>& attributes) {
  std::vector<std::string> names;
  for (const auto& attribute : attributes) names.push_back(attribute->name());
  return names;
}

TEST_F(DatabaseTest, EventAggregatesRoundTripAndOldRowsReadWithDefaults) {
  auto& database = open();
  RawConnection raw(path_);
  // A row written before the add-on columns existed.
  ASSERT_TRUE(raw.exec("INSERT INTO events (name, lifetime_count, current_bundle_count, last_fire_timestamp) "
                       "VALUES ('_s', 7, 2, 5.5)"));
  // The columns that the raw INSERT left out come back as defaults: sampling rate 1, and zero,
  // false or absent for everything else.
  auto old = database.eventAggregatesWithName("_s", nullptr);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->lifetimeCount(), 7);
  EXPECT_EQ(old->currentBundleCount(), 2);
  EXPECT_EQ(old->currentSessionCount(), 0);
  EXPECT_EQ(old->lastFireTimestamp(), 5.5);
  EXPECT_EQ(old->lastSamplingRate(), 1);
  EXPECT_FALSE(old->lastExemptFromSampling());
  EXPECT_EQ(old->lastBundledTimestamp(), 0.0);
  EXPECT_EQ(old->lastBundledDay(), 0);
  EXPECT_FALSE(old->lastSampledComplexEventID());

  // The 3 comes back as the lifetime count and the 2 as the session count, as the reads below
  // show.
  auto purchase = *ZIVEventAggregates::initWithName("purchase", 3, 1, 2, 9.0);
  // 2^40 does not fit in 32 bits, so the round trip shows that the ID column keeps a full 64-bit
  // value.
  purchase.setLastSampledComplexEventID(int64_t{1} << 40);
  purchase.setLastSamplingRate(10);
  purchase.setLastExemptFromSampling(true);
  purchase.setLastBundledDay(20454);
  purchase.setLastBundledTimestamp(8.25);
  ASSERT_TRUE(database.updateEventAggregates(purchase, nullptr));
  auto back = database.eventAggregatesWithName("purchase", nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->lastSampledComplexEventID(), int64_t{1} << 40);
  EXPECT_EQ(back->lastSamplingRate(), 10);
  EXPECT_TRUE(back->lastExemptFromSampling());
  EXPECT_EQ(back->lastBundledDay(), 20454);
  EXPECT_EQ(back->lastBundledTimestamp(), 8.25);
  EXPECT_EQ(back->currentSessionCount(), 2);

  EXPECT_EQ(database.publicEventCount(nullptr), 1);  // "purchase", not "_s"
  // The full list holds both rows, including "_s", which the public count skips.
  EXPECT_EQ(database.allEventAggregates(nullptr)->size(), 2u);
  // Clearing session counts zeroes only that column; the lifetime count of 3 survives.
  ASSERT_TRUE(database.clearCurrentSessionCounts(nullptr));
  EXPECT_EQ(database.eventAggregatesWithName("purchase", nullptr)->currentSessionCount(), 0);
  EXPECT_EQ(database.eventAggregatesWithName("purchase", nullptr)->lifetimeCount(), 3);

  // An unknown name gives no result but leaves the error's domain empty, so a missing row reads
  // differently from a failed query.
  foundation::Error error;
  EXPECT_FALSE(database.eventAggregatesWithName("unknown", &error));
  EXPECT_TRUE(error.domain.empty());
}

// With 1000 names already in the table, a new name is refused with "Table is full", but an
// existing name is still updated in place. The cap therefore counts distinct names, not writes.
TEST_F(DatabaseTest, TheEventsTableHoldsAThousandNames) {
  auto& database = open();
  RawConnection raw(path_);
  // The recursive CTE yields 1..1000, which become the names e1 to e1000.
  ASSERT_TRUE(raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                       "INSERT INTO events (name, lifetime_count, current_bundle_count, last_fire_timestamp) "
                       "SELECT 'e' || i, 1, 1, 1.0 FROM n"));
  foundation::Error error;
  EXPECT_FALSE(database.updateEventAggregates(*ZIVEventAggregates::initWithName("new", 1, 1, 1, 1), &error));
  EXPECT_EQ(error.localizedDescription, "Failed to insert data type. Table is full");
  EXPECT_TRUE(database.updateEventAggregates(*ZIVEventAggregates::initWithName("e5", 9, 1, 1, 1), nullptr));
  EXPECT_EQ(database.eventAggregatesWithName("e5", nullptr)->lifetimeCount(), 9);
}

// The midnight offset of 3600 seconds is set before open(), so the opened database counts days
// from one hour past UTC midnight.
TEST_F(DatabaseTest, TheDayNumberStartsAtTheInstallationsMidnight) {
  persisted_->setMidnightOffset(3600);
  auto& database = open();
  // 2026-01-02 00:30 UTC: with midnight at 01:00 it is still 2026-01-01 (day 20454).
  clock_->setNow(foundation::Date::fromTimeIntervalSince1970(1767312000.0 + 1800));
  EXPECT_EQ(database.currentDay(), 20454);
  EXPECT_EQ(database.dailyCounts(nullptr)->day(), 20454);
  // 1800 more seconds reach that offset midnight, so the day number goes up by one to 20455.
  clock_->advance(1800);
  EXPECT_EQ(database.dailyCounts(nullptr)->day(), 20455);
}

TEST_F(DatabaseTest, UserPropertyWritesAreCheckedBeforeAnythingIsStored) {
  auto& database = open();
  // (An empty string value never gets this far: the record itself refuses it.)
  ZIVValue::Items items = {{{"item_id", VS("a")}}};
  // Each case pairs an attribute with its expected error: code 3 for a null attribute or an empty
  // origin, and code 1 for an array value.
  struct Case {
    std::shared_ptr<ZIVUserAttribute> attribute;
    int64_t code;
    std::string description;
  } cases[] = {
      {nullptr, 3, "Received empty user property for getting dictionary representation"},
      {attribute("p", VI(1), 1, ""), 3, "Received user property with empty origin for getting dictionary representation"},
      {attribute("p", ZIVValue::initWithArray(items)), 1, "Received user property value that cannot be stored"},
  };
  for (const auto& c : cases) {
    foundation::Error error;
    EXPECT_FALSE(database.updateUserAttribute(c.attribute, &error)) << c.description;
    EXPECT_EQ(error.code, c.code) << c.description;
    EXPECT_EQ(error.localizedDescription, c.description);
  }
  // None of the refused writes left a row behind.
  EXPECT_EQ(database.store().rowCountForTableWithName("user_attributes"_id, nullptr), 0);

  ASSERT_TRUE(database.updateUserAttribute(attribute("zero", VI(0)), nullptr));
  ASSERT_TRUE(database.updateUserAttribute(attribute("ratio", VD(0.5), 2, "auto"), nullptr));
  ASSERT_TRUE(database.updateUserAttribute(attribute("label", VS("x"), 3, "auto"), nullptr));
  RawConnection raw(path_);
  // SQLite's typeof shows that 0 is stored as integer and 0.5 as real, not as text.
  EXPECT_EQ(raw.column("SELECT typeof(value) || ':' || value FROM user_attributes ORDER BY rowid"),
            (std::vector<std::string>{"integer:0", "real:0.5", "text:x"}));
  auto zero = database.userAttributeWithName("zero", nullptr);
  ASSERT_TRUE(zero);
  // Reading back restores the int64 kind and the default origin "app".
  EXPECT_TRUE(zero->value()->isInt64());
  EXPECT_EQ(zero->origin(), "app");
  EXPECT_TRUE(database.userAttributeWithName("ratio", nullptr)->value()->isDouble());
  EXPECT_EQ(database.userAttributeCountForOrigin("auto", nullptr), 2);
  EXPECT_EQ(database.containsUserAttributeWithName("label", nullptr), true);
  ASSERT_TRUE(database.deleteUserAttributeWithName("label", nullptr));
  EXPECT_EQ(database.containsUserAttributeWithName("label", nullptr), false);
  foundation::Error error;
  EXPECT_FALSE(database.containsUserAttributeWithName("", &error));
  EXPECT_EQ(error.localizedDescription, "Received empty user property name for exists query");
  EXPECT_FALSE(database.userAttributeCountForOrigin("", &error));
  EXPECT_EQ(error.localizedDescription, "Received empty user property origin for count query");
}

// In LIKE, an unescaped underscore matches any single character, so "xltv1abc" would match a bare
// "_ltv%" pattern. Its absence shows the underscore is matched literally, while "_LTV_EUR" shows
// that letter case still folds.
TEST_F(DatabaseTest, LifetimeValuesAreOnlyTheLiteralPrefix) {
  auto& database = open();
  ASSERT_TRUE(database.updateUserAttribute(attribute("_ltv_USD", VI(100), 10), nullptr));
  ASSERT_TRUE(database.updateUserAttribute(attribute("xltv1abc", VS("a"), 30), nullptr));
  ASSERT_TRUE(database.updateUserAttribute(attribute("pltv_bucket", VS("b"), 40), nullptr));
  ASSERT_TRUE(database.updateUserAttribute(attribute("_LTV_EUR", VI(5), 20), nullptr));  // LIKE folds case
  auto values = database.allLifetimeValueUserAttributes(nullptr);
  ASSERT_TRUE(values);
  EXPECT_EQ(namesOf(*values), (std::vector<std::string>{"_LTV_EUR", "_ltv_USD"}));
}

TEST_F(DatabaseTest, AppsSeeOnlyTheirOwnUserProperties) {
  auto& database = open();
  // Takes the first public name from the name table, so the test follows whatever alias that table
  // holds.
  std::string alias(publicToInternalUserPropertyNames().rows().front().publicName);
  for (const auto& name : {std::string("_fot"), alias, std::string("ga_mode"), std::string("favorite")}) {
    ASSERT_TRUE(database.updateUserAttribute(attribute(name, VS("v")), nullptr)) << name;
  }
  // Three of the four names count as public, yet only "favorite" is listed once internal names are
  // excluded.
  EXPECT_EQ(database.publicUserAttributeCount(nullptr), 3);
  EXPECT_EQ(namesOf(*database.userAttributesIncludingInternal(false, nullptr)),
            (std::vector<std::string>{"favorite"}));
  EXPECT_EQ(database.userAttributesIncludingInternal(true, nullptr)->size(), 4u);

  // A failed read is an error, not "no properties", with the flag clear or set.
  for (bool including : {false, true}) {
    // A write forgets the rows kept from the reads above: the next read goes to the table.
    ASSERT_TRUE(database.updateUserAttribute(attribute("favorite", VS(including ? "w" : "v")), nullptr));
    // Makes a coming statement step fail, so the read must return nothing and report code 3
    // instead of an empty list.
    database.failStepForTesting(1);
    foundation::Error error;
    EXPECT_FALSE(database.userAttributesIncludingInternal(including, &error)) << including;
    EXPECT_EQ(error.code, 3);
  }
}

}  // namespace
}  // namespace analytics::testing
