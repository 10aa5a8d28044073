/*
 * Checks through the engine how in-app purchase transactions are deduplicated, and how stored
 * purchases move the lifetime value. The fixture's filter helper runs filterPurchaseTransactions
 * until idle and reports the kept transactions and the queue the callback ran on. The count helper
 * tallies monitor entries by code, so each test asserts both what came out and what was logged.
 * Fingerprints are expected to outlive an engine restart on the same home until they are released.
 * A failed database step or a destroyed engine must not drop or misreport a purchase.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/purchases/ZIVInAppPurchaseTransactionReporter.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"
#include "tests/support/ScriptedProductStore.h"

namespace analytics::testing {
namespace {

using storekit::SKPaymentTransaction;
using storekit::SKPaymentTransactionState;
using Transactions = ZIVMeasurement::Transactions;

// Builds a transaction with a fixed date and the given identifier, state and product. Two calls
// with equal arguments therefore describe the same purchase, which the restart check relies on.
storekit::SKPaymentTransactionPtr purchase(std::string id, SKPaymentTransactionState state = SKPaymentTransactionState::Purchased,
                                           std::string productID = "gold") {
  auto made = std::make_shared<SKPaymentTransaction>();
  made->transactionState = state;
  made->transactionIdentifier = std::move(id);
  made->transactionDate = foundation::Date::fromMicrosecondsSince1970(1704164645000000);
  made->payment = {std::move(productID), 1};
  return made;
}

class PurchaseDeduplicationTest : public EngineEventTest {
 protected:
  // Filters through the engine and waits for the callback; answers the kept transactions
  // and whether the callback ran on the worker queue.
  std::pair<Transactions, bool> filter(Transactions transactions) {
    std::optional<Transactions> kept;
    bool onWorker = false;
    // The callback captures by reference, so runUntilIdle must drain the queues before kept and
    // onWorker are read. A callback that never runs yields an empty list plus a test failure.
    engine->filterPurchaseTransactions(std::move(transactions), [&](Transactions result) {
      onWorker = engine->scheduler()->workerQueue()->isCurrent();
      kept = std::move(result);
    });
    dispatch::runUntilIdle();
    EXPECT_TRUE(kept) << "no callback";
    return {kept.value_or(Transactions{}), onWorker};
  }
  // Stops the engine and starts a new one on the same app home.
  void restartEngine() {
    dispatch::runUntilIdle();
    engine.reset();
    resetProcessState();
    startEngine();
  }
  // Counts monitor entries with a matching code, including lines logged by earlier steps of the
  // same test, so expected counts are cumulative.
  size_t count(int64_t code) const {
    size_t found = 0;
    for (const auto& entry : monitor_->entries()) found += entry.code == code;
    return found;
  }
  size_t count(const ZIVLogCode& line) const { return count(line.code); }
};

TEST_F(PurchaseDeduplicationTest, KeepsEachPurchaseOnceAcrossRestarts) {
  startEngine();
  auto first = purchase("1000");
  // Four transactions go in. The test expects the purchased one and the one without a fingerprint
  // to pass, the other two to be filtered out, and the callback to run off the worker queue.
  auto [kept, onWorker] = filter({first, purchase("1001", SKPaymentTransactionState::Restored),
                                  purchase("1002", SKPaymentTransactionState::Failed), purchase("0-0")});
  ASSERT_EQ(kept.size(), 2u);  // the purchase and the one without a fingerprint
  EXPECT_EQ(kept[0], first);
  EXPECT_FALSE(onWorker);
  EXPECT_EQ(count(kZIVPurchaseNilEmptyFingerprint), 1u);
  // The same object passed again is dropped as a duplicate, and that is logged once.
  EXPECT_TRUE(filter({first}).first.empty());
  EXPECT_EQ(count(kZIVPurchaseDuplicateNotReported), 1u);

  restartEngine();
  // A new object with the same identifier is still dropped after the restart, so the fingerprint
  // persisted. An empty input yields an empty result.
  EXPECT_TRUE(filter({purchase("1000")}).first.empty());
  EXPECT_EQ(filter({}).first.size(), 0u);

  // A released fingerprint lets the purchase through again.
  engine->releasePurchaseFingerprints({*ZIVInAppPurchaseTransactionReporter::transactionFingerprint(first)});
  EXPECT_EQ(filter({first}).first.size(), 1u);
}

TEST_F(PurchaseDeduplicationTest, ADatabaseFailureKeepsThePurchase) {
  startEngine();
  // Arms the database, on the worker queue, to fail one step. The failed save is logged, and the
  // purchase is still passed on rather than dropped.
  onWorker([&] {
    engine->database()->failStepForTesting(1);
    return true;
  });
  auto kept = filter({purchase("2000")}).first;
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(count(kZIVFailedSavePurchaseFingerprint), 1u);
}

TEST_F(PurchaseDeduplicationTest, NoCallbackOnceTheEngineIsGone) {
  startEngine();
  std::atomic<bool> called = false;
  auto worker = engine->scheduler()->workerQueue();
  // Suspending the worker keeps the filter block queued until the engine, its seams and the
  // process state are gone. Resuming then runs the block after the engine has been destroyed.
  worker->suspend();
  engine->filterPurchaseTransactions({purchase("3000")}, [&](Transactions) { called = true; });
  std::weak_ptr<ZIVMeasurement> gone = engine;
  engine.reset();
  seams.reset();
  resetProcessState();
  worker->resume();
  dispatch::runUntilIdle();
  // The weak pointer shows that the engine was destroyed, not merely unreferenced here, before the
  // test checks that the callback never ran.
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(called.load());
}

TEST_F(PurchaseDeduplicationTest, ADeliveredPurchaseIsStoredOnceEvenWhenItsFirstReportFailed) {
  // The process's product cache outlives the test: a product of its own keeps it unknown.
  static int run = 0;
  std::string productID = "path.gold." + std::to_string(++run);
  testsupport::ScopedProductStore store;
  store->add(testsupport::ScriptedProductStore::product(productID, "0.99", "EUR"));
  startEngine();
  // The first product lookup fails, so the first delivery cannot be reported. Of three deliveries
  // of one transaction, exactly one must be stored with the product's price, and one must be
  // logged as a duplicate.
  store->failNext(1, foundation::Error{"SKErrorDomain", 2, "Cannot connect", {}});
  auto queue = storekit::SKPaymentQueue::defaultQueue();
  for (int delivery = 0; delivery < 3; ++delivery) {
    queue->deliverUpdatedTransactions({purchase("4000", SKPaymentTransactionState::Purchased, productID)});
    dispatch::runUntilIdle();
  }
  auto events = stored();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "_iapx");
  EXPECT_EQ(events[0].parameter("product_id"), productID);
  // The price is stored in millionths: 0.99 × 1,000,000 = 990000.
  EXPECT_EQ(events[0].parameter("value"), "990000");
  EXPECT_EQ(events[0].parameter("currency"), "EUR");
  EXPECT_EQ(count(kZIVCannotRequestProductInformation), 1u);
  EXPECT_EQ(count(kZIVPurchaseDuplicateNotReported), 1u);
}

}  // namespace
}  // namespace analytics::testing

namespace analytics::testing {
namespace {

// The engine's lifetime value, through the public interface and the pipeline.
class LifetimeValuePipelineTest : public EngineEventTest {
 protected:
  // Reads user attributes, internal ones included, on the worker queue. It answers the named one
  // only when its value is a 64-bit integer, and nullopt otherwise.
  std::optional<int64_t> total(const std::string& name) {
    return onWorker([&]() -> std::optional<int64_t> {
      auto all = engine->database()->userAttributesIncludingInternal(true, nullptr);
      for (const auto& property : all.value_or(std::vector<std::shared_ptr<ZIVUserAttribute>>{})) {
        if (property->name() == name && property->value() && property->value()->isInt64()) {
          return property->value()->int64Value();
        }
      }
      return std::nullopt;
    });
  }
};

TEST_F(LifetimeValuePipelineTest, StoredPurchasesMoveTheirTotalAndRefusedOnesAreNotStored) {
  startEngine();
  logEvent("purchase", {{"currency", foundation::PlistValue(std::string("usd"))}, {"value", foundation::PlistValue(9.99)}});
  // Only one purchase is stored. The expected total fits the 9.99 purchase counted under
  // upper-case USD less the 2.5 refund: 9990000 − 2500000 = 7490000 millionths.
  logEvent("purchase", {{"currency", foundation::PlistValue(std::string("USD"))}, {"value", foundation::PlistValue(1e13)}});
  logEvent("refund", {{"currency", foundation::PlistValue(std::string("USD"))}, {"value", foundation::PlistValue(2.5)}});
  auto names = storedNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "purchase"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "refund"), 1);
  EXPECT_EQ(total("_ltv_USD"), 7490000);
}

}  // namespace
}  // namespace analytics::testing
