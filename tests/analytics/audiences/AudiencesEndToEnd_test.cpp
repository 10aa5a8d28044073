#include <gtest/gtest.h>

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
    installEngineAudience();
  }
  void TearDown() override {
    UploadEngineTest::TearDown();
    uninstallEngineAudience();
  }

  // Serves `audiences` in the configuration and takes every batch.
  void serve(std::vector<wire::Message> audiences) {
    useService();
    auto dependencies = currentDependencies();
    dependencies.configureNetwork = [ca = service->caFile()](vorare::ZUZNetwork& network) {
      network.setTestOptions({ca, false});
    };
    useAudienceStepWork(dependencies, &seams);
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
  EXPECT_EQ(linesWithCode(6009), 1u);  // the audience with a negative ID is left out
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

// Audiences the evaluation cannot use are logged and left out; the rest installs and the
// bundle goes up with its event.
TEST_F(AudiencesEndToEndTest, ABadAudienceNeverStopsTheUpload) {
  constexpr int64_t kRegularExpression = 1;
  constexpr int64_t kBeginsWith = 2;
  struct Case {
    const char* what;
    wire::Message filter;
    std::string word;
    int64_t code;                        // logged at least once
    std::vector<int64_t> leafAudiences;  // the uploaded leaves' audiences
  };
  const std::vector<Case> cases = {
      {"a pattern that does not compile", wa::stringFilter(kRegularExpression, "("), "x", 6009, {1}},
      {"an expression that is not UTF-8", wa::stringFilter(kExactMatch, "\xff\xfe"), "x", 6009, {1}},
      {"a match over its limit", wa::stringFilter(kRegularExpression, "(a+)+$"), std::string(28, 'a') + "b", 9007, {1}},
      {"an expression of 10,000 characters", wa::stringFilter(kBeginsWith, std::string(10000, 'a')), "aaa", 0, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    serve({wa::audience(1, {wa::eventFilter(0, "level_up", {})}),
           wa::audience(2, {wa::eventFilter(0, "level_up", {wa::parameterFilter("word", c.filter)})})});
    startEngine();
    logEvent("level_up", {{"word", ZIVObject(PlistValue(c.word))}});
    upload();
    if (c.code) {
      EXPECT_GE(linesWithCode(c.code), 1u);
    }
    auto uploads = service->uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_TRUE(uploads[0].batch);
    EXPECT_EQ(uploads[0].batch->messages(1).size(), 1u);
    std::vector<int64_t> audiences;
    for (const auto& leaf : leavesOfUpload(0)) audiences.push_back(leaf.audienceID);
    EXPECT_EQ(audiences, c.leafAudiences);
  }
}

}  // namespace
}  // namespace analytics::testing
