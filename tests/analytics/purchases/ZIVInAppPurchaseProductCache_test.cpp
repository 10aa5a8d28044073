/*
 * Tests the product cache against a scripted product store that can fail, refuse, or hold requests
 * at a gate. Answers records each completion-handler call under a mutex, and next() blocks until
 * an unread answer exists. This lets the test thread wait for asynchronous answers in the order
 * they came. The fixture's tear-down opens the gate and drains dispatch before the monitor is
 * removed, so no pending request outlives a test.
 */
#include "analytics/purchases/ZIVInAppPurchaseProductCache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/analytics/purchases/PurchasesTestSupport.h"
#include "tests/support/ScriptedProductStore.h"

namespace analytics::testing {
namespace {

using testsupport::ScriptedProductStore;

// One answer handed to a handler, and where it ran.
struct Answer {
  std::optional<ZIVProductsByIdentifier> products;
  std::optional<std::set<std::string>> invalid;
  std::optional<foundation::Error> error;
  bool onCacheQueue = false;
};

class Answers {
 public:
  ZIVProductsCompletionHandler handler(std::shared_ptr<dispatch::Queue> cacheQueue = nullptr) {
    return [this, cacheQueue](const auto& products, const auto& invalid, const auto& error) {
      std::lock_guard lock(mutex_);
      // onCacheQueue is true only when a queue was passed and the handler ran on it.
      answers_.push_back({products, invalid, error, cacheQueue && cacheQueue->isCurrent()});
      changed_.notify_all();
    };
  }
  Answer next() {
    std::unique_lock lock(mutex_);
    // taken_ counts the answers already handed out, so each answer is returned once, oldest first.
    changed_.wait(lock, [&] { return taken_ < answers_.size(); });
    return answers_[taken_++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
  size_t taken_ = 0;
};

class ProductCacheTest : public MonitoredTest {
 protected:
  void TearDown() override {
    store_->openGate();
    dispatch::runUntilIdle();
    MonitoredTest::TearDown();
  }
  std::set<std::string> ids(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

  testsupport::ScopedProductStore store_;
  std::shared_ptr<ZIVInAppPurchaseProductCache> cache_ = ZIVInAppPurchaseProductCache::init();
  std::shared_ptr<dispatch::Queue> queue_ = dispatch::Queue::serial("test.answers");
  Answers answers_;
};

TEST_F(ProductCacheTest, MergesAnswersAsTheTableSays) {
  // An invalid identifier later answered as valid moves to the products.
  cache_->requestProductsWithProductIdentifiers(ids({"gold"}), queue_, answers_.handler());
  auto first = answers_.next();
  ASSERT_TRUE(first.invalid);
  EXPECT_EQ(*first.invalid, ids({"gold"}));
  EXPECT_EQ(cache_->cachedProductForProductIdentifier("gold"), nullptr);
  // The pair reads as (cached products, invalid identifiers).
  EXPECT_EQ(cache_->countsForTesting(), (std::pair<size_t, size_t>{0, 1}));

  store_->add(ScriptedProductStore::product("gold", "0.99", "EUR"));
  cache_->requestProductsWithProductIdentifiers(ids({"gold"}), queue_, answers_.handler());
  auto second = answers_.next();
  ASSERT_TRUE(second.products);
  EXPECT_EQ(second.products->size(), 1u);
  ASSERT_NE(cache_->cachedProductForProductIdentifier("gold"), nullptr);
  EXPECT_EQ(cache_->countsForTesting(), (std::pair<size_t, size_t>{1, 0}));

  // 98 cached products and 3 new ones reach the bound: only the 3 stay.
  std::set<std::string> many;
  // 97 new products plus gold make the 98 cached entries checked below.
  for (int i = 0; i < 97; ++i) {
    std::string id = "p" + std::to_string(i);
    store_->add(ScriptedProductStore::product(id, "1", "EUR"));
    many.insert(id);
  }
  cache_->requestProductsWithProductIdentifiers(many, queue_, answers_.handler());
  (void)answers_.next();
  ASSERT_EQ(cache_->countsForTesting(), (std::pair<size_t, size_t>{98, 0}));
  for (const char* id : {"n1", "n2", "n3"}) store_->add(ScriptedProductStore::product(id, "1", "EUR"));
  cache_->requestProductsWithProductIdentifiers(ids({"n1", "n2", "n3"}), queue_, answers_.handler());
  (void)answers_.next();
  EXPECT_EQ(cache_->countsForTesting(), (std::pair<size_t, size_t>{3, 0}));
  // Gold, cached since the start, is dropped along with the rest.
  EXPECT_EQ(cache_->cachedProductForProductIdentifier("gold"), nullptr);
  EXPECT_NE(cache_->cachedProductForProductIdentifier("n2"), nullptr);
}

TEST_F(ProductCacheTest, AnIdentifierBothValidAndInvalidEndsInNeitherAndEmptyIDsAreNeverCached) {
  // A store that answers one identifier both ways and adds a product without identifier.
  class TwoFacedStore : public storekit::SKProductStore {
   public:
    bool acceptsRequest(const std::set<std::string>&) override { return true; }
    void start(const std::shared_ptr<storekit::SKProductsRequest>& request) override {
      // The answer is delivered on the global queue, and only if the request still has a delegate.
      dispatch::Queue::global()->async([request] {
        storekit::SKProductsResponse response;
        response.products = {ScriptedProductStore::product("both", "1", "EUR"), ScriptedProductStore::product("", "1", "EUR")};
        response.invalidProductIdentifiers = {"both"};
        if (auto delegate = request->delegate()) delegate->productsRequestDidReceiveResponse(request, response);
      });
    }
  };
  storekit::SKProductStore::setCurrent(std::make_shared<TwoFacedStore>());
  cache_->requestProductsWithProductIdentifiers(ids({"both"}), queue_, answers_.handler());
  auto answer = answers_.next();
  ASSERT_TRUE(answer.products);
  // Products still come back without the one that has an empty identifier, while the cache records
  // nothing.
  EXPECT_EQ(answer.products->count(""), 0u);
  EXPECT_EQ(cache_->countsForTesting(), (std::pair<size_t, size_t>{0, 0}));
  // Restores the scripted store, so the tear-down's gate and any later request use it again.
  storekit::SKProductStore::setCurrent(store_.shared());
}

TEST_F(ProductCacheTest, FailuresAndRefusalsPassAnErrorAndMergeNothing) {
  store_->add(ScriptedProductStore::product("gold", "0.99", "EUR"));
  store_->failNext(1, foundation::Error{"SKErrorDomain", 2, "Cannot connect", {}});
  // Passing the cache's lock queue lets the answer record whether the handler ran on that queue;
  // here it must not.
  cache_->requestProductsWithProductIdentifiers(ids({"gold"}), queue_, answers_.handler(cache_->lockQueue()));
  auto failed = answers_.next();
  EXPECT_FALSE(failed.products);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, 2);
  EXPECT_FALSE(failed.onCacheQueue);
  // A failed request merges nothing into either set.
  EXPECT_EQ(cache_->countsForTesting(), (std::pair<size_t, size_t>{0, 0}));

  store_->setRefusing(true);
  cache_->requestProductsWithProductIdentifiers(ids({"gold"}), queue_, answers_.handler(cache_->lockQueue()));
  auto refused = answers_.next();
  ASSERT_TRUE(refused.error);
  // A refused request yields code 1 with a fixed description instead of a store error.
  EXPECT_EQ(refused.error->code, 1);
  EXPECT_EQ(refused.error->localizedDescription, "Invalid product identifiers.");
  EXPECT_FALSE(refused.onCacheQueue);
}

TEST_F(ProductCacheTest, NoQueueOrNoHandlerIsIgnored) {
  bool called = false;
  // A call without a queue, or without a handler, is dropped: no answer is given and no store
  // request is made.
  cache_->requestProductsWithProductIdentifiers(ids({"gold"}), nullptr, [&](const auto&, const auto&, const auto&) {
    called = true;
  });
  cache_->requestProductsWithProductIdentifiers(ids({"gold"}), queue_, nullptr);
  // Without a queue, the request factory hands back a weak pointer that is already expired.
  auto request = ZIVProductsRequest::requestProductsWithProductIdentifiers(ids({"gold"}), nullptr, answers_.handler());
  EXPECT_TRUE(request.expired());
  // Dispatch is drained first, so a late answer would still be seen before the checks.
  dispatch::runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(store_->startedCount(), 0);
}

TEST_F(ProductCacheTest, TheRequestObjectLivesUntilItsHandlerHasRun) {
  // The closed gate holds the store request, so the request object stays pending until the gate
  // opens.
  store_->closeGate();
  auto request = ZIVProductsRequest::requestProductsWithProductIdentifiers(ids({"gold"}), queue_, answers_.handler());
  store_->waitForStarted(1);
  EXPECT_FALSE(request.expired());  // nobody but its own handler holds it
  store_->openGate();
  (void)answers_.next();
  // The handler has run, and once dispatch drains, the last reference is gone.
  dispatch::runUntilIdle();
  EXPECT_TRUE(request.expired());
}

}  // namespace
}  // namespace analytics::testing
