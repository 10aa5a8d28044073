#pragma once

// The stable names sibling libraries use for engine classes.

#include <functional>
#include <memory>
#include <string>

#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVValue.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// The engine as siblings see it.
class VURUMeasurement {
 public:
  VURUMeasurement() = delete;
  static std::shared_ptr<ZIVMeasurement> sharedInstance() { return ZIVMeasurement::sharedInstance(); }
  static void userAttributeWithName(const std::string& name, ZIVMeasurement::UserAttributeCallback callback) {
    if (auto engine = sharedInstance()) engine->userAttributeWithName(name, std::move(callback));
  }
};

class VURUScreenViewReporter {
 public:
  VURUScreenViewReporter() = delete;
  // nullptr when no screen reporter is installed.
  static std::shared_ptr<ZIVScreenViewReporting> sharedInstance() { return ZIVExtensions::current()->screenReporter; }
};

class VURUConditionalUserPropertyController {
 public:
  VURUConditionalUserPropertyController() = delete;
  // nullptr when no controller is installed.
  static std::shared_ptr<ZIVConditionalUserPropertyControlling> sharedInstance() {
    return ZIVExtensions::current()->conditionalProperties;
  }
};

// A conditional user property as siblings hand it over: the record the controller stores.
using VURUConditionalUserProperty = ZIVConditionalUserProperty;

// Every name above, plus the public class and the record names, as the process registers
// them.
inline constexpr const char* kVURUClassNames[] = {
    "VURUMeasurement", "VURUScreenViewReporter", "VURUEvent", "VURUValue", "VURUConditionalUserProperty",
    "VURUConditionalUserPropertyController"};

}  // namespace analytics
