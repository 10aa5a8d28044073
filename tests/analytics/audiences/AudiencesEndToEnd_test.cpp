#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "tests/analytics/audiences/AudienceEngineTestSupport.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;
namespace wa = wire_audience;

constexpr int64_t kGreaterThan = 2;
constexpr int64_t kExactMatch = 5;

// The engine with its own audience component, fetching its configuration from the loopback
// service and uploading there.
class AudiencesEndToEndTest : public UploadEngineTest {
 protected:
  void SetUp() override {
    UploadEngineTest::SetUp();
    engineAudience.emplace(plugEngineAudience);
  }
  void TearDown() override {
    engineAudience.reset();
    UploadEngineTest::TearDown();
  }
  std::optional<ZIVExtensions::ScopeForTesting> engineAudience;

  // Serves `audiences` in the configuration and takes every batch.
  void serve(std::vector<wire::Message> audiences) {
    useService();
    auto dependencies = currentDependencies();
    dependencies.configureNetwork = [ca = service->caFile()](vorare::ZUZNetwork& network) {
      network.setTestOptions({ca, false});
    };
    ZIVMeasurement::setDependenciesForTesting(dependencies);
    auto config = wire::configMessage(kAppID);
    for (auto& audience : audiences) config.add(6, std::move(audience));
    service->setDefault("GET", MeasurementService::configPath(kAppID), Answer(200, {}, wire::encode(config)));
    service->setDefault("POST", "/a", Answer(204));
  }
  // The leaves of the bundles of the `index`th upload.
  std::vector<UploadedLeaf> leavesOfUpload(size_t index) {
    auto uploads = service->uploads();
    EXPECT_GT(uploads.size(), index);
    if (uploads.size() <= index || !uploads[index].batch) return {};
    std::vector<UploadedLeaf> leaves;
    for (const auto* bundle : uploads[index].batch->messages(1)) {
      auto more = UploadedLeaf::of(*bundle);
      leaves.insert(leaves.end(), more.begin(), more.end());
    }
    return leaves;
  }
  int64_t seconds() const { return static_cast<int64_t>(now()); }
};

TEST_F(AudiencesEndToEndTest, BundlesCarryTheResultsAndThenWhatChanged) {
  serve({wa::audience(1,
                      {wa::eventFilter(0, "level_up", {wa::parameterFilter("score", wa::numberFilter(kGreaterThan, "10"))}),
                       wa::eventFilter(2, "level_up", {}, wa::numberFilter(kGreaterThan, "1"),
                                       {.dynamic = true, .sessionScoped = true}),
                       wa::eventFilter(3, "level_up", {}, std::nullopt, {.sequence = true})},
                      {wa::propertyFilter(1, "tier", wa::stringFilter(kExactMatch, "gold"))}),
         wa::audience(-1, {wa::eventFilter(0, "level_up", {})})});
  startEngine();
  const int64_t t = seconds();
  logEvent("level_up", {{"score", I(20)}});
  clock_->advance(1);
  ZEDEzodurure::setUserPropertyString(ZIVObject(PlistValue(std::string("gold"))), "tier");
  logEvent("level_up", {{"score", I(5)}});
  upload();
  EXPECT_EQ(linesWithCode(kZIVAudienceDefinitionInvalidAudience), 1u);  // the audience with a negative ID is left out
  // A new user property starts a bundle of its own: one leaf per bundle.
  auto leaves = leavesOfUpload(0);
  ASSERT_EQ(leaves.size(), 2u);
  // Filter 0 (score > 10) and the sequence filter 3 say YES at once; the session count of
  // one is not above 1 (filter 2 NO); the property is not set yet.
  const UploadedLeaf::Data afterFirst{{0b1101}, {0b1001}, {}, {{3, {t}}}};
  EXPECT_EQ(leaves[0].audienceID, 1);
  EXPECT_EQ(leaves[0].current, afterFirst);
  EXPECT_FALSE(leaves[0].previous);
  EXPECT_EQ(leaves[0].newAudience, true);
  // Then score 5 leaves filter 0's YES standing, the property matches, the second event
  // makes the count filter YES at its time, and the sequence holds both times.
  const UploadedLeaf::Data afterSecond{{0b1111}, {0b1111}, {{2, t + 1}}, {{3, {t, t + 1}}}};
  EXPECT_EQ(leaves[1].current, afterSecond);
  EXPECT_EQ(leaves[1].previous, afterFirst);
  EXPECT_EQ(leaves[1].newAudience, false);

  // A new session forgets the session-scoped answer; its first event is counted afresh.
  clock_->advance(1);
  handle("_s");
  logEvent("level_up", {{"score", I(1)}});
  upload();
  leaves = leavesOfUpload(1);
  ASSERT_EQ(leaves.size(), 1u);
  // The sequence keeps only its last stored time from before this pass.
  const UploadedLeaf::Data afterSession{{0b1111}, {0b1011}, {}, {{3, {t + 1, t + 2}}}};
  EXPECT_EQ(leaves[0].current, afterSession);
  EXPECT_EQ(leaves[0].previous, afterSecond);
  EXPECT_EQ(leaves[0].newAudience, false);

  // Nothing changes: the leaf carries no previous results.
  clock_->advance(1);
  logEvent("other");
  upload();
  leaves = leavesOfUpload(2);
  ASSERT_EQ(leaves.size(), 1u);
  // Unchanged: no previous results, and the sequence cut to its last time.
  const UploadedLeaf::Data unchanged{{0b1111}, {0b1011}, {}, {{3, {t + 2}}}};
  EXPECT_EQ(leaves[0].current, unchanged);
  EXPECT_FALSE(leaves[0].previous);
  EXPECT_EQ(leaves[0].newAudience, false);
}

