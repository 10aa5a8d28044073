/*
 * Tests the audience manager against a real database. The fixture opens the database, builds the
 * manager over it, and offers helpers for four jobs: installing audience definitions, feeding
 * events and user properties through the manager's evaluation calls, planting raw results, and
 * reading stored results back. Evaluation only reaches filters that updateAudiences has stored, so
 * every test installs its audiences first. Results are then kept per audience ID and read straight
 * from the database as per-filter answers or raw result data. Remote config set through
 * useSettings is cleared in TearDown, and the monitor's log codes show which refusals or failures
 * were reported.
 */
#include "analytics/audiences/ZIVAudience.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/proto/FilterResultBits.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

using Audiences = std::vector<std::unique_ptr<ZIVPBAudience>>;
using Cache = audiences::ZIVAudienceTimestampsCache;

// The manager over a real database file in the test's app home.
class AudienceManagerTest : public DatabaseTest {
 protected:
  // The database is opened with the fixture's persisted_ flag. A failed ASSERT returns from SetUp
  // early, so the manager is never built over a null database.
  void SetUp() override {
    DatabaseTest::SetUp();
    foundation::Error error;
    db_ = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(db_) << error.localizedDescription;
    manager_ = ZIVAudience::initWithDatabase(db_);
  }
  // The manager is released before the database it was built over. The current remote config is
  // then cleared so one test's settings cannot reach the next test.
  void TearDown() override {
    manager_.reset();
    db_.reset();
    ZIVRemoteConfig::setCurrent(nullptr);
    DatabaseTest::TearDown();
  }
  std::vector<int64_t> codes() const { return monitor_->codes(); }
  // The monitor is cleared after the config is installed, so only codes logged by the test's own
  // steps are compared.
  void useSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
    ZIVRemoteConfig::setCurrent(configWithSettings(std::make_shared<FakeConfigStorage>(), settings));
    monitor_->clear();
  }

  // An audience of one event filter on `event` with the given count filter and flags.
  static std::unique_ptr<ZIVPBAudience> eventAudience(int32_t audienceID, int32_t filterID, const std::string& event,
                                                      const ZIVPBNumberFilter* count = nullptr,
                                                      FilterFlags flags = {}) {
    // The event filter gets no parameter filters; only the optional count filter and the flags
    // shape its answer.
    auto filter = eventFilter(filterID, event, {}, count, flags);
    return audience(audienceID, {filter.get()});
  }
  // An audience of one property filter on `property` equal (exact, with case) to `value`.
  static std::unique_ptr<ZIVPBAudience> propertyAudience(int32_t audienceID, int32_t filterID,
                                                         const std::string& property, const std::string& value,
                                                         FilterFlags flags = {}) {
    // The exact string match is wrapped in a value test and placed on a property filter, so the
    // audience has no event filters and exactly one property filter.
    auto exact = stringFilter(5, value, true);
    auto valueTest = valueFilter(exact.get(), nullptr);
    auto filter = propertyFilter(filterID, property, valueTest.get(), flags);
    return audience(audienceID, {}, {filter.get()});
  }
  // The list is moved in, and the manager's return value is passed through. A refused or
  // over-limit list can still return true, as the first test shows.
  bool install(Audiences audiences) { return manager_->updateAudiences(audiences); }
  template <class... A>
  static Audiences list(std::unique_ptr<A>... audiences) {
    Audiences out;
    (out.push_back(std::move(audiences)), ...);
    return out;
  }

  bool logEvent(const std::string& name, double time, int32_t lifetime = 1, Cache* cache = nullptr,
                const ZIVParameters& parameters = {}) {
    // All three counts of the aggregates are set to `lifetime`, so a count filter sees that
    // number. For example, logEvent("purchase", 1000, 3) presents a count of 3.
    auto counts = *ZIVEventAggregates::initWithName(name, lifetime, lifetime, lifetime, time);
    // A null cache means each call stands alone. The bundling test instead passes one Cache to two
    // events so their sequence times are shared.
    return manager_->evaluateFiltersForEventName(name, parameters, counts, time, cache);
  }
  bool setProperty(const std::string& name, const std::string& value, double time, Cache* cache = nullptr) {
    // The property arrives from origin "app" as a string value set at `time`, and the same `time`
    // is passed as the evaluation time.
    auto attribute = ZIVUserAttribute::initWithOrigin("app", name, ZIVValue::initWithString(value), time);
    return manager_->evaluateFiltersForUserProperty(*attribute, cache, time);
  }

  // The stored answer of one filter: nothing when it has none.
  std::optional<bool> answer(int32_t audienceID, int32_t filterID) {
    // Each of three cases yields nothing: no stored row, bytes that do not parse, or a filter with
    // no status bit. Otherwise the filter's result bit is the answer.
    auto stored = db_->filterResultForAudienceID(audienceID, nullptr);
    if (!stored) return std::nullopt;
    auto data = ZIVPBResultData::fromBuffer(stored->currentResults());
    return data ? FilterResultBits::fromResultData(*data).result(filterID) : std::nullopt;
  }
  std::unique_ptr<ZIVPBResultData> current(int32_t audienceID) {
    auto stored = db_->filterResultForAudienceID(audienceID, nullptr);
    return stored ? ZIVPBResultData::fromBuffer(stored->currentResults()) : nullptr;
  }
  // A failed query reads as an empty list, so a test compares against an empty result instead of
  // crashing.
  std::vector<int32_t> storedFilterAudiences() { return db_->allAudienceIDs(nullptr).value_or(std::vector<int32_t>{}); }
  size_t resultCount() { return db_->allFilterResults(nullptr).value_or(std::map<int32_t, ZIVFilterResult>{}).size(); }
  // Raw status and result words are written past the manager, so a test can plant uneven or preset
  // bit arrays before evaluating.
  void storeResult(int32_t audienceID, std::vector<uint64_t> status, std::vector<uint64_t> results,
                   std::vector<uint8_t> previous = {}) {
    auto data = ZIVPBResultData::create();
    NanoSetArray(data.get(), result_data_slot::kStatus, std::vector<ArrayItem>(status.begin(), status.end()));
    NanoSetArray(data.get(), result_data_slot::kResults, std::vector<ArrayItem>(results.begin(), results.end()));
    ASSERT_TRUE(db_->updateFilterResults({ZIVFilterResult::initWithAudienceID(audienceID, bytesOf(*data), previous)},
                                         nullptr));
  }

  std::shared_ptr<ZIVDatabase> db_;
  std::unique_ptr<ZIVAudience> manager_;
};

