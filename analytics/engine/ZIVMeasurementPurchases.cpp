// Purchases on the worker queue: the de-duplication of purchased transactions by their
// fingerprints, and the lifetime value recorded with a purchase event.

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/purchases/ZIVInAppPurchaseTransactionReporter.h"
#include "analytics/purchases/ZIVLifetimeValueRecorder.h"

namespace analytics {

ZIVMeasurement::Transactions ZIVMeasurement::filterPurchaseTransactionsOnWorkerQueue(const Transactions& transactions) {
  auto database = this->database();
  Transactions kept;
  for (const auto& transaction : transactions) {
    if (!transaction || transaction->transactionState != storekit::SKPaymentTransactionState::Purchased) continue;
    const std::string& productID = transaction->payment.productIdentifier;
    auto fingerprint = ZIVInAppPurchaseTransactionReporter::transactionFingerprint(transaction);
    if (!fingerprint || fingerprint->empty()) {
      analytics::monitor().logWithLevel(kZIVPurchaseNilEmptyFingerprint, productID);
      kept.push_back(transaction);
      continue;
    }
    foundation::Error error;
    std::optional<bool> isNew = database ? database->insertIfNotDuplicatePurchaseFingerprint(*fingerprint, &error)
                                         : std::nullopt;
    if (isNew == true) {
      kept.push_back(transaction);
    } else if (isNew == false) {
      analytics::monitor().logWithLevel(kZIVPurchaseDuplicateNotReported, productID);
    } else {
      // No answer, with or without an error: a database failure never drops a purchase.
      analytics::monitor().logWithLevel(kZIVFailedSavePurchaseFingerprint, productID,
                                        error.domain.empty() ? ZIVLogContext() : ZIVLogContext(error));
      kept.push_back(transaction);
    }
  }
  return kept;
}

void ZIVMeasurement::releasePurchaseFingerprintsOnWorkerQueue(const std::vector<std::string>& fingerprints) {
  auto database = this->database();
  if (!database) return;
  for (const auto& fingerprint : fingerprints) {
    // A fingerprint that stays only costs that purchase its next report; there is nothing
    // else to do about it here.
    (void)database->deletePurchaseFingerprint(fingerprint, nullptr);
  }
}

bool ZIVMeasurement::isLifetimeValuePurchase(const ZIVEvent& event) {
  return ZIVLifetimeValueRecorder::isPurchaseEvent(event);
}

bool ZIVMeasurement::recordLifetimeValue(const ZIVEvent& event) {
  auto database = this->database();
  if (!database) return false;
  return ZIVLifetimeValueRecorder::recordLifetimeValueToDatabase(*database, event);
}

}  // namespace analytics
