#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"

#include <mutex>

namespace analytics {

namespace {
std::mutex& controllerMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<ZIVConditionalUserPropertyControlling>& installedController() {
  static std::shared_ptr<ZIVConditionalUserPropertyControlling> controller;
  return controller;
}
}  // namespace

std::shared_ptr<ZIVConditionalUserPropertyControlling> ZIVConditionalUserPropertyControlling::sharedInstance() {
  std::lock_guard lock(controllerMutex());
  auto& controller = installedController();
  if (!controller) controller = std::make_shared<ZIVRecordingConditionalUserPropertyController>();
  return controller;
}

void ZIVConditionalUserPropertyControlling::setSharedInstance(
    std::shared_ptr<ZIVConditionalUserPropertyControlling> controller) {
  std::lock_guard lock(controllerMutex());
  installedController() = std::move(controller);
}

void ZIVRecordingConditionalUserPropertyController::setConditionalUserProperty(
    const foundation::PlistValue::Dictionary& property) {
  auto name = property.find("name");
  recorder_.record("ZIVConditionalUserPropertyControlling.setConditionalUserProperty",
                   name != property.end() && name->second.asString() ? *name->second.asString() : std::string());
}

void ZIVRecordingConditionalUserPropertyController::clearConditionalUserProperty(
    const std::string& name, const std::string& clearEventName, const foundation::PlistValue::Dictionary&) {
  recorder_.record("ZIVConditionalUserPropertyControlling.clearConditionalUserProperty",
                   name + " " + clearEventName);
}

std::vector<foundation::PlistValue::Dictionary>
ZIVRecordingConditionalUserPropertyController::conditionalUserPropertiesWithNamePrefix(const std::string& namePrefix,
                                                                                       const std::string& origin) {
  recorder_.record("ZIVConditionalUserPropertyControlling.conditionalUserPropertiesWithNamePrefix",
                   namePrefix + " " + origin);
  return {};
}

}  // namespace analytics
