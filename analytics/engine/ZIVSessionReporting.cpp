#include "analytics/engine/ZIVSessionReporting.h"

#include <mutex>

namespace analytics {

namespace {
std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}
ZIVSessionReporting::Factory& installedFactory() {
  static ZIVSessionReporting::Factory factory;
  return factory;
}
}  // namespace

std::shared_ptr<ZIVSessionReporting> ZIVSessionReporting::make(std::shared_ptr<ZIVPersistedConfig> persistedConfig) {
  Factory factory;
  {
    std::lock_guard lock(factoryMutex());
    factory = installedFactory();
  }
  return factory ? factory(std::move(persistedConfig)) : nullptr;
}

void ZIVSessionReporting::setFactory(Factory factory) {
  std::lock_guard lock(factoryMutex());
  installedFactory() = std::move(factory);
}

std::shared_ptr<ZIVEvent> makeSessionStartEvent(int64_t sessionNumber, bool appInBackground, double timestamp) {
  ZIVObjectParameters parameters{{"_sid", foundation::PlistValue(static_cast<int64_t>(timestamp))},
                                 {"_sno", foundation::PlistValue(sessionNumber)}};
  if (appInBackground) parameters.emplace("_aib", foundation::PlistValue(int64_t{1}));
  return ZIVEvent::initWithOrigin("auto", false, "_s", timestamp, 0, parameters);
}

}  // namespace analytics
