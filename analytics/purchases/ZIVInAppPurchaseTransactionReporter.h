#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/purchases/ZIVInAppPurchaseProductCache.h"
#include "analytics/purchases/ZIVPurchaseEventParameters.h"
#include "analytics/purchases/ZIVReceiptReader.h"
#include "platform/storekit/SKPaymentQueue.h"

namespace analytics {

// Logs an automatic purchase event ("_iap", "_iapx", "_assr" or "_assc", origin "auto")
// through the store's internal-event logger for every purchased transaction the engine's
// de-duplication lets through. Makes sure the products are described (product cache),
// reads the receipt's purchase records once per report run, builds the parameters and
// names the event. Transactions for which no event was logged go to the unreported-
// transactions handler, so that their fingerprints can be released and a later delivery
// reports them. Report runs may overlap; each owns its receipt records. Thread-safe.
class ZIVInAppPurchaseTransactionReporter
    : public std::enable_shared_from_this<ZIVInAppPurchaseTransactionReporter> {
 public:
  using Transactions = std::vector<storekit::SKPaymentTransactionPtr>;
  using UnreportedTransactionsHandler = std::function<void(const Transactions&)>;

  // What a report run reads of the process; every member is set.
  struct Environment {
    std::shared_ptr<ZIVInAppPurchaseProductCache> productCache;
    ZIVReceiptFileReader readReceipt;
    std::function<bool()> isReceiptAuthentic;
    std::function<bool()> isSandboxReceipt;
    std::function<ZIVDiscountSupport()> discountSupport;

    // The process's: the shared cache, the receipt file the environment names, the
    // process's receipt flags.
    static Environment current();
  };

  // The process's reporter over Environment::current(), made on first use.
  static std::shared_ptr<ZIVInAppPurchaseTransactionReporter> sharedInstance();
  static std::shared_ptr<ZIVInAppPurchaseTransactionReporter> init(Environment environment);

  // Entry from the front after the engine's filter: keeps purchased transactions with a
  // product identifier, asks the store for products not cached, then runs a report on the
  // default global queue. A product request that fails with no products (1/kZIVCannotRequestProductInformation) reports
  // nothing and hands the transactions to the unreported handler. The queue is not used.
  void paymentQueueUpdatedFilteredTransactions(const std::shared_ptr<storekit::SKPaymentQueue>& queue,
                                               Transactions transactions);
  // One report run over `transactions`, on the calling thread.
  void reportTransactionsFromArray(const Transactions& transactions);

  // Receives the transactions a run could not report (4/kZIVPurchaseNotReportedChecked each). Replaces the
  // previous handler; an empty one forgets them.
  void setUnreportedTransactionsHandler(UnreportedTransactionsHandler handler);

  // The de-duplication key of a purchased transaction: the MD5 of its identifier as 32
  // lower-case hexadecimal digits. Nothing for no transaction (2/kZIVTransactionNil), another state
  // (silently), no identifier (2/kZIVTransactionIdentifierNil), an empty one (2/kZIVTransactionIdentifierEmpty) or one made only of "0"
  // and "-" (2/kZIVTransactionIdentifierOnlyZeroes).
  static std::optional<std::string> transactionFingerprint(const storekit::SKPaymentTransactionPtr& transaction);

 private:
  explicit ZIVInAppPurchaseTransactionReporter(Environment environment) : environment_(std::move(environment)) {}
  void handUnreported(const Transactions& transactions);

  const Environment environment_;
  std::mutex mutex_;
  UnreportedTransactionsHandler unreportedHandler_;
};

}  // namespace analytics
