/*
 * Holds the process-wide manager in a mutex-guarded static slot. sharedManager returns a copy of
 * the shared_ptr made under the lock, so a caller keeps its manager alive even if it is replaced.
 */
#include "platform/adsupport/ASIdentifierManager.h"

#include <mutex>

namespace adsupport {
namespace {

std::mutex gManagerMutex;

std::shared_ptr<ASIdentifierManager>& managerSlot() {
  static std::shared_ptr<ASIdentifierManager> manager;
  return manager;
}

}  // namespace

std::shared_ptr<ASIdentifierManager> ASIdentifierManager::sharedManager() {
  std::lock_guard lock(gManagerMutex);
  return managerSlot();
}

void ASIdentifierManager::setSharedManager(std::shared_ptr<ASIdentifierManager> manager) {
  std::lock_guard lock(gManagerMutex);
  managerSlot() = std::move(manager);
}

}  // namespace adsupport
