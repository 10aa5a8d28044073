#include "analytics/audiences/InstallAudiences.h"

#include <gtest/gtest.h>

#include "analytics/audiences/ZIVAudienceEvaluator.h"
#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

TEST(InstallAudiencesTest, InstallsTheControllerAndTheEvaluatorOnce) {
  installAudiences();
  auto controller = ZIVConditionalUserPropertyControlling::sharedInstance();
  EXPECT_EQ(controller, ZIVConditionalUserPropertyController::sharedInstance());
  auto evaluator = std::dynamic_pointer_cast<ZIVAudienceEvaluator>(ZIVAudienceEvaluating::sharedInstance());
  ASSERT_TRUE(evaluator);
  // The engine's set-up makes its component over its database, and none without one.
  auto maker = ZIVAudienceEvaluating::audienceMaker();
  ASSERT_TRUE(maker);
  EXPECT_FALSE(maker(nullptr));
  installAudiences();
  EXPECT_EQ(ZIVAudienceEvaluating::sharedInstance(), evaluator);
  // Without a running engine there is no database: bundling fails as on a database failure.
  EXPECT_FALSE(evaluator->resultsForBundling());
  EXPECT_TRUE(std::dynamic_pointer_cast<audiences::ZIVAudienceTimestampsCache>(evaluator->newTimestampsCache()));
  // A request without an engine is dropped.
  ZIVConditionalUserProperty record;
  controller->setConditionalUserProperty(&record, "p");
  ZIVConditionalUserPropertyControlling::setSharedInstance(nullptr);
  ZIVAudienceEvaluating::setSharedInstance(nullptr);
  ZIVAudienceEvaluating::setAudienceMaker({});
}

class AudienceEvaluatorTest : public DatabaseTest {};

// The seam's calls in a bundling pass's order reach the component with the pass's cache.
TEST_F(AudienceEvaluatorTest, ForwardsABundlingPassWithItsCache) {
  std::shared_ptr<ZIVDatabase> database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, nullptr);
  ASSERT_TRUE(database);
  ZIVAudienceEvaluator evaluator(ZIVAudience::initWithDatabase(database));
  auto sequence = eventFilter(0, "purchase", {}, nullptr, {.sequence = true});
  std::vector<std::unique_ptr<ZIVPBAudience>> audiences;
  audiences.push_back(audience(1, {sequence.get()}));
  ASSERT_TRUE(evaluator.updateAudiences(audiences));
  auto cache = evaluator.newTimestampsCache();
  auto counts = *ZIVEventAggregates::initWithName("purchase", 1, 1, 1, 0);
  for (double time : {1000.0, 1002.0}) {
    auto event = ZIVEvent::initWithOrigin("app", true, "purchase", time, 0, ZIVObjectParameters{});
    ASSERT_TRUE(evaluator.evaluateFiltersForEvent(*event, counts, *cache));
  }
  auto leaves = evaluator.resultsForBundling();
  ASSERT_TRUE(leaves);
  ASSERT_EQ(leaves->size(), 1u);
  auto current = NanoGetMessage<ZIVPBResultData>(leaves->front().get(), audience_leaf_filter_result_slot::kCurrent);
  auto entries = NanoGetArray<ZIVPBSequenceFilterResultTimestamp>(current.get(),
                                                                  result_data_slot::kSequenceFilterTimestamps);
  ASSERT_EQ(entries->size(), 1u);
  auto times = NanoGetArray(std::get<std::unique_ptr<NanoMessageBase>>((*entries)[0]).get(),
                            sequence_filter_result_timestamp_slot::kEvalTimestamps);
  EXPECT_EQ(times->size(), 2u);  // both times of the one pass
}

}  // namespace
}  // namespace analytics::testing
