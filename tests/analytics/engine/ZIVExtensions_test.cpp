/*
 * Checks that ZIVExtensions::ScopeForTesting installs its changes for its lifetime and restores
 * the previous set when it ends. It also runs the upload engine with an empty extension set
 * installed through such a scope: events are still stored and bundled, with no audience results,
 * no reporters and no receipt validation.
 */
#include <gtest/gtest.h>

#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZEDEzodurureConnector.h"
#include "analytics/engine/ZIVExtensions.h"
#include "tests/analytics/engine/UploadTestSupport.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;

TEST(ZIVExtensionsScope, InstallsItsExtensionsForItsLifetimeAndPutsBackThoseBefore) {
  // Kept so the end of the test can check that the very same installed set is back.
  const auto before = ZIVExtensions::current();
  auto screens = std::make_shared<ZIVRecordingScreenViewReporting>();
  auto receipts = std::make_shared<ZIVRecordingReceiptFacts>();
  {
    ZIVExtensions::ScopeForTesting outer([&](ZIVExtensions& extensions) { extensions.screenReporter = screens; });
    {
      ZIVExtensions::ScopeForTesting inner([&](ZIVExtensions& extensions) { extensions.receiptFacts = receipts; });
      // The inner scope still sees the outer scope's screen reporter, so each scope starts from
      // the set that is current when it is made.
      EXPECT_EQ(ZIVExtensions::current()->screenReporter, screens);
      EXPECT_EQ(ZIVExtensions::current()->receiptFacts, receipts);
    }
    EXPECT_EQ(ZIVExtensions::current()->screenReporter, screens);
    // The inner scope's receipt facts are gone once it ends.
    EXPECT_FALSE(ZIVExtensions::current()->receiptFacts);
  }
  EXPECT_EQ(ZIVExtensions::current(), before);
}

// The engine with no part plugged in: it makes no reporters and no audience evaluator, and
// stores, bundles and answers as it does without them.
class WithoutExtensions : public UploadEngineTest {
 protected:
  void SetUp() override {
    UploadEngineTest::SetUp();
    // Installed after the base SetUp, so the engine started later sees no extensions.
    none.emplace(ZIVExtensions{});
  }
  void TearDown() override {
    // The scope ends before the base TearDown, undoing the two steps in reverse order.
    none.reset();
    UploadEngineTest::TearDown();
  }
  // Held in an optional so the scope is created in SetUp and ended in TearDown, not bound to the
  // fixture's own lifetime.
  std::optional<ZIVExtensions::ScopeForTesting> none;
};

TEST_F(WithoutExtensions, EventsAreStoredAndBundledWithNoAudienceResultsAndNoValidReceipt) {
  startEngine();
  EXPECT_FALSE(engine->sessionReporter());
  EXPECT_FALSE(onWorker([&] { return engine->state().audiences != nullptr; }));
  EXPECT_FALSE(onWorker([&] { return engine->state().searchAdReporter != nullptr; }));

  ZEDEzodurure::setUserPropertyString(PlistValue("Rome"), "trip");
  // No screen reporter: a screen view goes nowhere.
  ZIVAnalytics::logEventWithName("screen_view", {{"screen_name", text("Trips")}});
  logNumbered(1, 2);
  handle("_iap", {{"n", I(3)}});
  // Only the two numbered events and `_iap` are stored; the screen view left no row.
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"e", "e", "_iap"}));
  EXPECT_EQ(conditionalProperties->processed, 0);

  ASSERT_TRUE(bundle());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(names(bundles[0]), (std::vector<std::string>{"e", "e", "_iap"}));
  EXPECT_TRUE(bundles[0].messages(29).empty());
  // The third event of the bundle, the `_iap` one, carries "validated" = 0.
  EXPECT_EQ(wire::eventParameter(*bundles[0].messages(2)[2], "validated"), 0);
  EXPECT_EQ(audience->recorder().count(), 0u);
  EXPECT_EQ(receipts->recorder().count(), 0u);
}

TEST_F(WithoutExtensions, TheConnectorSetsAndListsNoConditionalProperty) {
  startEngine();
  auto connector = ZEDEzodurureConnector::create();
  // The set, the clear and the listing leave no trace: the recorder sees no call.
  connector->setConditionalUserProperty({{"name", PlistValue(std::string("level"))},
                                         {"value", PlistValue(std::string("3"))},
                                         {"origin", PlistValue(std::string("fiam"))}});
  connector->clearConditionalUserProperty("level", "fiam", "_cl", {{"a", PlistValue(std::string("1"))}});
  EXPECT_TRUE(connector->conditionalUserProperties("fiam", "").empty());
  EXPECT_EQ(conditional->recorder().count(), 0u);
}

}  // namespace
}  // namespace analytics::testing
