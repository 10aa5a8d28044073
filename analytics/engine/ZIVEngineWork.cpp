#include "analytics/engine/ZIVEngineWork.h"

#include "analytics/engine/ZIVMeasurement.h"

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

void ZIVEngineWork::handleAppWillResignActive() {
  ZIVRecordingMeasurementWork::handleAppWillResignActive();
  if (auto owner = engine()) owner->terminateBackgroundTask();
}

}  // namespace analytics
