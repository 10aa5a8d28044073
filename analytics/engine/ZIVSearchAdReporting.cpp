/*
 * Holds one process-wide installed factory for Search Ads reporters: make asks it for a reporter,
 * and setFactory replaces it.
 */
#include "analytics/engine/ZIVSearchAdReporting.h"

#include "analytics/engine/ZIVInstalledFactory.h"

namespace analytics {

namespace {
ZIVInstalledFactory<ZIVSearchAdReporting::Factory>& installedSearchAdReporterFactory() {
  // A function-local static is built on first use, so it exists whenever make or setFactory first
  // runs.
  static ZIVInstalledFactory<ZIVSearchAdReporting::Factory> factory;
  return factory;
}
}  // namespace

std::shared_ptr<ZIVSearchAdReporting> ZIVSearchAdReporting::make(std::shared_ptr<dispatch::Queue> workerQueue,
                                                                 std::shared_ptr<ZIVPersistedConfig> persistedConfig) {
  auto factory = installedSearchAdReporterFactory().get();
  // nullptr without an installed factory; an installed factory may also return nullptr.
  return factory ? factory(std::move(workerQueue), std::move(persistedConfig)) : nullptr;
}

void ZIVSearchAdReporting::setFactory(Factory factory) { installedSearchAdReporterFactory().set(std::move(factory)); }

}  // namespace analytics
