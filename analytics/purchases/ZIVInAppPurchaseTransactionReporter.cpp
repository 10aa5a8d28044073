/*
 * Turns purchased store transactions into automatic purchase events. The filtered-transactions
 * entry point keeps usable transactions, makes sure their products are cached, and then starts a
 * report run on the global queue. A run reads the receipt records once, builds each transaction's
 * parameters, names the event from receipt authenticity and marker parameters, and logs it.
 * Transactions that got no event go through handUnreported to the registered handler. Callbacks
 * hold the reporter weakly, so pending work stops silently once it is gone.
 */
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/purchases/ZIVInAppPurchaseTransactionReporter.h"
#include "analytics/purchases/ZIVPurchaseEventParameters.h"

#include <set>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/store/ZIVInternalEventLogger.h"

namespace analytics {

namespace {

using storekit::SKPaymentTransactionState;

// Takes `name` out of `parameters`; true when it was 1.
bool takeMarker(ZIVParameters& parameters, const char* name) {
  // Read before erasing, so the marker's value is kept while the key never reaches the logged
  // event.
  bool marked = isOne(parameters, name);
  parameters.erase(name);
  return marked;
}

}  // namespace

ZIVInAppPurchaseTransactionReporter::Environment ZIVInAppPurchaseTransactionReporter::Environment::current() {
  // Each reader is a lambda, so every run reads the receipt and the flags afresh instead of once
  // at construction.
  return {ZIVInAppPurchaseProductCache::sharedInstance(),
          [] { return readReceiptFile(ZIVAEU::appStoreRURL()); },
          [] { return analytics::isReceiptAuthentic(); },
          [] { return ZIVAEU::isASRS(); },
          [] { return ZIVDiscountSupport::current(); }};
}

std::shared_ptr<ZIVInAppPurchaseTransactionReporter> ZIVInAppPurchaseTransactionReporter::sharedInstance() {
  static const std::shared_ptr<ZIVInAppPurchaseTransactionReporter> reporter = init(Environment::current());
  return reporter;
}

std::shared_ptr<ZIVInAppPurchaseTransactionReporter> ZIVInAppPurchaseTransactionReporter::init(Environment environment) {
  return std::shared_ptr<ZIVInAppPurchaseTransactionReporter>(
      new ZIVInAppPurchaseTransactionReporter(std::move(environment)));
}

void ZIVInAppPurchaseTransactionReporter::setUnreportedTransactionsHandler(UnreportedTransactionsHandler handler) {
  // The mutex guards only the handler; the environment is const.
  std::lock_guard lock(mutex_);
  unreportedHandler_ = std::move(handler);
}

void ZIVInAppPurchaseTransactionReporter::handUnreported(const Transactions& transactions) {
  // An empty list logs nothing and leaves the handler uncalled.
  if (transactions.empty()) return;
  for (const auto& transaction : transactions) {
    ZIVMonitor::shared()->logWithLevel(kZIVPurchaseNotReportedChecked, transaction->payment.productIdentifier);
  }
  // The handler is copied under the lock and called outside it; a handler that replaces itself
  // would otherwise deadlock on the non-recursive mutex.
  UnreportedTransactionsHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = unreportedHandler_;
  }
  if (handler) handler(transactions);
}

void ZIVInAppPurchaseTransactionReporter::paymentQueueUpdatedFilteredTransactions(
    const std::shared_ptr<storekit::SKPaymentQueue>&, Transactions transactions) {
  Transactions kept;
  std::set<std::string> missing;
  for (const auto& transaction : transactions) {
    // Null and non-purchased transactions, and those without a product identifier, are dropped:
    // they are neither reported nor handed back.
    if (!transaction || transaction->transactionState != SKPaymentTransactionState::Purchased ||
        transaction->payment.productIdentifier.empty()) {
      continue;
    }
    kept.push_back(transaction);
    const std::string& identifier = transaction->payment.productIdentifier;
    // This waits on the cache's queue, so this method must not be called from it.
    if (!environment_.productCache->cachedProductForProductIdentifier(identifier)) missing.insert(identifier);
  }
  if (kept.empty()) return;
  std::weak_ptr<ZIVInAppPurchaseTransactionReporter> weak = weak_from_this();
  if (!missing.empty()) {
    environment_.productCache->requestProductsWithProductIdentifiers(
        std::move(missing), dispatch::Queue::global(),
        [weak, kept](const std::optional<ZIVProductsByIdentifier>& products, const std::optional<std::set<std::string>>&,
                     const std::optional<foundation::Error>& error) {
          auto self = weak.lock();
          if (!self) return;
          // Only an error with no products gives up; an error that still carries products goes on
          // to a report.
          if (error && (!products || products->empty())) {
            ZIVMonitor::shared()->logWithLevel(kZIVCannotRequestProductInformation, *error);
            self->handUnreported(kept);
            return;
          }
          self->reportTransactionsFromArray(kept);
        });
    return;
  }
  // Even with every product cached, the run moves to the global queue instead of running on the
  // caller's thread.
  dispatch::Queue::global()->async([weak, kept] {
    if (auto self = weak.lock()) self->reportTransactionsFromArray(kept);
  });
}