// The 51-entry list is refused as a whole: the call still succeeds, logs one too-many code, and
// leaves audience 1 as the only stored one.
TEST_F(AudienceManagerTest, TooManyAudiencesChangeNothingAndSucceed) {
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"))));
  Audiences many;
  for (int32_t id = 0; id < 51; ++id) many.push_back(eventAudience(100 + id, 0, "refund"));
  EXPECT_TRUE(install(std::move(many)));
  EXPECT_EQ(codes(), std::vector<int64_t>{kZIVConfigurationContainsTooMany.code});
  EXPECT_EQ(storedFilterAudiences(), std::vector<int32_t>{1});
}

// Audience 1 answers YES on "purchase"; audience 2 waits for "refund" and has no answer yet.
TEST_F(AudienceManagerTest, ReplacingKeepsResultsAndLeavesRefusedAudiencesOut) {
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"), eventAudience(2, 0, "refund"))));
  ASSERT_TRUE(logEvent("purchase", 1000));
  EXPECT_EQ(answer(1, 0), true);

  // A refused audience (a negative ID, a repeated ID) is left out; the rest is stored.
  ASSERT_TRUE(install(list(eventAudience(-4, 0, "purchase"), eventAudience(3, 0, "purchase"),
                           eventAudience(3, 1, "refund"))));
  // One invalid-audience code is logged for the negative ID -4 and one for the second entry with
  // ID 3. The first audience 3 is kept.
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVAudienceDefinitionInvalidAudience.code, kZIVAudienceDefinitionInvalidAudience.code}));
  EXPECT_EQ(storedFilterAudiences(), std::vector<int32_t>{3});

  // An empty list removes every filter and keeps the results.
  ASSERT_TRUE(install({}));
  EXPECT_TRUE(storedFilterAudiences().empty());
  EXPECT_EQ(resultCount(), 1u);
}

