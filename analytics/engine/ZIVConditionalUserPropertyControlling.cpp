#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"

namespace analytics {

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
