/*
 * Tests the purchase transaction reporter against a scripted store, a swappable receipt and a
 * recording logger. It covers which internal event each purchase becomes and with which
 * parameters, which transactions are skipped, caching of product lookups, handing back
 * transactions that cannot be reported, isolation of overlapping runs, and the transaction
 * fingerprint. The fixture's event logger and unreported-transactions handler both append under
 * one mutex and notify one condition variable, so waitForEvents can block until enough outcomes of
 * either kind have arrived. Each reporter gets the shared cache, a reader returning receipt_ as it
 * is when read, and fixed authenticity and sandbox answers.
 */
#include "analytics/purchases/ZIVInAppPurchaseTransactionReporter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVInternalEventLogger.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/analytics/purchases/PurchasesTestSupport.h"
#include "tests/support/ScriptedProductStore.h"

namespace analytics::testing {
namespace {

using storekit::SKPaymentTransaction;
using storekit::SKPaymentTransactionState;
using testsupport::PurchaseRecord;
using testsupport::Receipt;
using testsupport::ReceiptSigner;
using testsupport::ScriptedProductStore;
using Transactions = ZIVInAppPurchaseTransactionReporter::Transactions;

struct LoggedPurchase {
  std::string origin;
  std::string name;
  std::string parameters;  // "name=value" in name order
};

// Builds a transaction for one product. Passing an original identifier adds an original
// transaction that carries only that identifier.
storekit::SKPaymentTransactionPtr transaction(std::string productID, std::optional<std::string> id,
                                              SKPaymentTransactionState state = SKPaymentTransactionState::Purchased,
                                              std::optional<std::string> original = std::nullopt,
                                              const char* date = "2024-01-02T03:04:05Z") {
  auto made = std::make_shared<SKPaymentTransaction>();
  made->transactionState = state;
  made->transactionIdentifier = std::move(id);
  if (original) {
    auto first = std::make_shared<SKPaymentTransaction>();
    first->transactionIdentifier = original;
    made->originalTransaction = first;
  }
  // A quarter second (250000 µs) is added, so the transaction time does not fall on a whole second
  // of the parsed date.
  made->transactionDate = foundation::Date::fromMicrosecondsSince1970(*parseReceiptDate(date) * 1000000 + 250000);
  made->payment = {std::move(productID), 1};
  return made;
}

class ReporterTest : public MonitoredTest {
 protected:
  void SetUp() override {
    MonitoredTest::SetUp();
    setInternalEventLogger([this](const std::string& origin, const std::string& name, const ZIVObjectParameters& parameters) {
      std::string text;
      // Parameters are joined as "key=value" pairs separated by commas, the form used by the
      // expected strings below.
      for (const auto& [key, object] : parameters) text += (text.empty() ? "" : ",") + key + "=" + zivDescription(object);
      std::lock_guard lock(mutex_);
      events_.push_back({origin, name, text});
      changed_.notify_all();
    });
    // Both products exist in the store, but the cache starts empty, so the first purchase of each
    // needs a store request.
    store_->add(ScriptedProductStore::product("gold", "0.99", "EUR"));
    store_->add(ScriptedProductStore::product("sub", "4.99", "EUR"));
    setReceipt(Receipt().content());
  }
  void TearDown() override {
    store_->openGate();
    dispatch::runUntilIdle();
    setInternalEventLogger(nullptr);
    MonitoredTest::TearDown();
  }

