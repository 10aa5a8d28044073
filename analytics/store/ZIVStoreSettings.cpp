/*
 * Answers the store's limits by asking the remote configuration at each call, and keeps one
 * process-wide provider behind a mutex: current() creates the standard provider lazily and
 * setCurrent() swaps it.
 */
#include "analytics/store/ZIVStoreSettings.h"

#include <mutex>

#include "analytics/config/ZIVRemoteConfig.h"

namespace analytics {
namespace {

// These are function-local statics, so the mutex and the slot are built on first use rather than
// during static initialisation.
std::mutex& providerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const ZIVStoreSettings>& provider() {
  static std::shared_ptr<const ZIVStoreSettings> settings;
  return settings;
}

}  // namespace

int32_t ZIVStoreSettings::maxPublicEventParams() const {
  // Read at each call, so a new server configuration applies to the next event.
  return ZIVRemoteConfig::current()->maxPublicEventParams();
}

// The remote configuration applies each value's default and range.
int64_t ZIVStoreSettings::maxEventsStored() const { return ZIVRemoteConfig::current()->maxEventsStored(); }
double ZIVStoreSettings::maxQueueTime() const { return ZIVRemoteConfig::current()->maxQueueTime(); }
double ZIVStoreSettings::databaseDeleteStaleBundlesInterval() const {
  return ZIVRemoteConfig::current()->databaseDeleteStaleBundlesInterval();
}
int32_t ZIVStoreSettings::maxEventNameCardinality() const {
  return ZIVRemoteConfig::current()->maxEventNameCardinality();
}

std::shared_ptr<const ZIVStoreSettings> ZIVStoreSettings::current() {
  std::lock_guard lock(providerMutex());
  // The slot is empty after start-up or after setCurrent(nullptr), so a fresh standard provider is
  // made here and the answer is never null.
  if (!provider()) provider() = std::make_shared<const ZIVStoreSettings>();
  return provider();
}

void ZIVStoreSettings::setCurrent(std::shared_ptr<const ZIVStoreSettings> settings) {
  std::lock_guard lock(providerMutex());
  provider() = std::move(settings);
}

}  // namespace analytics
