#include "analytics/store/ZIVStoreSettings.h"

#include <mutex>

namespace analytics {
namespace {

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
  // The remote configuration's value belongs here, read at each call from
  // ZIVRemoteConfig::current(), as soon as the configuration is linked into the store.
  // Until then every event gets the configuration's own default.
  return kDefaultMaxPublicEventParams;
}

// The same place takes the four values below from the remote configuration, each with
// its default and its range, once it is linked into the store.
int64_t ZIVStoreSettings::maxEventsStored() const { return kDefaultMaxEventsStored; }
double ZIVStoreSettings::maxQueueTime() const { return kDefaultMaxQueueTime; }
double ZIVStoreSettings::databaseDeleteStaleBundlesInterval() const {
  return kDefaultDatabaseDeleteStaleBundlesInterval;
}
int32_t ZIVStoreSettings::maxEventNameCardinality() const { return kDefaultMaxEventNameCardinality; }

std::shared_ptr<const ZIVStoreSettings> ZIVStoreSettings::current() {
  std::lock_guard lock(providerMutex());
  if (!provider()) provider() = std::make_shared<const ZIVStoreSettings>();
  return provider();
}

void ZIVStoreSettings::setCurrent(std::shared_ptr<const ZIVStoreSettings> settings) {
  std::lock_guard lock(providerMutex());
  provider() = std::move(settings);
}

}  // namespace analytics
