/*
 * Tests of the audience tables of the measurement database: filter results, event and property
 * filters, and the audience IDs derived from them. Each test opens the database in the fixture's
 * home and checks results both through the database API and through a raw SQLite connection on the
 * same file. In a batch write, a bad element stops the write after the earlier rows are stored.
 * Large deletes run as one unit that a forced step failure leaves fully undone. Deletes made
 * inside a caller's transaction join it.
 */
#include <gtest/gtest.h>

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// Serialized event filter with filter ID 1. The session-scoped and dynamic flags are set only when
// asked for and are otherwise left unset.
ZIVBytes eventFilterMessage(bool sessionScoped, bool dynamic) {
  auto message = ZIVPBEventFilter::create();
  NanoSetInt32(message.get(), event_filter_slot::kFilterID, 1);
  if (sessionScoped) NanoSetBool(message.get(), event_filter_slot::kSessionScoped, true);
  if (dynamic) NanoSetBool(message.get(), event_filter_slot::kDynamic, true);
  return *message->protoBuffer();
}

// The message never carries flags, so sessionScoped reaches the database only through the
// constructor argument.
ZIVEventFilter eventFilter(int32_t audience, int32_t filter, const std::string& name = "purchase",
                           bool sessionScoped = false) {
  return ZIVEventFilter::initWithAudienceID(audience, filter, name, eventFilterMessage(false, false), sessionScoped,
                                            false, false);
}

TEST_F(DatabaseTest, FilterResultsRoundTripAndDeleteByBoundIds) {
  auto& database = open();
  std::vector<std::string> prepared;
  // Records every SQL statement prepared from here on, to check how deletes are batched.
  database.store().setPrepareObserverForTesting([&](std::string_view sql) { prepared.emplace_back(sql); });
  ASSERT_TRUE(database.updateFilterResults({ZIVFilterResult::initWithAudienceID(1, {1, 2}, {}),
                                            ZIVFilterResult::initWithAudienceID(2, {3}, {4})},
                                           nullptr));
  RawConnection raw(path_);
  // Audience 1 had empty previous results and stores NULL; audience 2 stores its bytes.
  EXPECT_EQ(raw.column("SELECT previous_results IS NULL FROM audience_filter_values ORDER BY audience_id"),
            (std::vector<std::string>{"1", "0"}));
  auto one = database.filterResultForAudienceID(1, nullptr);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->currentResults(), (ZIVBytes{1, 2}));
  EXPECT_TRUE(one->previousResults().empty());
  auto all = database.allFilterResults(nullptr);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at(2).previousResults(), ZIVBytes{4});
  foundation::Error error;
  EXPECT_FALSE(database.filterResultForAudienceID(9, &error));
  // A missing audience answers nothing and leaves the error domain empty, since absence is not a
  // failure.
  EXPECT_TRUE(error.domain.empty());

  // The second element is refused: the first stays written.
  EXPECT_FALSE(database.updateFilterResults({ZIVFilterResult::initWithAudienceID(3, {5}, {}),
                                             ZIVFilterResult::initWithAudienceID(4, {}, {})},
                                            &error));
  EXPECT_EQ(error.localizedDescription, "Received filter result with empty data for getting dictionary representation");
  // Audience 3 was written before its neighbour's empty data stopped the batch.
  EXPECT_TRUE(database.filterResultForAudienceID(3, nullptr));

  prepared.clear();
  ASSERT_TRUE(database.deleteFilterResults({ZIVFilterResult::initWithAudienceID(1, {1}, {}),
                                            ZIVFilterResult::initWithAudienceID(1, {1}, {}),
                                            ZIVFilterResult::initWithAudienceID(3, {1}, {})},
                                           nullptr));
  // Audience 1 appears twice but is bound once, so three results give two placeholders in a single
  // statement.
  EXPECT_EQ(prepared, (std::vector<std::string>{"DELETE FROM audience_filter_values WHERE audience_id IN (?,?)"}));
  EXPECT_EQ(raw.column("SELECT audience_id FROM audience_filter_values"), (std::vector<std::string>{"2"}));
  // An empty list is refused rather than treated as nothing to do.
  EXPECT_FALSE(database.deleteFilterResults({}, &error));
  EXPECT_EQ(error.localizedDescription, "Received empty filter results to delete");

  // A failed read is an error, not "no results".
  database.failStepForTesting(1);
  // The forced step failure makes the read fail with code 3 instead of answering an empty map.
  EXPECT_FALSE(database.allFilterResults(&error));
  EXPECT_EQ(error.code, 3);
}