void ZIVInAppPurchaseTransactionReporter::reportTransactionsFromArray(const Transactions& transactions) {
  // The run's own records: overlapping runs never share them.
  ZIVDatedPurchaseItems records;
  ZIVReceiptFile file = environment_.readReceipt();
  // A failed or empty read leaves the records empty, and parameters are then built without receipt
  // data.
  if (file.state == ZIVReceiptFile::State::Read && !file.bytes.empty()) {
    records = datedPurchaseItems(parseReceiptPurchaseItems(file.bytes));
    ZIVMonitor::shared()->logWithLevel(kZIVParsedPurchaseItemsReceipt);
  }
  ZIVDiscountSupport discounts = environment_.discountSupport();
  Transactions unreported;
  for (const auto& transaction : transactions) {
    if (!transaction) continue;
    auto product = environment_.productCache->cachedProductForProductIdentifier(transaction->payment.productIdentifier);
    auto parameters = purchaseEventParameters(product, transaction, records, discounts);
    // A transaction with missing or empty parameters goes to the unreported handler.
    if (!parameters || parameters->empty()) {
      unreported.push_back(transaction);
      continue;
    }
    std::string name = "_iap";
    // Both markers are always taken out. The later assignments override earlier ones: invalid=1
    // with sub_renew=1 names the event "_assr", though "sandbox" may already have been added;
    // sub_convert wins over sub_renew.
    bool invalid = takeMarker(*parameters, "invalid");
    if (invalid || !environment_.isReceiptAuthentic()) {
      name = "_iapx";
      if (environment_.isSandboxReceipt()) (*parameters)["sandbox"] = ZIVValue::initWithInt64(1);
    }
    if (takeMarker(*parameters, "sub_renew")) name = "_assr";
    if (takeMarker(*parameters, "sub_convert")) name = "_assc";
    ZIVObjectParameters objects;
    // Copied into the object-parameter map that the internal-event logger takes.
    for (auto& [key, value] : *parameters) objects.emplace(key, value);
    logInternalEventWithOrigin("auto", name, objects);
  }
  // Called once, after every logged event, with all the transactions that got none.
  handUnreported(unreported);
}

std::optional<std::string> ZIVInAppPurchaseTransactionReporter::transactionFingerprint(
    const storekit::SKPaymentTransactionPtr& transaction) {
  if (!transaction) {
    ZIVMonitor::shared()->logWithLevel(kZIVTransactionNil);
    return std::nullopt;
  }
  // Other states are skipped without logging, unlike the cases below.
  if (transaction->transactionState != SKPaymentTransactionState::Purchased) return std::nullopt;
  // The transaction's error code, or 0, goes with each log entry as context.
  int64_t code = transaction->error ? transaction->error->code : 0;
  if (!transaction->transactionIdentifier) {
    ZIVMonitor::shared()->logWithLevel(kZIVTransactionIdentifierNil, code);
    return std::nullopt;
  }
  const std::string& identifier = *transaction->transactionIdentifier;
  if (identifier.empty()) {
    ZIVMonitor::shared()->logWithLevel(kZIVTransactionIdentifierEmpty, code);
    return std::nullopt;
  }
  // "0-" is a set of two characters, not a range: "000-0" is refused, while "0-1" passes.
  if (identifier.find_first_not_of("0-") == std::string::npos) {
    ZIVMonitor::shared()->logWithLevel(kZIVTransactionIdentifierOnlyZeroes, code);
    return std::nullopt;
  }
  return ziv_MD5String(identifier);
}

}  // namespace analytics