// With a limit of two result rows, one "purchase" still gives all three audiences a row.
TEST_F(AudienceManagerTest, StaleResultsGoOnlyAboveTheLimitAndOnlyForAudiencesGone) {
  useSettings({{"measurement.audience.filter_result_max_count", "2"}});
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"), eventAudience(2, 0, "purchase"),
                           eventAudience(3, 0, "purchase"))));
  ASSERT_TRUE(logEvent("purchase", 1000));
  ASSERT_EQ(resultCount(), 3u);
  // Above the limit, but every result's audience is stored or stays: nothing goes.
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"))));
  EXPECT_EQ(resultCount(), 3u);
  EXPECT_EQ(codes(), std::vector<int64_t>{kZIVTooManyAudienceFilter.code});
  // Now 2 and 3 are neither stored nor accepted.
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"))));
  EXPECT_EQ(resultCount(), 1u);
  EXPECT_TRUE(db_->filterResultForAudienceID(1, nullptr));
}

// The test installs public names and expects stored internal ones: "session_start" becomes "_s",
// the parameter "message_name" becomes "_nmn", and the property "user_id" becomes "_id".
TEST_F(AudienceManagerTest, PublicNamesAreStoredInternal) {
  auto messageName = stringFilter(5, "promo", true);
  auto parameter = valueFilter(messageName.get(), nullptr, "message_name");
  auto event = eventFilter(0, "session_start", {parameter.get()});
  auto property = propertyFilter(1, "user_id", valueFilter(messageName.get(), nullptr).get());
  ASSERT_TRUE(install(list(audience(5, {event.get()}, {property.get()}))));
  auto events = db_->eventFiltersForEventName("_s", nullptr);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  auto stored = ZIVPBEventFilter::fromBuffer(events->front().data());
  EXPECT_EQ(NanoGetString(stored.get(), event_filter_slot::kEventName), "_s");
  auto parameters = NanoGetArray<ZIVPBFilter>(stored.get(), event_filter_slot::kFilters);
  ASSERT_EQ(parameters->size(), 1u);
  EXPECT_EQ(NanoGetString(std::get<std::unique_ptr<NanoMessageBase>>((*parameters)[0]).get(), filter_slot::kParamName),
            "_nmn");
  EXPECT_EQ(db_->propertyFiltersForPropertyName("_id", nullptr)->size(), 1u);

  // An event logged under the internal names meets the filter.
  ASSERT_TRUE(logEvent("_s", 1000, 1, nullptr, {{"_nmn", ZIVValue::initWithString("promo")}}));
  EXPECT_EQ(answer(5, 0), true);
}

// Three audiences share the event: a plain filter, a count filter above two, and the same count
// filter marked dynamic. A count of 3 satisfies all of them.
TEST_F(AudienceManagerTest, EventAnswersNeverTurnAYesBack) {
  auto moreThanTwo = numberFilter(2, "2");
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"), eventAudience(2, 0, "purchase", moreThanTwo.get()),
                           eventAudience(3, 0, "purchase", moreThanTwo.get(), {.dynamic = true}))));
  ASSERT_TRUE(logEvent("purchase", 1000, 3));
  EXPECT_EQ(answer(1, 0), true);
  EXPECT_EQ(answer(2, 0), true);
  EXPECT_EQ(answer(3, 0), true);
  // Count 1 is not above 2: the plain filter is not looked at, the dynamic one answers
  // NO, and YES stays either way.
  ASSERT_TRUE(logEvent("purchase", 2000, 1));
  EXPECT_EQ(answer(2, 0), true);
  EXPECT_EQ(answer(3, 0), true);
  // The dynamic filter's time is that of its last YES.
  auto data = current(3);
  auto dynamic = NanoGetArray<ZIVPBDynamicFilterResultTimestamp>(data.get(), result_data_slot::kDynamicFilterTimestamps);
  ASSERT_EQ(dynamic->size(), 1u);
  EXPECT_EQ(NanoGetInt64(std::get<std::unique_ptr<NanoMessageBase>>((*dynamic)[0]).get(),
                         dynamic_filter_result_timestamp_slot::kTimestamp),
            1000);
}

