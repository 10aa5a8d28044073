#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/engine/UploadTestSupport.h"

namespace analytics::testing {
namespace {

using Bundling = UploadEngineTest;

std::vector<int64_t> numbers(const wire::Message& bundle) {
  std::vector<int64_t> result;
  for (const auto* event : bundle.messages(2)) {
    if (auto n = wire::eventParameter(*event, "n")) result.push_back(*n);
  }
  return result;
}

std::vector<std::vector<int64_t>> numbersPerBundle(const std::vector<wire::Message>& bundles) {
  std::vector<std::vector<int64_t>> result;
  for (const auto& bundle : bundles) result.push_back(numbers(bundle));
  return result;
}

// How a run is cut: hour, a gap in the row IDs (another metadata between), the event count
// and the size limit (an event over it alone).
TEST_F(Bundling, RunsAreCutAtTheHourAtGapsAndAtTheLimits) {
  struct Case {
    const char* name;
    Settings settings;
    std::function<void()> log;
    std::vector<std::vector<int64_t>> expected;
  };
  const std::vector<Case> cases = {
      {"hour",
       {},
       [this] {
         clock_->advance(10 * 3600 + 3599);  // 10:59:59
         logNumbered(1, 2);
         clock_->advance(1);  // 11:00:00
         logNumbered(3, 1);
       },
       {{1, 2}, {3}}},
      {"interleaved metadata",
       {},
       [this] {
         logNumbered(1, 1);
         ZEDEzodurure::setUserPropertyString(S("x"), "p");
         logNumbered(2, 1);
         ZEDEzodurure::setUserPropertyString(zivNil(), "p");
         logNumbered(3, 1);
       },
       {{1}, {2}, {3}}},
      {"event count", {{"measurement.upload.max_events_per_bundle", "3"}}, [this] { logNumbered(1, 4); },
       {{1, 2, 3}, {4}}},
      {"size zero: runs of one", {{"measurement.upload.max_batch_size", "0"}},
       [this] { logNumbered(1, 2); }, {{1}, {2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    startEngine(c.settings);
    c.log();
    bundleAll();
    EXPECT_EQ(numbersPerBundle(queued()), c.expected);
    EXPECT_EQ(rawCount(), 0);
    EXPECT_EQ(metadataCount(), 0);
  }
}

TEST_F(Bundling, AThousandAndOneEventsGiveTwoBundles) {
  startEngine();
  // Through the pipeline, as the app would log them (one metadata).
  for (int64_t n = 1; n <= 1001; ++n) ZEDEzodurure::logEventWithName("e", {{"n", I(n)}});
  dispatch::runUntilIdle();
  bundleAll();
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_EQ(bundles[0].count(2), 1000u);
  EXPECT_EQ(numbers(bundles[1]), std::vector<int64_t>{1001});
}

// Everything a bundle carries beyond its events: fields set from the metadata, the app
// metadata's chain of bundles, the configuration and nothing of the upload's fields.
TEST_F(Bundling, BundlesChainTheirTimesAndIndexAndCarryNoUploadFields) {
  startEngine({}, {}, {});
  logNumbered(1, 1);
  ASSERT_TRUE(bundle());
  clock_->advance(7200);
  logNumbered(2, 1);
  ASSERT_TRUE(bundle());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 2u);
  const auto& first = bundles[0];
  const auto& second = bundles[1];
  EXPECT_EQ(first.integer(23), 1);
  EXPECT_FALSE(first.has(7));
  EXPECT_FALSE(first.has(26));
  EXPECT_EQ(second.integer(23), 2);
  EXPECT_EQ(second.integer(26), first.integer(5));
  EXPECT_EQ(second.integer(7), first.integer(6));
  EXPECT_EQ(second.integer(5), second.integer(6));
  EXPECT_EQ(*second.integer(5) - *first.integer(5), 7200 * 1000);
  EXPECT_FALSE(first.string(14).value_or("").empty());
  for (int tag : {4, 18, 39, 47, 29}) EXPECT_FALSE(second.has(tag)) << tag;
  EXPECT_EQ(queueCount(), 2);
  EXPECT_EQ(rawCount(), 0);
}

TEST_F(Bundling, NamesArePurchasesAnnotatedAndRejectionsApplied) {
  startEngine({{"measurement.collection.redundant_engagement_removal_enabled", "1"}});
  logEvent("ad_impression", {{"n", I(1)}});
  handle("_iap", {{"n", I(2)}});
  handle("_e", {{"n", I(3)}, {"_et", I(100)}, {"_fr", I(1)}});
  handle("_e", {{"n", I(4)}, {"_et", I(200)}});
  ASSERT_TRUE(bundle());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(names(bundles[0]), (std::vector<std::string>{"_ai", "_iap", "_e"}));
  const auto* purchase = bundles[0].messages(2)[1];
  EXPECT_EQ(wire::eventParameter(*purchase, "validated"), 0);
  EXPECT_FALSE(wire::eventParameter(*purchase, "sandbox"));
  EXPECT_EQ(receipts->recorder().callsOf("ZIVReceiptFacts.isReceiptAuthentic").size(), 1u);
  // Only the engagement without "_fr" counts.
  EXPECT_EQ(property(bundles[0], "_lte"), 200);
  EXPECT_FALSE(property(bundles[0], "_se"));
}

TEST_F(Bundling, BlockedEventsAreRejectedAndAllRejectedDeletesTheRun) {
  startEngine();
  // The block arrives after the events were stored.
  auto block = [&](bool blocked) {
    std::vector<RuleSpec> rules;
    if (blocked) rules.push_back({.name = "blocked", .blacklisted = true});
    onWorker([&] { return engine->remoteConfigInstance()->updateMeasurementConfig(makeConfig(kAppID, {}, rules)); });
  };
  logNumbered(1, 2, "blocked");
  logNumbered(3, 1, "kept");
  block(true);
  ASSERT_TRUE(bundle());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(numbers(bundles[0]), std::vector<int64_t>{3});
  EXPECT_EQ(linesWithCode(kZIVEventRejectedAtBundling), 2u);

  block(false);
  logNumbered(4, 1, "blocked");
  block(true);
  ASSERT_TRUE(bundle());
  EXPECT_EQ(queueCount(), 1);
  EXPECT_EQ(rawCount(), 0);
  EXPECT_EQ(linesWithCode(kZIVRejectedAllEvents), 1u);
}

TEST_F(Bundling, ASessionStartClearsSessionStateAndStartsAFreshSessionEngagement) {
  startEngine();
  handle("_e", {{"n", I(1)}, {"_et", I(300)}});
  bundleAll();
  handle("_s", {{"n", I(2)}});
  handle("_e", {{"n", I(3)}, {"_et", I(50)}});
  bundleAll();
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_EQ(property(bundles[0], "_lte"), 300);
  EXPECT_EQ(property(bundles[1], "_lte"), 350);
  EXPECT_EQ(property(bundles[1], "_se"), 50);
  EXPECT_EQ(audience->recorder().callsOf("ZIVAudienceEvaluating.clearEvaluationResultsForSessionScopedFilters").size(),
            1u);
  auto sessionCounts = number("SELECT SUM(current_session_count) FROM events"_sql);
  EXPECT_EQ(sessionCounts, 2);  // "_s" and "_e" of the new session only
  EXPECT_GE(audience->recorder().tallyOf("ZIVAudienceEvaluating.evaluateFiltersForEvent"), 3u);
}

// Engagement that cannot be added (a sum of "_et" below zero or past the largest integer, a
// total past it) or that origin "auto" has no room for is left out, logged once, and the
// run is bundled all the same: every later pass would meet the same run. Each case runs
// on an engine of its own and reports its own failures.
struct UnaddableEngagement {
  struct Event {
    const char* name;
    const char* origin;
    std::optional<int64_t> engagement;
  };
  const char* id;  // the case's name in the test's name
  std::vector<Event> events;  // carrying "n" = 1, 2, 3
  std::optional<int64_t> lifetimeBefore;
  bool autoFull;
  size_t negativeLines;
  size_t refusedLines;
};

void PrintTo(const UnaddableEngagement& c, std::ostream* out) { *out << c.id; }

constexpr int64_t kLargestEngagement = std::numeric_limits<int64_t>::max();

const std::vector<UnaddableEngagement> kUnaddableEngagements = {
    {"SiblingsNegativeTime", {{"e", "app", {}}, {"_e", "fcm", -5}, {"e", "app", {}}}, {}, false, 1, 0},
    {"SiblingsNegativeTimeInARunThatStartsASession", {{"_s", "auto", {}}, {"_e", "fcm", -5}, {"e", "app", {}}}, {},
     false, 1, 0},
    {"SumPastTheLargestInteger", {{"_e", "auto", 100}, {"_e", "fcm", kLargestEngagement - 5}, {"e", "app", {}}}, {},
     false, 1, 0},
    {"TotalPastTheLargestInteger", {{"_e", "auto", 100}, {"e", "app", {}}, {"e", "app", {}}},
     kLargestEngagement - 5, false, 1, 0},
    {"OriginAutoFull", {{"_e", "auto", 100}, {"e", "app", {}}, {"e", "app", {}}}, {}, true, 0, 1},
};

class UnaddableEngagementBundling : public UploadEngineTest,
                                    public ::testing::WithParamInterface<UnaddableEngagement> {};

TEST_P(UnaddableEngagementBundling, IsLeftOutAndTheRunIsBundled) {
  const UnaddableEngagement& c = GetParam();
  auto stored = [&](const std::string& name) -> std::optional<int64_t> {
    auto attribute = onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue(name); });
    if (!attribute || !attribute->value() || !attribute->value()->isInt64()) return std::nullopt;
    return attribute->value()->int64Value();
  };
  startEngine();
  if (c.autoFull) fillOrigin("auto");
  if (c.lifetimeBefore) {
    ASSERT_TRUE(onWorker([&] {
      return engine->setUserPropertyInDatabaseOnWorkerQueue(
          ZIVUserAttribute::initWithOrigin("auto", "_lte", ZIVValue::initWithInt64(*c.lifetimeBefore), now()));
    }));
  }
  bundleAll();  // what the set-up logged
  monitor_->clear();
  int64_t n = 1;
  for (const auto& event : c.events) {
    ZIVObjectParameters parameters{{"n", I(n++)}};
    if (event.engagement) parameters.emplace("_et", I(*event.engagement));
    handle(event.name, parameters, event.origin);
  }

  bundleAll();
  dispatch::runUntilIdle();  // the error event of a refusal
  bundleAll();
  EXPECT_EQ(rawCount(), 0);
  EXPECT_EQ(stored("_lte"), c.lifetimeBefore);
  EXPECT_EQ(stored("_se"), std::nullopt);
  EXPECT_EQ(linesWithCode(kZIVUserEngagementTimeNegative), c.negativeLines);
  EXPECT_EQ(linesWithCode(kZIVUserPropertiesOverLimit), c.refusedLines);
  auto bundles = queued();
  auto run = std::find_if(bundles.begin(), bundles.end(),
                          [](const auto& bundle) { return numbers(bundle) == std::vector<int64_t>{1, 2, 3}; });
  ASSERT_NE(run, bundles.end()) << "the run is bundled";
  EXPECT_EQ(property(*run, "_lte"), c.lifetimeBefore);
  EXPECT_EQ(property(*run, "_se"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Bundling, UnaddableEngagementBundling, ::testing::ValuesIn(kUnaddableEngagements),
                         [](const ::testing::TestParamInfo<UnaddableEngagement>& info) { return info.param.id; });

TEST_F(Bundling, SamplingEverythingAwayDropsTheRunAndThePassGoesOn) {
  startEngine({{"measurement.event_sampling_enabled", "1"}}, {{.name = "sampled", .sampling = 1000000}});
  logNumbered(1, 3, "sampled");
  // Some of these may survive the one-in-a-million roll; the test only needs most to go.
  ASSERT_TRUE(bundle());
  EXPECT_EQ(rawCount(), 0);
  if (queueCount() == 0) {
    EXPECT_EQ(linesWithCode(kZIVNoEventsLeftAfterSampling), 1u);
  }
  logNumbered(4, 1, "kept");
  ASSERT_TRUE(bundle());
  auto bundles = queued();
  ASSERT_FALSE(bundles.empty());
  EXPECT_EQ(numbers(bundles.back()), std::vector<int64_t>{4});
}

// Rows that can never become a bundle are deleted with a "Data loss." line; the rest goes on.
TEST_F(Bundling, UnbundleableRowsAreDeletedAndTheRestIsBundled) {
  struct Case {
    const char* name;
    ZIVSqlText damage;
    int64_t code;
    std::vector<std::vector<int64_t>> expected;
  };
  const std::vector<Case> cases = {
      {"unreadable head row", "UPDATE raw_events SET data = X'0a02ff' WHERE rowid = (SELECT MIN(rowid) FROM raw_events)"_sql,
       kZIVDataLossDeletedRaw.code, {{2, 3}}},
      {"unreadable row mid-run",
       "UPDATE raw_events SET data = X'0a02ff' WHERE rowid = (SELECT MIN(rowid) + 1 FROM raw_events)"_sql, kZIVDataLossDeletedRaw.code,
       {{1}, {3}}},
      {"missing metadata", "DELETE FROM raw_events_metadata"_sql, kZIVDataLossDeletedRawEvents.code, {}},
      {"undecodable metadata", "UPDATE raw_events_metadata SET metadata = X'ff'"_sql, kZIVDataLossDeletedRawEvents.code, {}},
      // Its metadata stays for the later run that refers to it.
      {"a run without an end time before a sound one of the same metadata",
       "UPDATE raw_events SET timestamp = 0 WHERE rowid <= (SELECT MIN(rowid) + 1 FROM raw_events)"_sql, kZIVDataLossDeletedRawEvents.code, {{3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    startEngine();
    logNumbered(1, 3);
    execute(c.damage);
    bundleAll();
    EXPECT_EQ(numbersPerBundle(queued()), c.expected);
    EXPECT_EQ(rawCount(), 0);
    EXPECT_EQ(metadataCount(), 0);
    EXPECT_EQ(linesWithCode(c.code), 1u);
  }
}

// A failure at any statement of a bundle's transaction leaves everything as it was, and
// the next pass stores the same bundle.
TEST_F(Bundling, AFailedStatementLeavesNothingBehind) {
  startEngine();
  handle("_e", {{"n", I(1)}, {"_et", I(10)}});
  logNumbered(2, 1);
  auto snapshot = [&] {
    return std::vector<int64_t>{
        rawCount(),
        queueCount(),
        metadataCount(),
        number("SELECT COALESCE(SUM(lifetime_count), 0) FROM events"_sql),
        number("SELECT last_bundle_index FROM app_metadata"_sql),
        number("SELECT COUNT(*) FROM user_attributes WHERE name = '_lte'"_sql),
        number("SELECT COALESCE(SUM(daily_real_time_conversion_events_count), 0) FROM app_metadata"_sql),
    };
  };
  const auto before = snapshot();
  int failures = 0;
  for (int step = 1; step < 60; ++step) {
    onWorker([&] {
      engine->database()->failStepForTesting(step);
      return true;
    });
    bool stored = bundle();
    onWorker([&] {
      engine->database()->failStepForTesting(0);
      return true;
    });
    if (stored && queueCount() == 1) break;
    ++failures;
    ASSERT_EQ(snapshot(), before) << "step " << step;
  }
  EXPECT_GT(failures, 5);
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(numbers(bundles[0]), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(property(bundles[0], "_lte"), 10);
  EXPECT_EQ(bundles[0].integer(23), 1);
}

// An audience evaluator that fails at one chosen call (a database failure of its own)
// and otherwise gives one leaf result per bundle.
class FailingAudienceEvaluator : public ZIVRecordingAudienceEvaluator {
 public:
  enum class Step { None, Event, Property, Results };
  Step failing = Step::None;

  bool evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                               ZIVAudienceTimestampsCache& cache) override {
    return ZIVRecordingAudienceEvaluator::evaluateFiltersForEvent(event, aggregates, cache) && failing != Step::Event;
  }
  bool evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property, ZIVAudienceTimestampsCache* cache,
                                          std::optional<double> time) override {
    return ZIVRecordingAudienceEvaluator::evaluateFiltersForNanoUserProperty(property, cache, time) &&
           failing != Step::Property;
  }
  std::optional<LeafResults> resultsForBundling() override {
    if (failing == Step::Results) return std::nullopt;
    LeafResults results;
    auto result = ZIVPBAudienceLeafFilterResult::create();
    NanoSetInt32(result.get(), audience_leaf_filter_result_slot::kAudienceID, 7);
    results.push_back(std::move(result));
    return results;
  }
};

// A NO from the audiences abandons the bundle and leaves the raw events for the next pass;
// their results travel in the bundle once the evaluator answers.
TEST_F(Bundling, AnAudienceFailureAbandonsTheBundleUntilItAnswers) {
  using Step = FailingAudienceEvaluator::Step;
  for (Step step : {Step::Event, Step::Property, Step::Results}) {
    SCOPED_TRACE(static_cast<int>(step));
    TearDown();
    SetUp();
    auto evaluator = std::make_shared<FailingAudienceEvaluator>();
    evaluator->failing = step;
    ZIVExtensions::ScopeForTesting failing(
        [&](ZIVExtensions& extensions) { extensions.audiences = [evaluator](auto) { return evaluator; }; });
    startEngine();
    ZEDEzodurure::setUserPropertyString(foundation::PlistValue("Rome"), "trip");
    logNumbered(1, 2);
    EXPECT_FALSE(bundle());
    EXPECT_EQ(rawCount(), 2);
    EXPECT_EQ(queueCount(), 0);
    evaluator->failing = Step::None;
    EXPECT_TRUE(bundle());
    EXPECT_EQ(rawCount(), 0);
    auto bundles = queued();
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(numbers(bundles[0]), (std::vector<int64_t>{1, 2}));
    ASSERT_EQ(bundles[0].messages(29).size(), 1u);
    EXPECT_EQ(bundles[0].messages(29)[0]->integer(1), 7);
  }
}

}  // namespace
}  // namespace analytics::testing
