/*
 * Each call of a library's client goes to the experiments manager under the library's name. The
 * weak reference is locked once per call, so a client that outlives its manager answers nothing or
 * false. The client also keeps the library's property, its default flags and a weakly held
 * observer delegate.
 */
#include "analytics/experiments/ZEXRegisteredClient.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/experiments/ZEXExperimentsManager.h"
#include "analytics/experiments/ZEXMonitor.h"

namespace analytics {

ZEXRegisteredClient::ZEXRegisteredClient(ZEXSDKProperty property, std::vector<ZEXFlag> defaultFlags,
                                         std::weak_ptr<ZEXExperimentsManager> manager)
    : property_(std::move(property)), defaultFlags_(std::move(defaultFlags)), manager_(std::move(manager)) {}

bool ZEXRegisteredClient::activateLatestSnapshot(foundation::Error* error) {
  auto manager = manager_.lock();
  // When the manager is gone, this answers false and leaves `error` untouched.
  return manager && manager->activateSnapshotOfSDK(property_.name(), error);
}

std::optional<foundation::PlistValue> ZEXRegisteredClient::valueForFlag(const std::string& name) {
  // An empty name is logged and stopped here. objectForKeyedSubscript, by contrast, passes an
  // empty key on to the manager.
  if (name.empty()) {
    ZEXMonitor::shared().logWithLevel(kZEXCannotGetValueEmpty);
    return std::nullopt;
  }
  return objectForKeyedSubscript(name);
}

std::optional<foundation::PlistValue> ZEXRegisteredClient::objectForKeyedSubscript(const std::string& key) {
  auto manager = manager_.lock();
  if (!manager) return std::nullopt;
  return manager->flagValueForFlagName(key, property_.name());
}

bool ZEXRegisteredClient::hasStaleSnapshot() {
  auto manager = manager_.lock();
  return manager && manager->activatedSnapshotStatusOfSDKName(property_.name()) == 1;
}

void ZEXRegisteredClient::resetToDefaults() {
  if (auto manager = manager_.lock()) manager->resetToDefaultsOfSDKName(property_.name());
}

std::vector<std::unique_ptr<ZIVPBFlag>> ZEXRegisteredClient::defaultFlags() const {
  std::vector<std::unique_ptr<ZIVPBFlag>> copies;
  copies.reserve(defaultFlags_.size());
  // One new message is built per stored default with ZIVPBFlag::fromInfo, in the order the
  // defaults were given; the caller owns the returned messages.
  for (const ZEXFlag& flag : defaultFlags_) copies.push_back(ZIVPBFlag::fromInfo(flag->messageInfo()));
  return copies;
}

std::shared_ptr<ZEXExperimentObserverDelegate> ZEXRegisteredClient::delegate() const {
  // delegate_ is read under mutex_ because setDelegate may write it from another thread. lock()
  // yields null once the observer is destroyed.
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void ZEXRegisteredClient::setDelegate(std::weak_ptr<ZEXExperimentObserverDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

}  // namespace analytics
