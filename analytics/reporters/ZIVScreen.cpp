#include "analytics/reporters/ZIVScreen.h"

namespace analytics {

ZIVObjectParameters ZIVScreen::currentScreenParameters() const {
  ZIVObjectParameters parameters{{"_si", foundation::PlistValue(instanceID)}};
  if (screenClass && !screenClass->empty()) parameters["_sc"] = foundation::PlistValue(*screenClass);
  if (name && !name->empty()) parameters["_sn"] = foundation::PlistValue(*name);
  return parameters;
}

}  // namespace analytics