// Audiences the evaluation cannot use, and stored ones damaged, are logged and left out;
// the rest installs and the bundle goes up with its event. A row with `damage` uploads
// once, then damages what is stored, logs the event again and uploads again.
TEST_F(AudiencesEndToEndTest, ABadAudienceNeverStopsTheUpload) {
  constexpr int64_t kRegularExpression = 1;
  constexpr int64_t kBeginsWith = 2;
  using Test = std::remove_pointer_t<decltype(this)>;
  struct Case {
    const char* what;
    wire::Message filter;                // audience 2's parameter filter on "word"
    std::string word;
    int64_t code;                        // logged at least once
    std::vector<int64_t> leafAudiences;  // the last upload's leaves' audiences
    std::function<void(Test&)> damage = {};
    std::optional<wire::Message> config = {};  // served in place of audiences 1 and 2
    std::function<void(Test&)> check = {};     // what else must hold at the end
  };
  auto exact = [](const char* word) { return wa::stringFilter(kExactMatch, word); };
  auto storedEventFilters = [](int64_t expected) {
    return [expected](Test& t) { EXPECT_EQ(t.number("SELECT COUNT(*) FROM event_filters"_sql), expected); };
  };
  // More audiences than the configuration allows, with a setting beside them.
  auto tooMany = wire::configMessage(kAppID, {{"measurement.audience.filter_result_max_count", "300"}});
  for (int64_t id = 1; id <= 51; ++id) tooMany.add(6, wa::audience(id, {wa::eventFilter(0, "level_up", {})}));
  const std::vector<Case> cases = {
      {"a pattern that does not compile", wa::stringFilter(kRegularExpression, "("), "x", kZIVAudienceDefinitionInvalidAudience.code, {1}},
      {"an expression that is not UTF-8", wa::stringFilter(kExactMatch, "\xff\xfe"), "x", kZIVAudienceDefinitionInvalidAudience.code, {1}},
      {"a match over its limit", wa::stringFilter(kRegularExpression, "(a+)+$"), std::string(28, 'a') + "b", kZIVRegularExpressionMatchExceeded.code, {1}},
      {"an expression of 10,000 characters", wa::stringFilter(kBeginsWith, std::string(10000, 'a')), "aaa", 0, {1, 2}},
      {"an audience list that does not decode", exact("x"), "x", kZIVConfigurationDataInvalid.code, {1, 2},
       [](Test& t) {
         // The next fetch answers a configuration whose audience field holds no message.
         auto broken = wire::configMessage(kAppID).add(6, std::string("\xff\xff\xff"));
         t.service->setDefault("GET", MeasurementService::configPath(kAppID), Answer(200, {}, wire::encode(broken)));
         ASSERT_TRUE(t.onWorker([&] { return t.engine->database()->updateRemoteConfigSuccessfulTimestamp(0, nullptr); }));
       },
       std::nullopt, storedEventFilters(2)},
      {"51 audiences", exact("x"), "x", kZIVConfigurationContainsTooMany.code, {}, {}, tooMany,
       [storedEventFilters](Test& t) {
         storedEventFilters(0)(t);
         EXPECT_EQ(t.onWorker([&] { return t.engine->remoteConfigInstance()->maxFilterResultCount(); }), 300);
       }},
      // Its first answer was NO, so the next event evaluates it again.
      {"a stored filter of corrupt bytes", exact("x"), "y", kZIVEventFilterContainsNoData.code, {1, 2},
       [](Test& t) { t.execute("UPDATE event_filters SET data = x'ffffff' WHERE audience_id = 2"_sql); }},
      // Read as none and written afresh: audience 2 keeps its leaf.
      {"a stored result of corrupt bytes", exact("x"), "x", 0, {1, 2},
       [](Test& t) { t.execute("UPDATE audience_filter_values SET current_results = x'ffffff' WHERE audience_id = 2"_sql); },
       std::nullopt,
       [](Test& t) {
         auto leaves = t.leavesOfUpload(1);
         ASSERT_EQ(leaves.size(), 2u);
         EXPECT_EQ(leaves[1].current.status, std::vector<uint64_t>{1});
         EXPECT_EQ(leaves[1].current.results, std::vector<uint64_t>{1});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    serve({wa::audience(1, {wa::eventFilter(0, "level_up", {})}),
           wa::audience(2, {wa::eventFilter(0, "level_up", {wa::parameterFilter("word", c.filter)})})});
    if (c.config) {
      service->setDefault("GET", MeasurementService::configPath(kAppID), Answer(200, {}, wire::encode(*c.config)));
    }
    startEngine();
    logEvent("level_up", {{"word", ZIVObject(PlistValue(c.word))}});
    upload();
    if (c.damage) {
      c.damage(*this);
      logEvent("level_up", {{"word", ZIVObject(PlistValue(c.word))}});
      upload();
    }
    if (c.code) {
      EXPECT_GE(linesWithCode(c.code), 1u);
    }
    auto uploads = service->uploads();
    ASSERT_EQ(uploads.size(), c.damage ? 2u : 1u);
    ASSERT_TRUE(uploads.back().batch);
    EXPECT_EQ(uploads.back().batch->messages(1).size(), 1u);
    std::vector<int64_t> audiences;
    for (const auto& leaf : leavesOfUpload(uploads.size() - 1)) audiences.push_back(leaf.audienceID);
    EXPECT_EQ(audiences, c.leafAudiences);
    if (c.check) c.check(*this);
  }
}

}  // namespace
}  // namespace analytics::testing
