/*
 * Makes session reporters from the current extensions' factory and builds the "_s" session start
 * event.
 */
#include "analytics/engine/ZIVSessionReporting.h"

#include "analytics/engine/ZIVExtensions.h"

namespace analytics {

std::shared_ptr<ZIVSessionReporting> makeSessionReporter(std::shared_ptr<ZIVPersistedConfig> persistedConfig) {
  auto make = ZIVExtensions::current()->sessionReporter;
  return make ? make(std::move(persistedConfig)) : nullptr;
}

std::shared_ptr<ZIVEvent> makeSessionStartEvent(int64_t sessionNumber, bool appInBackground, double timestamp) {
  // The cast truncates toward zero: a timestamp of 12.9 gives "_sid" 12.
  ZIVObjectParameters parameters{{"_sid", foundation::PlistValue(static_cast<int64_t>(timestamp))},
                                 {"_sno", foundation::PlistValue(sessionNumber)}};
  // Only a background start carries "_aib"; a foreground start has no such key rather than 0.
  if (appInBackground) parameters.emplace("_aib", foundation::PlistValue(int64_t{1}));
  return ZIVEvent::initWithOrigin("auto", false, "_s", timestamp, 0, parameters);
}

}  // namespace analytics