  void setReceipt(const testsupport::Bytes& content) {
    std::lock_guard lock(mutex_);
    receipt_ = ReceiptSigner::withoutSigner(content);
  }
  std::shared_ptr<ZIVInAppPurchaseTransactionReporter> reporter(bool authentic, bool sandbox) {
    ZIVInAppPurchaseTransactionReporter::Environment environment{
        cache_,
        [this] {
          std::lock_guard lock(mutex_);
          // The receipt is read under the lock at call time, so a run sees whichever receipt was
          // set when it reads.
          return ZIVReceiptFile::ofBytes(receipt_);
        },
        [authentic] { return authentic; },
        [sandbox] { return sandbox; },
        [] { return ZIVDiscountSupport{false}; }};
    auto made = ZIVInAppPurchaseTransactionReporter::init(environment);
    reporters_.push_back(made);  // runs hold their reporter weakly
    made->setUnreportedTransactionsHandler([this](const Transactions& transactions) {
      std::lock_guard lock(mutex_);
      for (const auto& t : transactions) unreported_.push_back(t);
      changed_.notify_all();
    });
    return made;
  }
  void deliver(const std::shared_ptr<ZIVInAppPurchaseTransactionReporter>& target, Transactions transactions) {
    target->paymentQueueUpdatedFilteredTransactions(storekit::SKPaymentQueue::defaultQueue(), std::move(transactions));
  }
  // Waits until `count` transactions were either logged or handed back unreported; answers
  // the events.
  std::vector<LoggedPurchase> waitForEvents(size_t count) {
    std::unique_lock lock(mutex_);
    // Both kinds count, since a transaction that is handed back produces no event.
    changed_.wait(lock, [&] { return events_.size() + unreported_.size() >= count; });
    return events_;
  }
  std::vector<LoggedPurchase> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  testsupport::ScopedProductStore store_;
  std::shared_ptr<ZIVInAppPurchaseProductCache> cache_ = ZIVInAppPurchaseProductCache::init();
  std::mutex mutex_;
  std::condition_variable changed_;
  testsupport::Bytes receipt_;
  std::vector<LoggedPurchase> events_;
  Transactions unreported_;
  std::vector<std::shared_ptr<ZIVInAppPurchaseTransactionReporter>> reporters_;
};

TEST_F(ReporterTest, NamesTheEvent) {
  const char* d1 = "2024-01-02T03:04:05Z";
  const char* d2 = "2024-02-02T03:04:05Z";
  Receipt consumable;
  consumable.records = {PurchaseRecord().productID("gold").transactionID("1").originalTransactionID("1").purchaseType(1).purchaseDate(d1)};
  Receipt renewal;
  renewal.records = {
      PurchaseRecord().productID("sub").transactionID("10").originalTransactionID("10").purchaseType(3).webOrderLineItemID(5).purchaseDate(d1),
      PurchaseRecord().productID("sub").transactionID("11").originalTransactionID("10").purchaseType(3).webOrderLineItemID(6).purchaseDate(d2)};
  Receipt conversion = renewal;
  conversion.records[0].freeTrial(1);
  Receipt none;
  none.records.clear();
  struct Case {
    const char* name;
    Receipt receipt;
    bool authentic, sandbox;
    storekit::SKPaymentTransactionPtr transaction;
    std::string event;
    std::string parameters;
  };
  // Prices appear as the amount times 1 000 000, so 0.99 gives 990000 and 4.99 gives 4990000. The
  // value equals the price in each case.
  const std::string gold = "currency=EUR,price=990000,product_id=gold,quantity=1,value=990000";
  const std::string sub = "currency=EUR,price=4990000,product_id=sub,quantity=1,value=4990000";
  // An authentic receipt holding the transaction gives _iap. Without authenticity, or with a
  // receipt that has no records, it is _iapx, and the record-less receipt also drops _did. Sandbox
  // adds sandbox=1. A renewal of sub takes _did from original ID 10 and the renewal's web order
  // line item 6, giving _assr. Marking the first period a free trial turns it into _assc.
  const Case cases[] = {
      {"authentic", consumable, true, false, transaction("gold", "1"), "_iap", "_did=" + std::to_string(subscriptionIdentifier("1", std::nullopt, "gold")) + "," + gold},
      {"not authentic", consumable, false, false, transaction("gold", "1"), "_iapx", "_did=" + std::to_string(subscriptionIdentifier("1", std::nullopt, "gold")) + "," + gold},
      {"sandbox", consumable, false, true, transaction("gold", "1"), "_iapx",
       "_did=" + std::to_string(subscriptionIdentifier("1", std::nullopt, "gold")) + "," + "currency=EUR,price=990000,product_id=gold,quantity=1,sandbox=1,value=990000"},
      {"invalid", none, true, false, transaction("gold", "1"), "_iapx", gold},
      {"renewal, not authentic", renewal, false, true, transaction("sub", "11", SKPaymentTransactionState::Purchased, "10", d2), "_assr",
       "_did=" + std::to_string(subscriptionIdentifier("10", 6, "sub")) + ",currency=EUR,price=4990000,product_id=sub,quantity=1,sandbox=1,value=4990000"},
      {"conversion", conversion, true, false, transaction("sub", "11", SKPaymentTransactionState::Purchased, "10", d2), "_assc",
       "_did=" + std::to_string(subscriptionIdentifier("10", 6, "sub")) + "," + sub},
  };
  // Each case uses a new reporter and waits for one more event, so the last logged event belongs
  // to this case.
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setReceipt(c.receipt.content());
    deliver(reporter(c.authentic, c.sandbox), {c.transaction});
    auto logged = waitForEvents(++seen);
    ASSERT_EQ(logged.size(), seen);
    EXPECT_EQ(logged.back().origin, "auto");
    EXPECT_EQ(logged.back().name, c.event);
    EXPECT_EQ(logged.back().parameters, c.parameters);
  }
}

TEST_F(ReporterTest, IgnoresWhatIsNotAPurchaseAndAsksOnlyForUnknownProducts) {
  auto target = reporter(true, false);
  // A restored purchase, a failed one and one without a product are all skipped without asking the
  // store.
  deliver(target, {transaction("gold", "1", SKPaymentTransactionState::Restored),
                   transaction("gold", "2", SKPaymentTransactionState::Failed), transaction("", "3")});
  dispatch::runUntilIdle();
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(store_->startedCount(), 0);

  deliver(target, {transaction("gold", "4")});
  waitForEvents(1);
  EXPECT_EQ(store_->startedCount(), 1);
  deliver(target, {transaction("gold", "5")});
  waitForEvents(2);
  EXPECT_EQ(store_->startedCount(), 1);  // cached: no second request
}

TEST_F(ReporterTest, AFailedProductRequestReportsNothingAndHandsTheTransactionsBack) {
  auto target = reporter(true, false);
  store_->failNext(1, foundation::Error{"SKErrorDomain", 2, "Cannot connect", {}});
  auto purchase = transaction("gold", "7");
  deliver(target, {purchase});
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !unreported_.empty(); });
    // The very transaction that was delivered comes back to the unreported-transactions handler.
    EXPECT_EQ(unreported_, Transactions{purchase});
  }
  dispatch::runUntilIdle();
  EXPECT_TRUE(events().empty());
  // Two monitor codes record the failed request and the unreported purchase.
  EXPECT_TRUE(logged(kZIVCannotRequestProductInformation));
  EXPECT_TRUE(logged(kZIVPurchaseNotReportedChecked));

  // An unknown product: no parameters, handed back as well.
  deliver(target, {transaction("lead", "8")});
  dispatch::runUntilIdle();
  // The shared state is read under the fixture's lock, because the handlers write it from other
  // threads.
  std::lock_guard lock(mutex_);
  EXPECT_EQ(unreported_.size(), 2u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(ReporterTest, OverlappingRunsEachClassifyByTheirOwnReceipt) {
  // The backed receipt holds both purchases; the empty one neither.
  Receipt backed;
  backed.records = {PurchaseRecord().productID("gold").transactionID("1").originalTransactionID("1").purchaseType(1),
                    PurchaseRecord().productID("lead").transactionID("9").originalTransactionID("9").purchaseType(1)};
  Receipt empty;
  empty.records.clear();
  auto target = reporter(true, false);
  // Gold is cached first, so run B needs no store request and can finish while run A waits.
  cache_->requestProductsWithProductIdentifiers({"gold"}, dispatch::Queue::global(), [](const auto&, const auto&, const auto&) {});
  dispatch::runUntilIdle();
  ASSERT_NE(cache_->cachedProductForProductIdentifier("gold"), nullptr);

  // Run A waits at the store for its product.
  store_->closeGate();
  store_->add(ScriptedProductStore::product("lead", "1", "EUR"));
  deliver(target, {transaction("lead", "9")});
  // The second started request is A's; the first was the gold lookup above.
  store_->waitForStarted(2);
  // Meanwhile run B reads the backed receipt; then the file is replaced and A goes on.
  setReceipt(backed.content());
  target->reportTransactionsFromArray({transaction("gold", "1")});
  setReceipt(empty.content());
  store_->openGate();
  // B is logged first because A cannot go on until the gate opens.
  auto logged = waitForEvents(2);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].name, "_iap");  // B, backed by its receipt
  EXPECT_NE(logged[0].parameters.find("product_id=gold"), std::string::npos);
  EXPECT_EQ(logged[1].name, "_iapx");  // A, by the receipt it read itself
  EXPECT_NE(logged[1].parameters.find("product_id=lead"), std::string::npos);
}

