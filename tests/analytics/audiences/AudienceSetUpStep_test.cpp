#include <gtest/gtest.h>

#include "analytics/audiences/ZIVAudience.h"
#include "analytics/audiences/InstallAudiences.h"
#include "analytics/audiences/ZIVAudienceEvaluator.h"
#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/audiences/AudienceEngineTestSupport.h"

namespace analytics::testing {
namespace {

class AudienceSetUpStepTest : public EngineEventTest {
 protected:
  void TearDown() override {
    maker.reset();
    EngineEventTest::TearDown();
  }
  // Plugs in `make` as the engine's audience maker.
  void useMaker(ZIVExtensions::AudienceMaker make) {
    maker.emplace([&](ZIVExtensions& extensions) { extensions.audiences = std::move(make); });
  }
  std::optional<ZIVExtensions::ScopeForTesting> maker;
};

// The step makes one component over the engine's database and keeps it: every later call
// of bundling reaches that same component, so its prepared filters outlive a call.
TEST_F(AudienceSetUpStepTest, MakesOneComponentOverTheEnginesDatabase) {
  int made = 0;
  ZIVExtensions plugged;
  addAudiences(plugged);
  useMaker([&, make = plugged.audiences](std::shared_ptr<ZIVDatabase> database) {
    ++made;
    return make(std::move(database));
  });
  startEngine();
  ASSERT_TRUE(engine->didInitializeComponents());
  EXPECT_EQ(made, 1);
  auto component = onWorker([&] { return engineAudience(*engine); });
  ASSERT_TRUE(component);
  EXPECT_EQ(component->database(), engine->database());

  // The engine's own evaluator reaches that component.
  auto engineEvaluator = onWorker([&] { return engine->state().audiences; });
  ASSERT_TRUE(engineEvaluator);
  auto& evaluator = *engineEvaluator;
  auto filter = eventFilter(0, "purchase", {}, numberFilter(2, "0").get());
  std::vector<std::unique_ptr<ZIVPBAudience>> audiences;
  audiences.push_back(audience(1, {filter.get()}));
  auto counts = *ZIVEventAggregates::initWithName("purchase", 1, 1, 1, 0);
  auto event = ZIVEvent::initWithOrigin("app", true, "purchase", now(), 0, ZIVObjectParameters{});
  ASSERT_TRUE(onWorker([&] {
    auto cache = evaluator.newTimestampsCache();
    return evaluator.updateAudiences(audiences) && evaluator.evaluateFiltersForEvent(*event, counts, *cache) &&
           evaluator.evaluateFiltersForEvent(*event, counts, *cache);
  }));
  EXPECT_EQ(component->preparedFilters().size(), 1u);
  EXPECT_EQ(made, 1);
}

// No component (no database to make it over): the set-up fails and collection is off.
TEST_F(AudienceSetUpStepTest, NoComponentFailsTheSetUp) {
  useMaker([](std::shared_ptr<ZIVDatabase>) { return std::shared_ptr<ZIVAudienceEvaluating>(); });
  startEngine();
  EXPECT_FALSE(engine->didInitializeComponents());
  EXPECT_FALSE(engine->isEnabled());
  EXPECT_EQ(messagesWithCode(kZIVFailedStartAnalyticsAnalytics), std::vector<std::string>{"Failed to start Analytics. Analytics is disabled"});
  EXPECT_FALSE(onWorker([&] { return engine->state().audiences; }));
}

}  // namespace
}  // namespace analytics::testing