TEST_F(DatabaseTest, FilterFlagsComeFromTheMessageAndSessionScopeFromTheColumn) {
  auto& database = open();
  // Session-scoped only through the column argument; its message has no flags.
  auto scopedByColumnOnly = eventFilter(1, 2, "purchase", true);
  auto dynamic = ZIVEventFilter::initWithAudienceID(3, 4, "purchase", eventFilterMessage(true, true), false, false,
                                                    false);
  ASSERT_TRUE(database.updateEventFilters({scopedByColumnOnly, dynamic, eventFilter(5, 6, "other")}, nullptr));
  auto property = ZIVPropertyFilter::initWithAudienceID(7, 8, "favorite", {0x08, 0x01}, true, false, false);
  ASSERT_TRUE(database.updatePropertyFilters({property}, nullptr));

  auto filters = database.eventFiltersForEventName("purchase", nullptr);
  ASSERT_TRUE(filters);
  ASSERT_EQ(filters->size(), 2u);
  // isSessionScoped follows the message: audience 1 reads false despite its column, and audience 3
  // reads true because its message sets the flag.
  EXPECT_FALSE((*filters)[0].isSessionScoped());
  EXPECT_TRUE((*filters)[1].isSessionScoped());
  EXPECT_TRUE((*filters)[1].isDynamic());
  EXPECT_FALSE((*filters)[1].isSequence());
  auto properties = database.propertyFiltersForPropertyName("favorite", nullptr);
  ASSERT_TRUE(properties);
  ASSERT_EQ(properties->size(), 1u);
  EXPECT_EQ(properties->front().data(), (ZIVBytes{0x08, 0x01}));

  auto scoped = database.allSessionScopedFilters(nullptr);
  ASSERT_TRUE(scoped);
  // The session-scoped listing uses the column instead. Audience 1 and property audience 7
  // qualify; audience 3, whose column is false, does not.
  EXPECT_EQ(*scoped, (std::map<int32_t, std::vector<int32_t>>{{1, {2}}, {7, {8}}}));
  // IDs from event and property filters together, in ascending order.
  EXPECT_EQ(database.allAudienceIDs(nullptr), (std::vector<int32_t>{1, 3, 5, 7}));

  foundation::Error error;
  EXPECT_FALSE(database.eventFiltersForEventName("", &error));
  EXPECT_EQ(error.localizedDescription, "Received empty event name for getting event filters");
  // The first bad element stops the batch; earlier rows stay.
  EXPECT_FALSE(database.updateEventFilters({eventFilter(9, 1), eventFilter(9, 2, ""), eventFilter(9, 3)}, &error));
  EXPECT_EQ(error.localizedDescription,
            "Received event filter with empty event name for getting dictionary representation");
  RawConnection raw(path_);
  // Only filter 1 of audience 9 was stored before the empty name stopped the batch.
  EXPECT_EQ(raw.column("SELECT filter_id FROM event_filters WHERE audience_id = 9"), (std::vector<std::string>{"1"}));
  ASSERT_TRUE(database.deleteAllPropertyFilters(nullptr));
  EXPECT_EQ(database.propertyFiltersForPropertyName("favorite", nullptr)->size(), 0u);
}

TEST_F(DatabaseTest, ThousandsOfFiltersDeleteAllOrNothing) {
  auto& database = open();
  std::vector<ZIVEventFilter> filters;
  // 2000 filters spread over audiences 0 to 199, ten filter IDs each. Audience 5000 is added so
  // that one row outlives the bulk delete.
  for (int32_t i = 0; i < 2000; ++i) filters.push_back(eventFilter(i / 10, i % 10));
  ASSERT_TRUE(database.performTransaction([&] {  // one sync for the fixture
    return database.updateEventFilters(filters, nullptr) && database.updateEventFilters({eventFilter(5000, 1)}, nullptr);
  }));

  // A failure half-way keeps every row.
  database.failStepForTesting(1000);
  foundation::Error error;
  // The step failure forced at 1000 lands mid-delete with code 3, yet the count shows all 2001
  // rows remain.
  EXPECT_FALSE(database.deleteEventFilters(filters, &error));
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(database.store().rowCountForTableWithName("event_filters"_id, nullptr), 2001);

  ASSERT_TRUE(database.deleteEventFilters(filters, &error)) << error.localizedDescription;
  // Retried without the forced failure, the delete removes all 2000, leaving only audience 5000.
  EXPECT_EQ(database.allAudienceIDs(nullptr), (std::vector<int32_t>{5000}));

  // Inside the caller's transaction the deletes join it.
  ASSERT_TRUE(database.updatePropertyFilters({ZIVPropertyFilter::initWithAudienceID(1, 1, "p", {1}, false, false,
                                                                                    false)},
                                             nullptr));
  // Both deletes run inside the caller's transaction; together they remove the last property and
  // event filters.
  EXPECT_TRUE(database.performTransaction([&] {
    return database.deletePropertyFilters({ZIVPropertyFilter::initWithAudienceID(1, 1, "p", {1}, false, false, false)},
                                          nullptr) &&
           database.deleteAllEventFilters(nullptr);
  }));
  EXPECT_EQ(database.allAudienceIDs(nullptr)->size(), 0u);
}

}  // namespace
}  // namespace analytics::testing