// The prepared-filter cache starts empty after an install and fills as filters are first
// evaluated: one entry for the event filter and one for the property filter.
TEST_F(AudienceManagerTest, PreparedFiltersAreKeptUntilTheAudiencesAreReplaced) {
  auto moreThanTwo = numberFilter(2, "2");
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase", moreThanTwo.get()), propertyAudience(2, 0, "tier", "gold"))));
  EXPECT_EQ(manager_->preparedFilters().size(), 0u);
  ASSERT_TRUE(logEvent("purchase", 1000, 3));
  ASSERT_TRUE(setProperty("tier", "gold", 1000));
  ASSERT_TRUE(logEvent("purchase", 2000, 4));
  EXPECT_EQ(manager_->preparedFilters().size(), 2u);
  EXPECT_EQ(answer(1, 0), true);
  EXPECT_EQ(answer(2, 0), true);
  // Replaced: nothing prepared is left. (Dynamic, so that its stored YES is evaluated again.)
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase", moreThanTwo.get(), {.dynamic = true}))));
  EXPECT_EQ(manager_->preparedFilters().size(), 0u);
  ASSERT_TRUE(logEvent("purchase", 3000, 5));
  EXPECT_EQ(manager_->preparedFilters().size(), 1u);
}

// Three property audiences differ only in flags; each gets YES at 1000 and then sees "silver" at
// 2000.
TEST_F(AudienceManagerTest, PropertyAnswersFollowTheirFlags) {
  ASSERT_TRUE(install(list(propertyAudience(1, 0, "tier", "gold", {.dynamic = true}),
                           propertyAudience(2, 0, "tier", "gold", {.sessionScoped = true}),
                           propertyAudience(3, 0, "tier", "gold"))));
  ASSERT_TRUE(setProperty("tier", "gold", 1000));
  ASSERT_TRUE(setProperty("tier", "silver", 2000));
  EXPECT_EQ(answer(1, 0), false);  // dynamic, not session-scoped: follows the value
  EXPECT_EQ(answer(2, 0), true);   // session-scoped: YES until the session clearing
  EXPECT_EQ(answer(3, 0), true);   // plain: YES stays
  // Session clearing drops the session-scoped answer. Audience 2 then has no answer left, so its
  // whole row is removed, while the dynamic audience keeps its NO.
  ASSERT_TRUE(manager_->clearEvaluationResultsForSessionScopedFilters());
  EXPECT_FALSE(db_->filterResultForAudienceID(2, nullptr));  // no answer left: the row goes
  EXPECT_EQ(answer(1, 0), false);
}

// A single event gives YES to both filters of one audience: filter 0 is session-scoped and filter
// 1 is dynamic.
TEST_F(AudienceManagerTest, SessionClearingKeepsOtherAnswersAndTheirTimes) {
  auto filterA = eventFilter(0, "purchase", {}, nullptr, {.sessionScoped = true});
  auto filterB = eventFilter(1, "purchase", {}, nullptr, {.dynamic = true});
  ASSERT_TRUE(install(list(audience(1, {filterA.get(), filterB.get()}))));
  ASSERT_TRUE(logEvent("purchase", 1000));
  ASSERT_TRUE(manager_->clearEvaluationResultsForSessionScopedFilters());
  // Clearing removes filter 0's status entirely, so it reads as no answer rather than NO. The
  // dynamic filter's answer and its timestamp entry for ID 1 remain.
  EXPECT_EQ(answer(1, 0), std::nullopt);
  EXPECT_EQ(answer(1, 1), true);
  auto data = current(1);
  auto dynamic = NanoGetArray<ZIVPBDynamicFilterResultTimestamp>(data.get(), result_data_slot::kDynamicFilterTimestamps);
  ASSERT_EQ(dynamic->size(), 1u);
  EXPECT_EQ(NanoGetInt32(std::get<std::unique_ptr<NanoMessageBase>>((*dynamic)[0]).get(),
                         dynamic_filter_result_timestamp_slot::kFilterID),
            1);
}

// The per-audience filter limit is raised so that filter ID 70 is accepted.
TEST_F(AudienceManagerTest, FilterSeventyLivesInBitSixOfWordOne) {
  useSettings({{"measurement.audience.filter_max_count_per_audience", "80"}});
  auto low = eventFilter(3, "purchase");
  auto high = eventFilter(70, "refund");
  ASSERT_TRUE(install(list(audience(1, {low.get(), high.get()}))));
  ASSERT_TRUE(logEvent("purchase", 1000));
  // Filter 3 maps to word 0, bit 3, which is 8.
  EXPECT_EQ(FilterResultBits::fromResultData(*current(1)).status(), std::vector<uint64_t>{8});
  ASSERT_TRUE(logEvent("refund", 1001));
  auto bits = FilterResultBits::fromResultData(*current(1));
  // Filter 70 maps to word 70 / 64 = 1 and bit 70 % 64 = 6, which is 64. Both arrays grow to two
  // words, and word 0 keeps its 8.
  EXPECT_EQ(bits.status(), (std::vector<uint64_t>{8, 64}));
  EXPECT_EQ(bits.results(), (std::vector<uint64_t>{8, 64}));
}

