/*
 * Keeps the installed tracking source in one mutex-guarded static slot. shared() hands out a copy
 * made under the lock, so setShared on another thread cannot free it while it is in use.
 */
#include "platform/adsupport/ATTrackingManager.h"

#include <mutex>

namespace adsupport {
namespace {

std::mutex gTrackingMutex;

std::shared_ptr<ATTrackingManager>& trackingSlot() {
  static std::shared_ptr<ATTrackingManager> manager;
  return manager;
}

}  // namespace

std::shared_ptr<ATTrackingManager> ATTrackingManager::shared() {
  std::lock_guard lock(gTrackingMutex);
  return trackingSlot();
}

void ATTrackingManager::setShared(std::shared_ptr<ATTrackingManager> manager) {
  std::lock_guard lock(gTrackingMutex);
  trackingSlot() = std::move(manager);
}

}  // namespace adsupport
