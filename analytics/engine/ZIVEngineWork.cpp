/*
 * Carries the measurement work calls to the engine it holds weakly. Event, user-property and
 * default-parameter calls become the engine's worker-queue methods. Schedule and upload calls go
 * to an uploader made on first use, which is built over a bundler also made on first use. Purchase
 * and lifetime-value calls use the engine's database. Each method first locks the engine; when it
 * is gone, the method does nothing or returns an empty or false result.
 */
#include "analytics/engine/ZIVEngineWork.h"

#include <cmath>

#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/purchases/ZIVInAppPurchaseTransactionReporter.h"
#include "analytics/purchases/ZIVLifetimeValueRecorder.h"
#include "platform/base/Clock.h"

namespace analytics {

void ZIVEngineWork::logEvent(const ZIVEventEntry& event) {
  if (auto measurement = engine()) measurement->logEventOnWorkerQueueWithOrigin(event);
}

void ZIVEngineWork::setUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute) {
  if (auto measurement = engine()) measurement->setUserAttributeOnWorkerQueue(attribute);
}

// The origin is ignored: removal goes by name alone.
void ZIVEngineWork::removeUserAttribute(const std::string& name, const std::string& /*origin*/) {
  if (auto measurement = engine()) measurement->removeUserAttributeOnWorkerQueue(name);
}

void ZIVEngineWork::setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) {
  if (auto measurement = engine()) measurement->handleSetDefaultEventParametersOnWorkerQueue(parameters);
}

// Keyed by attribute name: null entries are skipped, and emplace keeps the first attribute of any
// repeated name.
std::map<std::string, std::shared_ptr<ZIVUserAttribute>> ZIVEngineWork::userProperties(bool includingInternal) {
  std::map<std::string, std::shared_ptr<ZIVUserAttribute>> properties;
  auto measurement = engine();
  if (!measurement) return properties;
  if (auto attributes = measurement->userAttributesOnWorkerQueue(includingInternal)) {
    for (const auto& attribute : *attributes) {
      if (attribute) properties.emplace(attribute->name(), attribute);
    }
  }
  return properties;
}

std::shared_ptr<ZIVUserAttribute> ZIVEngineWork::userAttributeWithName(const std::string& name) {
  auto measurement = engine();
  return measurement ? measurement->userAttributeWithNameOnWorkerQueue(name) : nullptr;
}

// The same limit applies to every origin. It needs no engine, so it answers even after the engine
// is gone.
int64_t ZIVEngineWork::maxUserPropertiesForOrigin(const std::string& /*origin*/) {
  return ZIVMeasurement::kMaxUserPropertiesPerOrigin;
}

ZIVBundler* ZIVEngineWork::bundler() {
  auto owner = engine();
  if (!owner) return nullptr;
  if (!bundler_) bundler_ = std::make_unique<ZIVBundler>(*owner);
  return bundler_.get();
}

std::shared_ptr<ZIVUploader> ZIVEngineWork::uploader() {
  auto owner = engine();
  if (!owner) return nullptr;
  // The engine is held locked here, so bundler() is sure to return an object for the uploader to
  // wrap. The bundler is owned by this work and lives as long as the uploader it feeds.
  if (!uploader_) uploader_ = std::make_shared<ZIVUploader>(*owner, *bundler());
  return uploader_;
}

void ZIVEngineWork::updateSchedule() {
  if (auto upload = uploader()) upload->updateSchedule();
}

void ZIVEngineWork::setNetworkRequestPending(bool pending) {
  if (auto upload = uploader()) upload->setNetworkRequestPending(pending);
}

bool ZIVEngineWork::shouldUseBackgroundSession() {
  auto upload = uploader();
  return upload && upload->shouldUseBackgroundSession();
}

void ZIVEngineWork::uploadData() {
  if (auto upload = uploader()) upload->uploadData();
}

void ZIVEngineWork::handleAppDidBecomeActive() {
  constexpr double kConfigurationAgeLimit = 604800;  // 7 days
  auto owner = engine();
  auto upload = uploader();
  if (!owner || !upload || !owner->remoteConfigInstance()) return;
  const double now = foundation::Clock::current()->now().timeIntervalSince1970();
  // fabs makes a stored update time in the future stale as well, once it is 7 days away. Example:
  // an update 100 seconds ago returns here; one 604,800 or more seconds ago goes on to the fetch.
  if (std::fabs(now - owner->remoteConfigInstance()->lastRemoteConfigUpdateTimestamp()) < kConfigurationAgeLimit) return;
  if (upload->isNetworkReadyForRequest()) {
    upload->fetchRemoteConfig();
  } else {
    ZIVMonitor::shared()->logWithLevel(8, 23143, "Network operation is pending. Ignoring request to fetch configuration");
  }
}

void ZIVEngineWork::handleAppWillResignActive() { uploadData(); }

ZIVMeasurementWork::Transactions ZIVEngineWork::filterPurchaseTransactions(const Transactions& transactions) {
  auto engine = this->engine();
  auto database = engine ? engine->database() : nullptr;
  Transactions kept;
  for (const auto& transaction : transactions) {
    // Null entries and any state other than Purchased are left out of the result.
    if (!transaction || transaction->transactionState != storekit::SKPaymentTransactionState::Purchased) continue;
    const std::string& productID = transaction->payment.productIdentifier;
    auto fingerprint = ZIVInAppPurchaseTransactionReporter::transactionFingerprint(transaction);
    if (!fingerprint || fingerprint->empty()) {
      ZIVMonitor::shared()->logWithLevel(
          2, 23139, "Purchase has nil or empty fingerprint. Purchase will not be checked for duplicates. Product ID",
          productID);
      kept.push_back(transaction);
      continue;
    }
    foundation::Error error;
    // With no database there is no answer. The purchase then takes the last branch and is kept.
    std::optional<bool> isNew = database ? database->insertIfNotDuplicatePurchaseFingerprint(*fingerprint, &error)
                                         : std::nullopt;
    if (isNew == true) {
      kept.push_back(transaction);
    } else if (isNew == false) {
      ZIVMonitor::shared()->logWithLevel(4, 23141, "Purchase is a duplicate and will not be reported. Product ID",
                                         productID);
    } else {
      // No answer, with or without an error: a database failure never drops a purchase.
      ZIVMonitor::shared()->logWithLevel(
          1, 23140, "Failed to save purchase fingerprint. Purchase will not be checked for duplicates. Product ID, error",
          productID, error.domain.empty() ? ZIVLogContext() : ZIVLogContext(error));
      kept.push_back(transaction);
    }
  }
  return kept;
}

void ZIVEngineWork::releasePurchaseFingerprints(const std::vector<std::string>& fingerprints) {
  auto engine = this->engine();
  auto database = engine ? engine->database() : nullptr;
  if (!database) return;
  for (const auto& fingerprint : fingerprints) {
    // A fingerprint that stays only costs that purchase its next report; there is nothing
    // else to do about it here.
    (void)database->deletePurchaseFingerprint(fingerprint, nullptr);
  }
}

bool ZIVEngineWork::isLifetimeValuePurchase(const ZIVEvent& event) {
  return ZIVLifetimeValueRecorder::isPurchaseEvent(event);
}

// False when the engine or its database is gone; otherwise returns the recorder's own result.
bool ZIVEngineWork::recordLifetimeValue(const ZIVEvent& event) {
  auto engine = this->engine();
  auto database = engine ? engine->database() : nullptr;
  if (!database) return false;
  return ZIVLifetimeValueRecorder::recordLifetimeValueToDatabase(*database, event);
}

}  // namespace analytics