// The planted row has two status words but only one result word, and its count filter needs a
// count above five.
TEST_F(AudienceManagerTest, AResultWithUnevenWordsIsReadSafelyAndGrowsEvenly) {
  useSettings({{"measurement.audience.filter_max_count_per_audience", "80"}});
  auto high = eventFilter(70, "refund", {}, numberFilter(2, "5").get());
  ASSERT_TRUE(install(list(audience(1, {high.get()}))));
  storeResult(1, {0, 64}, {0});
  auto uneven = db_->filterResultForAudienceID(1, nullptr);
  ASSERT_TRUE(uneven);
  // With no result word 1, filter 70 reads as false instead of reading past the end of the array.
  EXPECT_FALSE(ZIVAudience::isFilterResultTrueForFilterID(&*uneven, 70));
  // A count of 9 passes the filter. The rewritten row has two words in both arrays.
  ASSERT_TRUE(logEvent("refund", 1000, 9));
  auto bits = FilterResultBits::fromResultData(*current(1));
  EXPECT_EQ(bits.status(), (std::vector<uint64_t>{0, 64}));
  EXPECT_EQ(bits.results(), (std::vector<uint64_t>{0, 64}));
}

// Audience 1 holds a sequence filter on "purchase" and a plain filter on "refund".
TEST_F(AudienceManagerTest, BundlingRollsResultsAndSendsPreviousOnlyWhenChanged) {
  auto sequence = eventFilter(0, "purchase", {}, nullptr, {.sequence = true});
  auto other = eventFilter(1, "refund");
  ASSERT_TRUE(install(list(audience(1, {sequence.get(), other.get()}))));
  storeResult(2, {0}, {0});  // an audience with no answer: neither bundled nor rolled

  // The two purchases share one cache, so the sequence filter sees both event times within a
  // single pass.
  Cache pass;
  ASSERT_TRUE(logEvent("purchase", 1000, 1, &pass));
  ASSERT_TRUE(logEvent("purchase", 1005, 2, &pass));
  // Only audience 1 is bundled. The all-zero row of audience 2 is left out, and its previous
  // results stay empty.
  auto first = manager_->resultsForBundling();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  const auto& leaf = *first->front();
  EXPECT_EQ(NanoGetInt32(&leaf, audience_leaf_filter_result_slot::kAudienceID), 1);
  EXPECT_TRUE(NanoGetBool(&leaf, audience_leaf_filter_result_slot::kNewAudience));
  EXPECT_FALSE(NanoHasField(&leaf, audience_leaf_filter_result_slot::kPrevious));
  EXPECT_EQ(codes(), std::vector<int64_t>{kZIVCurrentResultStatus0.code});
  auto storedAfter = db_->filterResultForAudienceID(2, nullptr);
  EXPECT_TRUE(storedAfter->previousResults().empty());

  // Nothing changed: no previous results, tag 4 NO, the sequence cut to its last time.
  auto second = manager_->resultsForBundling();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 1u);
  const auto& again = *second->front();
  EXPECT_FALSE(NanoGetBool(&again, audience_leaf_filter_result_slot::kNewAudience));
  EXPECT_TRUE(NanoHasField(&again, audience_leaf_filter_result_slot::kNewAudience));
  EXPECT_FALSE(NanoHasField(&again, audience_leaf_filter_result_slot::kPrevious));
  auto cut = NanoGetMessage<ZIVPBResultData>(&again, audience_leaf_filter_result_slot::kCurrent);
  auto entries = NanoGetArray<ZIVPBSequenceFilterResultTimestamp>(cut.get(), result_data_slot::kSequenceFilterTimestamps);
  ASSERT_EQ(entries->size(), 1u);
  auto times = NanoGetArray(std::get<std::unique_ptr<NanoMessageBase>>((*entries)[0]).get(),
                            sequence_filter_result_timestamp_slot::kEvalTimestamps);
  ASSERT_EQ(times->size(), 1u);
  EXPECT_EQ(std::get<int64_t>((*times)[0]), 1005);

  // A change: the previous results travel.
  ASSERT_TRUE(logEvent("refund", 2000));
  auto third = manager_->resultsForBundling();
  ASSERT_TRUE(third);
  EXPECT_TRUE(NanoHasField(third->front().get(), audience_leaf_filter_result_slot::kPrevious));
}

