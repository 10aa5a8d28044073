/*
 * Tests the StoreKit layer's payment queue and product requests through one Collector. The
 * Collector records every callback under a mutex and lets the test thread block until a given
 * total has arrived, because deliveries happen on other queues. The payment queue test registers
 * observers and checks that a duplicate is kept once and that removed and destroyed observers
 * receive nothing. The product request tests run first against the default store, then against a
 * scripted store installed for the test's scope that can answer, fail the next request or refuse
 * to start one. A last test checks that a repeated load leaves a class registered.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/SKProductsRequest.h"
#include "platform/storekit/StoreKit.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/support/ScriptedProductStore.h"

namespace storekit {
namespace {

// Collects what reaches it and lets the test wait for a number of calls.
class Collector : public SKPaymentTransactionObserver, public SKProductsRequestDelegate {
 public:
  void paymentQueueUpdatedTransactions(const std::shared_ptr<SKPaymentQueue>& queue,
                                       const std::vector<SKPaymentTransactionPtr>& transactions) override {
    std::lock_guard lock(mutex_);
    queues.push_back(queue);
    deliveries.push_back(transactions);
    // Stays true only while every delivery so far ran on the global queue; one call elsewhere
    // latches it false.
    onGlobalQueue = onGlobalQueue && dispatch::Queue::global()->isCurrent();
    changed_.notify_all();
  }
  void productsRequestDidReceiveResponse(const std::shared_ptr<SKProductsRequest>&,
                                         const SKProductsResponse& response) override {
    std::lock_guard lock(mutex_);
    responses.push_back(response);
    changed_.notify_all();
  }
  void requestDidFailWithError(const std::shared_ptr<SKProductsRequest>&, const foundation::Error& error) override {
    std::lock_guard lock(mutex_);
    errors.push_back(error);
    changed_.notify_all();
  }
  // Counts all three kinds of call together, so a wait for the nth call must include earlier calls
  // of any kind. The predicate is rechecked on every wakeup, including spurious ones.
  void waitForCalls(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return deliveries.size() + responses.size() + errors.size() >= count; });
  }

  // The test reads these fields without the lock. That is sound only after waitForCalls has seen
  // the calls that wrote them, since the mutex orders those writes before the read.
  std::vector<std::shared_ptr<SKPaymentQueue>> queues;
  std::vector<std::vector<SKPaymentTransactionPtr>> deliveries;
  std::vector<SKProductsResponse> responses;
  std::vector<foundation::Error> errors;
  bool onGlobalQueue = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Builds a purchased transaction for product gold with the given identifier, enough for delivery
// tests to tell transactions apart.
SKPaymentTransactionPtr purchased(std::string id) {
  auto transaction = std::make_shared<SKPaymentTransaction>();
  transaction->transactionState = SKPaymentTransactionState::Purchased;
  transaction->transactionIdentifier = id;
  transaction->payment.productIdentifier = "gold";
  return transaction;
}

TEST(SKPaymentQueueTest, DeliversToLiveObserversOnTheGlobalQueueAndForgetsTheRest) {
  auto queue = std::make_shared<SKPaymentQueue>();
  auto kept = std::make_shared<Collector>();
  auto removed = std::make_shared<Collector>();
  auto gone = std::make_shared<Collector>();
  queue->addTransactionObserver(kept);
  queue->addTransactionObserver(kept);  // once only
  queue->addTransactionObserver(removed);
  queue->addTransactionObserver(gone);
  queue->removeTransactionObserver(removed);
  // Dropping the last strong reference must leave the queue counting only kept, so the queue does
  // not keep observers alive.
  gone.reset();
  EXPECT_EQ(queue->observerCountForTesting(), 1u);

  // Both transactions arrive in one call, in the order given.
  queue->deliverUpdatedTransactions({purchased("1"), purchased("2")});
  kept->waitForCalls(1);
  ASSERT_EQ(kept->deliveries.size(), 1u);
  ASSERT_EQ(kept->deliveries[0].size(), 2u);
  EXPECT_EQ(kept->deliveries[0][1]->transactionIdentifier, "2");
  EXPECT_EQ(kept->queues[0], queue);
  EXPECT_TRUE(kept->onGlobalQueue);
  EXPECT_TRUE(removed->deliveries.empty());
  // defaultQueue hands out one shared instance.
  EXPECT_EQ(SKPaymentQueue::defaultQueue(), SKPaymentQueue::defaultQueue());
}

TEST(SKProductsRequestTest, TheProductionStoreAnswersEveryIdentifierAsInvalid) {
  auto request = SKProductsRequest::make({"a", "b"});
  ASSERT_TRUE(request);
  auto collector = std::make_shared<Collector>();
  request->setDelegate(collector);
  request->start();
  collector->waitForCalls(1);
  ASSERT_EQ(collector->responses.size(), 1u);
  EXPECT_TRUE(collector->responses[0].products.empty());
  EXPECT_EQ(collector->responses[0].invalidProductIdentifiers, (std::vector<std::string>{"a", "b"}));
}

TEST(SKProductsRequestTest, AScriptedStoreAnswersFailsAndRefuses) {
  testsupport::ScopedProductStore store;
  store->add(testsupport::ScriptedProductStore::product("gold", "0.99", "EUR", "Gold"));
  auto collector = std::make_shared<Collector>();

  // gold is scripted and lead is not, so one response splits them into a product and an invalid
  // identifier.
  auto first = SKProductsRequest::make({"gold", "lead"});
  first->setDelegate(collector);
  first->start();
  collector->waitForCalls(1);
  ASSERT_EQ(collector->responses.size(), 1u);
  ASSERT_EQ(collector->responses[0].products.size(), 1u);
  EXPECT_EQ(collector->responses[0].products[0]->price, foundation::Decimal::parse("0.99"));
  EXPECT_EQ(collector->responses[0].invalidProductIdentifiers, std::vector<std::string>{"lead"});

  // failNext(1, ...) fails only the next request; waiting for 2 counts the earlier response plus
  // this error.
  store->failNext(1, foundation::Error{"SKErrorDomain", 2, "Cannot connect", {}});
  auto second = SKProductsRequest::make({"gold"});
  second->setDelegate(collector);
  second->start();
  collector->waitForCalls(2);
  ASSERT_EQ(collector->errors.size(), 1u);
  EXPECT_EQ(collector->errors[0].code, 2);

  store->setRefusing(true);
  // A refusing store makes make return null, and the refused request is not counted: the two
  // started are first and second.
  EXPECT_EQ(SKProductsRequest::make({"gold"}), nullptr);
  EXPECT_EQ(store->startedCount(), 2);
}

TEST(StoreKitTest, LoadRegistersTheDiscountClass) {
  // Unregisters first so the result does not depend on an earlier load. The literal name below
  // ties kProductDiscountClassName to that exact string, and the second load must leave it
  // registered.
  foundation::unregisterClass(kProductDiscountClassName);
  EXPECT_FALSE(foundation::isClassRegistered("SKProductDiscount"));
  load();
  load();
  EXPECT_TRUE(foundation::isClassRegistered("SKProductDiscount"));
}

}  // namespace
}  // namespace storekit
