/*
 * Checks that addAudiences fills only the conditional property controller and the audience
 * component factory of a ZIVExtensions, and that ZIVAudienceEvaluator passes a bundling pass
 * through to the component. The first test also covers the degenerate paths: the factory gives
 * nothing for a null database, and an evaluator without a component gives no bundling results but
 * still hands out a timestamps cache. The second opens a real database over the fixture's
 * persisted state, loads one sequence audience, and evaluates two purchase events against one
 * cache. It then reads both times back from the single bundled leaf.
 */
#include "analytics/audiences/InstallAudiences.h"

#include <gtest/gtest.h>

#include "analytics/audiences/ZIVAudienceEvaluator.h"
#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/engine/ZIVExtensions.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

TEST(InstallAudiencesTest, PlugsInTheControllerAndTheAudienceMakerOnly) {
  ZIVExtensions extensions;
  addAudiences(extensions);
  auto controller = extensions.conditionalProperties;
  EXPECT_EQ(controller, ZIVConditionalUserPropertyController::sharedInstance());
  // Every other slot must stay empty, so a new hook set by addAudiences shows up here as a
  // failure.
  EXPECT_FALSE(extensions.screenReporter || extensions.receiptFacts || extensions.sessionReporter ||
               extensions.searchAdReporter || extensions.isAppActive || extensions.internalEventLogger);
  // The engine's set-up makes its component over its database, and none without one.
  ASSERT_TRUE(extensions.audiences);
  EXPECT_FALSE(extensions.audiences(nullptr));
  // Without a component bundling fails as on a database failure.
  ZIVAudienceEvaluator evaluator(nullptr);
  EXPECT_FALSE(evaluator.resultsForBundling());
  // The cache is handed out even without a component; the cast checks that its dynamic type is the
  // audiences cache.
  EXPECT_TRUE(std::dynamic_pointer_cast<audiences::ZIVAudienceTimestampsCache>(evaluator.newTimestampsCache()));
  // A request without an engine is dropped.
  ZIVConditionalUserProperty record;
  // Nothing is asserted: the test passes as long as this call returns without crashing.
  controller->setConditionalUserProperty(&record, "p");
}

class AudienceEvaluatorTest : public DatabaseTest {};

// The seam's calls in a bundling pass's order reach the component with the pass's cache.
TEST_F(AudienceEvaluatorTest, ForwardsABundlingPassWithItsCache) {
  // A null error out is passed, so only the returned pointer shows whether opening worked.
  std::shared_ptr<ZIVDatabase> database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, nullptr);
  ASSERT_TRUE(database);
  ZIVAudienceEvaluator evaluator(ZIVAudience::initWithDatabase(database));
  // The sequence option makes the filter record sequence timestamps, which is what the leaf is
  // checked for below.
  auto sequence = eventFilter(0, "purchase", {}, nullptr, {.sequence = true});
  std::vector<std::unique_ptr<ZIVPBAudience>> audiences;
  audiences.push_back(audience(1, {sequence.get()}));
  ASSERT_TRUE(evaluator.updateAudiences(audiences));
  auto cache = evaluator.newTimestampsCache();
  auto counts = *ZIVEventAggregates::initWithName("purchase", 1, 1, 1, 0);
  // The two times are in different seconds, so both are kept rather than collapsed into one.
  for (double time : {1000.0, 1002.0}) {
    auto event = ZIVEvent::initWithOrigin("app", true, "purchase", time, 0, ZIVObjectParameters{});
    // The same cache is passed to both calls, so both times accumulate in one pass.
    ASSERT_TRUE(evaluator.evaluateFiltersForEvent(*event, counts, *cache));
  }
  auto leaves = evaluator.resultsForBundling();
  ASSERT_TRUE(leaves);
  ASSERT_EQ(leaves->size(), 1u);
  // Reads the current result data of the only leaf, then the sequence timestamp entries inside it.
  auto current = NanoGetMessage<ZIVPBResultData>(leaves->front().get(), audience_leaf_filter_result_slot::kCurrent);
  auto entries = NanoGetArray<ZIVPBSequenceFilterResultTimestamp>(current.get(),
                                                                  result_data_slot::kSequenceFilterTimestamps);
  ASSERT_EQ(entries->size(), 1u);
  // Each entry is a nested message held in the array variant; its eval timestamps array holds the
  // recorded times.
  auto times = NanoGetArray(std::get<std::unique_ptr<NanoMessageBase>>((*entries)[0]).get(),
                            sequence_filter_result_timestamp_slot::kEvalTimestamps);
  EXPECT_EQ(times->size(), 2u);  // both times of the one pass
}

}  // namespace
}  // namespace analytics::testing