TEST_F(AudienceManagerTest, BundlePropertiesThatDoNotConvertAreSkipped) {
  // Name "tier" (tag 2) and the float 1.5 (tag 5): a float value is never read.
  auto floatOnly = ZIVPBUserAttribute::fromBuffer(
      std::vector<uint8_t>{0x12, 0x04, 't', 'i', 'e', 'r', 0x2d, 0x00, 0x00, 0xc0, 0x3f});
  ASSERT_TRUE(floatOnly);
  // This attribute has a string value but no name; like the float-only one, it cannot be
  // converted.
  auto nameless = ZIVPBUserAttribute::create();
  NanoSetString(nameless.get(), user_attribute_slot::kStringValue, "gold");
  // Each unconvertible property still returns true and logs one could-not-convert code.
  EXPECT_TRUE(manager_->evaluateFiltersForNanoUserProperty(*floatOnly, nullptr, std::nullopt));
  EXPECT_TRUE(manager_->evaluateFiltersForNanoUserProperty(*nameless, nullptr, 5.0));
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVCouldNotConvertUser.code, kZIVCouldNotConvertUser.code}));

  ASSERT_TRUE(install(list(propertyAudience(1, 0, "tier", "gold", {.dynamic = true}))));
  auto gold = ZIVPBUserAttribute::create();
  NanoSetString(gold.get(), user_attribute_slot::kName, "tier");
  NanoSetString(gold.get(), user_attribute_slot::kStringValue, "gold");
  NanoSetInt64(gold.get(), user_attribute_slot::kSetTimestamp, 7500);
  // No evaluation time is passed here, and the dynamic timestamp entry comes out as 7.
  ASSERT_TRUE(manager_->evaluateFiltersForNanoUserProperty(*gold, nullptr, std::nullopt));
  auto data = current(1);
  auto dynamic = NanoGetArray<ZIVPBDynamicFilterResultTimestamp>(data.get(), result_data_slot::kDynamicFilterTimestamps);
  ASSERT_EQ(dynamic->size(), 1u);
  EXPECT_EQ(NanoGetInt64(std::get<std::unique_ptr<NanoMessageBase>>((*dynamic)[0]).get(),
                         dynamic_filter_result_timestamp_slot::kTimestamp),
            7);  // the set time, 7.5 s, as whole seconds
}

// Two 0xff bytes do not parse as result data. The row reads as having no answer, and the YES is
// written over it.
TEST_F(AudienceManagerTest, CorruptStoredResultsReadAsNoneAndAreOverwritten) {
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"))));
  ASSERT_TRUE(db_->updateFilterResults({ZIVFilterResult::initWithAudienceID(1, {0xff, 0xff}, {})}, nullptr));
  ASSERT_TRUE(logEvent("purchase", 1000));
  EXPECT_EQ(answer(1, 0), true);
}

// Audience 2's planted words give filter 1 a YES and leave filter 0 with no status.
TEST_F(AudienceManagerTest, AFailedStatementFailsTheEvaluationAndSavesNothing) {
  ASSERT_TRUE(install(list(eventAudience(1, 0, "purchase"), eventAudience(2, 0, "purchase"))));
  storeResult(2, {2}, {2});
  // Every statement of one evaluation in turn: one filter read, two result reads, one save.
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    monitor_->clear();
    db_->failStepForTesting(step);
    bool ok = true;
    EXPECT_TRUE(db_->performTransaction([&] {
      ok = logEvent("purchase", 1000);
      return ok;
    }) == ok);
    db_->failStepForTesting(0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer(1, 0), std::nullopt);
    EXPECT_EQ(answer(2, 0), std::nullopt);
    // Exactly one of the three failure codes is logged per pass, whichever statement failed.
    const auto logged = codes();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](int64_t code) { return code == kZIVUnableQueryEventFilters.code || code == kZIVUnableQueryFilterResult.code || code == kZIVUnableSaveUpdatedAudience.code; }),
              1);
  }
  // With no failing step set, the same event succeeds, so the earlier failures left nothing
  // blocking.
  ASSERT_TRUE(logEvent("purchase", 1000));
  EXPECT_EQ(answer(1, 0), true);
}

}  // namespace
}  // namespace analytics::testing
