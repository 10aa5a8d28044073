/*
 * Pins down the tables that map public analytics names to internal short names, and the lists of
 * ecommerce event names and item parameter names. Fixed sizes catch any added or dropped row. A
 * table of rows checks each lookup through both internalNameFor and containsPublicName, so the two
 * methods cannot disagree. Two tests read the raw rows to hold the alias rules. The last test
 * checks each membership predicate against its own list.
 */
#include "analytics/names/ZIVNameTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace analytics {
namespace {

TEST(ZIVNameTablesTest, TablesHaveTheirSizes) {
  // The counts are exact, so adding or removing a row in any table fails here first and the count
  // must change with it.
  EXPECT_EQ(publicToInternalEventNames().size(), 33u);
  EXPECT_EQ(allowedReservedEventNames().size(), 1u);
  EXPECT_EQ(publicToInternalParameterNames().size(), 54u);
  EXPECT_EQ(publicToInternalUserPropertyNames().size(), 10u);
  EXPECT_EQ(ecommerceEventNames().size(), 20u);
  EXPECT_EQ(itemParameterNames().size(), 33u);
}

TEST(ZIVNameTablesTest, LookupsAreExactPerTable) {
  struct Row {
    const ZIVNameTable& table;
    std::string publicName;
    std::optional<std::string_view> internalName;
  };
  // Each row gives the expected internal name, or nullopt for a miss. The misses cover a capital
  // letter, a trailing space, the empty string and a name from another table (ad_unit_id is a
  // parameter, not an event). ad_impression maps to _ai in both the event table and the one-row
  // reserved table.
  const Row rows[] = {
      {publicToInternalEventNames(), "screen_view", "_vs"},
      {publicToInternalEventNames(), "ravozara_campaign", "_cmp"},
      {publicToInternalEventNames(), "ga_campaign", "_cmp"},
      {publicToInternalEventNames(), "ad_impression", "_ai"},
      {publicToInternalEventNames(), "adunit_exposure", "_xu"},
      {publicToInternalEventNames(), "user_engagement", "_e"},
      {publicToInternalEventNames(), "Screen_view", std::nullopt},
      {publicToInternalEventNames(), "screen_view ", std::nullopt},
      {publicToInternalEventNames(), "", std::nullopt},
      {publicToInternalEventNames(), "ad_unit_id", std::nullopt},
      {allowedReservedEventNames(), "ad_impression", "_ai"},
      {allowedReservedEventNames(), "screen_view", std::nullopt},
      {publicToInternalParameterNames(), "ravozara_screen", "_sn"},
      {publicToInternalParameterNames(), "ga_screen", "_sn"},
      {publicToInternalParameterNames(), "ad_unit_id", "_ai"},
      {publicToInternalParameterNames(), "ad_event_id", "_aeid"},
      {publicToInternalParameterNames(), "update_with_analytics", "_uwa"},
      {publicToInternalParameterNames(), "screen_view", std::nullopt},
      {publicToInternalUserPropertyNames(), "user_id", "_id"},
      {publicToInternalUserPropertyNames(), "ravozara_last_notification", "_ln"},
      {publicToInternalUserPropertyNames(), "first_open_time", "_fot"},
      {publicToInternalUserPropertyNames(), "session_id", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.publicName);
    EXPECT_EQ(row.table.internalNameFor(row.publicName), row.internalName);
    // containsPublicName must be true exactly when internalNameFor finds a name.
    EXPECT_EQ(row.table.containsPublicName(row.publicName), row.internalName.has_value());
  }
}

TEST(ZIVNameTablesTest, EachInternalNameHasAtMostOnePlainAlias) {
  // Display names pick the alias not starting with "ravozara_"; a second one would make
  // the choice depend on the scan order.
  for (const ZIVNameTable* table : {&publicToInternalEventNames(), &allowedReservedEventNames(),
                                    &publicToInternalParameterNames(),
                                    &publicToInternalUserPropertyNames()}) {
    // The set is per table, so the same internal name may have a plain alias in each of several
    // tables.
    std::set<std::string_view> seen;
    for (const auto& row : table->rows()) {
      if (row.publicName.starts_with("ravozara_")) continue;
      EXPECT_TRUE(seen.insert(row.internalName).second) << row.internalName;
    }
  }
}

// _cmp is reached from two public names, one plain and one with the ravozara_ prefix; collecting
// into a set makes the check independent of row order.
TEST(ZIVNameTablesTest, CampaignHasTwoPublicNames) {
  std::set<std::string_view> aliases;
  for (const auto& row : publicToInternalEventNames().rows()) {
    if (row.internalName == "_cmp") aliases.insert(row.publicName);
  }
  EXPECT_EQ(aliases, (std::set<std::string_view>{"ga_campaign", "ravozara_campaign"}));
}

TEST(ZIVNameTablesTest, EcommerceAndItemListsAreExactAndCaseSensitive) {
  EXPECT_TRUE(isEcommerceEventName("purchase"));
  EXPECT_TRUE(isEcommerceEventName("view_search_results"));
  EXPECT_TRUE(isEcommerceEventName("add_payment_info"));
  EXPECT_FALSE(isEcommerceEventName("Purchase"));
  EXPECT_FALSE(isEcommerceEventName("purchase_"));
  EXPECT_FALSE(isEcommerceEventName(""));
  EXPECT_FALSE(isEcommerceEventName("in_app_purchase"));

  EXPECT_TRUE(isItemParameterName("item_category"));
  // Only some numbered categories count: item_category5 is listed while item_category1 and
  // item_category6 are not, so a prefix match would fail these checks.
  EXPECT_TRUE(isItemParameterName("item_category5"));
  EXPECT_FALSE(isItemParameterName("item_category6"));
  EXPECT_FALSE(isItemParameterName("item_category1"));
  EXPECT_TRUE(isItemParameterName("affiliation"));
  EXPECT_TRUE(isItemParameterName("item_location_id"));
  EXPECT_FALSE(isItemParameterName("Price"));
  EXPECT_FALSE(isItemParameterName("items"));
  EXPECT_FALSE(isItemParameterName(""));
  // Every listed name must pass its own predicate, so the lists and the predicates cannot drift
  // apart.
  for (auto name : itemParameterNames()) EXPECT_TRUE(isItemParameterName(name)) << name;
  for (auto name : ecommerceEventNames()) EXPECT_TRUE(isEcommerceEventName(name)) << name;
}

}  // namespace
}  // namespace analytics