TEST_F(ReporterTest, FingerprintTable) {
  struct Case {
    std::optional<std::string> id;
    SKPaymentTransactionState state;
    std::optional<std::string> fingerprint;
    int64_t code;
  };
  // Identifiers made only of zeros, with or without a leading hyphen, or a lone hyphen, give no
  // fingerprint and log one entry. "0-1" has a non-zero digit and is fingerprinted by its MD5
  // string. A missing or empty identifier logs its own code, and a restored transaction gets no
  // fingerprint and logs nothing.
  const Case cases[] = {
      {"0", SKPaymentTransactionState::Purchased, std::nullopt, kZIVTransactionIdentifierOnlyZeroes.code},
      {"000", SKPaymentTransactionState::Purchased, std::nullopt, kZIVTransactionIdentifierOnlyZeroes.code},
      {"-000", SKPaymentTransactionState::Purchased, std::nullopt, kZIVTransactionIdentifierOnlyZeroes.code},
      {"-", SKPaymentTransactionState::Purchased, std::nullopt, kZIVTransactionIdentifierOnlyZeroes.code},
      {"0-1", SKPaymentTransactionState::Purchased, ziv_MD5String("0-1"), 0},
      {std::nullopt, SKPaymentTransactionState::Purchased, std::nullopt, kZIVTransactionIdentifierNil.code},
      {"", SKPaymentTransactionState::Purchased, std::nullopt, kZIVTransactionIdentifierEmpty.code},
      {"1", SKPaymentTransactionState::Restored, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.value_or("(none)"));
    // The monitor is cleared per case, so each case's entries are its own.
    monitor_->clear();
    auto made = std::make_shared<SKPaymentTransaction>(*transaction("gold", c.id, c.state));
    // Each logged entry must carry this error's code 5 as its first context.
    made->error = foundation::Error{"SKErrorDomain", 5, "", {}};
    EXPECT_EQ(ZIVInAppPurchaseTransactionReporter::transactionFingerprint(made), c.fingerprint);
    auto entries = monitor_->entries();
    if (c.code == 0) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].code, c.code);
      EXPECT_EQ(entries[0].level, 2);
      EXPECT_EQ(entries[0].contexts.at(0).description(), "5");
    }
  }
  EXPECT_EQ(ZIVInAppPurchaseTransactionReporter::transactionFingerprint(nullptr), std::nullopt);
  EXPECT_TRUE(logged(kZIVTransactionNil));
  // An MD5 digest written as hex text has 32 characters, two for each of its 16 bytes.
  EXPECT_EQ(ziv_MD5String("0-1")->size(), 32u);
}

}  // namespace
}  // namespace analytics::testing
