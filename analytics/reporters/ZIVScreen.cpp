/*
 * Builds the parameter maps that events carry for a screen: "_si"/"_sc"/"_sn" for the current
 * screen and "_pi"/"_pc"/"_pn" for the previous one, and derives a default class from a dotted
 * class name. checkCurrentScreen does the validation and logging once and returns which fields
 * passed, so currentScreenParameters can build the map later without touching the monitor;
 * addCurrentScreenParameters simply chains the two. The member currentScreenParameters only drops
 * missing or empty values and does not validate.
 */
#include "analytics/reporters/ZIVScreen.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/store/ZIVDataTypeValidator.h"

namespace analytics {

namespace {
// A missing value counts as invalid here, unlike isValidOrMissing in the screen-view reporter.
bool isValid(const std::optional<std::string>& text) {
  return text && ZIVDataTypeValidator::isValidScreenParameterValue(*text);
}
}  // namespace

ZIVObjectParameters ZIVScreen::currentScreenParameters() const {
  ZIVObjectParameters parameters{{"_si", foundation::PlistValue(instanceID)}};
  if (screenClass && !screenClass->empty()) parameters["_sc"] = foundation::PlistValue(*screenClass);
  if (name && !name->empty()) parameters["_sn"] = foundation::PlistValue(*name);
  return parameters;
}

std::string defaultScreenClassName(const std::string& className) {
  // Example: "App.Home" gives "Home"; "Home" (no dot) and "App." (dot is the last character) are
  // returned whole.
  const auto dot = className.rfind('.');
  if (dot == std::string::npos || dot + 1 >= className.size()) return className;
  return className.substr(dot + 1);
}

ZIVCurrentScreenFields checkCurrentScreen(const ZIVScreen& screen) {
  ZIVCurrentScreenFields fields;
  // An empty or missing class is only logged; the name is still checked below, so such a screen
  // can still carry "_sn".
  if (!screen.screenClass || screen.screenClass->empty()) {
    ZIVMonitor::shared()->logWithLevel(kZIVScreenClassNameEmpty);
  } else {
    int64_t failure = 0;
    if (!ZIVDataTypeValidator::isValidScreenParameterValue(*screen.screenClass, &failure)) {
      ZIVMonitor::shared()->logWithLevel(kZIVScreenClassNameInvalid, failure);
      // An invalid class returns with both flags off, so the screen carries only "_si" whatever
      // its name is.
      return fields;
    }
    fields.withClass = true;
  }
  fields.withName = isValid(screen.name);
  return fields;
}

ZIVObjectParameters currentScreenParameters(const ZIVScreen& screen, ZIVCurrentScreenFields fields) {
  ZIVObjectParameters parameters{{"_si", foundation::PlistValue(screen.instanceID)}};
  if (fields.withClass) parameters["_sc"] = foundation::PlistValue(*screen.screenClass);
  if (fields.withName) parameters["_sn"] = foundation::PlistValue(*screen.name);
  return parameters;
}

ZIVObjectParameters addCurrentScreenParameters(const ZIVScreen& screen) {
  return currentScreenParameters(screen, checkCurrentScreen(screen));
}

ZIVObjectParameters addPreviousScreenParameters(const ZIVScreen& screen) {
  ZIVObjectParameters parameters{{"_pi", foundation::PlistValue(screen.instanceID)}};
  // Unlike the current screen, an invalid previous class does not drop the name, and nothing is
  // logged.
  if (screen.screenClass && !screen.screenClass->empty() && isValid(screen.screenClass)) {
    parameters["_pc"] = foundation::PlistValue(*screen.screenClass);
  }
  if (isValid(screen.name)) parameters["_pn"] = foundation::PlistValue(*screen.name);
  return parameters;
}

}  // namespace analytics
