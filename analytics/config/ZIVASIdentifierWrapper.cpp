/*
 * Keeps one process-wide wrapper around the platform's advertising-identifier manager. The wrapper
 * is created lazily under a mutex and can be replaced in tests. It answers the advertising ID and
 * the limited-tracking question from the manager it was built with, or with default answers when
 * it was built without one.
 */
#include "analytics/config/ZIVASIdentifierWrapper.h"

#include <mutex>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

namespace {

std::mutex gWrapperMutex;
std::shared_ptr<ZIVASIdentifierWrapper>& wrapperSlot() {
  static std::shared_ptr<ZIVASIdentifierWrapper> wrapper;
  return wrapper;
}

}  // namespace

std::shared_ptr<ZIVASIdentifierWrapper> ZIVASIdentifierWrapper::sharedInstance() {
  std::lock_guard lock(gWrapperMutex);
  auto& wrapper = wrapperSlot();
  // The wrapper is built and kept even when the manager is null, so the not-linked message is
  // logged only at the first creation after each reset.
  if (!wrapper) {
    auto manager = adsupport::ASIdentifierManager::sharedManager();
    if (!manager) {
      ZIVMonitor::shared()->logWithLevel(kZIVAdSupportFrameworkNotCurrently);
    }
    wrapper = std::make_shared<ZIVASIdentifierWrapper>(std::move(manager));
  }
  return wrapper;
}

void ZIVASIdentifierWrapper::resetSharedInstanceForTesting() {
  std::lock_guard lock(gWrapperMutex);
  wrapperSlot() = nullptr;
}

std::optional<std::string> ZIVASIdentifierWrapper::resettableDeviceIDStringIfAvailable() const {
  if (!sharedIdentifierManager_) return std::nullopt;
  return sharedIdentifierManager_->advertisingIdentifier();
}

bool ZIVASIdentifierWrapper::limitedAdTracking() const {
  if (!sharedIdentifierManager_) return false;
  // From OS 14 the manager's tracking switch is not consulted: a missing identifier, or one equal
  // to kZeroAdvertisingID, counts as limited.
  if (iOS14OrAbove()) {
    auto identifier = sharedIdentifierManager_->advertisingIdentifier();
    return !identifier || *identifier == kZeroAdvertisingID;
  }
  return !sharedIdentifierManager_->isAdvertisingTrackingEnabled();
}

bool ZIVASIdentifierWrapper::iOS14OrAbove() { return iOS14OrAbove(vorare::AppEnvironment::current().osMajorVersion()); }

}  // namespace analytics
