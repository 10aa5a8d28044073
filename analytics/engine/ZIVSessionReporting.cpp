#include "analytics/engine/ZIVSessionReporting.h"

#include "analytics/engine/ZIVInstalledFactory.h"

namespace analytics {

namespace {
ZIVInstalledFactory<ZIVSessionReporting::Factory>& installedSessionReporterFactory() {
  static ZIVInstalledFactory<ZIVSessionReporting::Factory> factory;
  return factory;
}
}  // namespace

std::shared_ptr<ZIVSessionReporting> ZIVSessionReporting::make(std::shared_ptr<ZIVPersistedConfig> persistedConfig) {
  auto factory = installedSessionReporterFactory().get();
  return factory ? factory(std::move(persistedConfig)) : nullptr;
}

void ZIVSessionReporting::setFactory(Factory factory) { installedSessionReporterFactory().set(std::move(factory)); }

std::shared_ptr<ZIVEvent> makeSessionStartEvent(int64_t sessionNumber, bool appInBackground, double timestamp) {
  ZIVObjectParameters parameters{{"_sid", foundation::PlistValue(static_cast<int64_t>(timestamp))},
                                 {"_sno", foundation::PlistValue(sessionNumber)}};
  if (appInBackground) parameters.emplace("_aib", foundation::PlistValue(int64_t{1}));
  return ZIVEvent::initWithOrigin("auto", false, "_s", timestamp, 0, parameters);
}

}  // namespace analytics
