#include "analytics/engine/ZIVEngineWork.h"

#include <cmath>

#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "platform/foundation/Clock.h"

namespace analytics {

void ZIVEngineWork::logEvent(const ZIVEventEntry& event) {
  if (auto measurement = engine()) measurement->logEventOnWorkerQueueWithOrigin(event);
}

void ZIVEngineWork::setUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute) {
  if (auto measurement = engine()) measurement->setUserAttributeOnWorkerQueue(attribute);
}

void ZIVEngineWork::removeUserAttribute(const std::string& name, const std::string& /*origin*/) {
  if (auto measurement = engine()) measurement->removeUserAttributeOnWorkerQueue(name);
}

void ZIVEngineWork::setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) {
  if (auto measurement = engine()) measurement->handleSetDefaultEventParametersOnWorkerQueue(parameters);
}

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
  if (!uploader_) uploader_ = std::make_shared<ZIVUploader>(*owner, *bundler());
  return uploader_;
}

void ZIVEngineWork::updateSchedule() {
  if (auto upload = uploader()) upload->updateSchedule();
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
  if (std::fabs(now - owner->remoteConfigInstance()->lastRemoteConfigUpdateTimestamp()) < kConfigurationAgeLimit) return;
  if (upload->isNetworkReadyForRequest()) {
    upload->fetchRemoteConfig();
  } else {
    ZIVMonitor::shared()->logWithLevel(8, 23143, "Network operation is pending. Ignoring request to fetch configuration");
  }
}

void ZIVEngineWork::handleAppWillResignActive() { uploadData(); }

}  // namespace analytics
