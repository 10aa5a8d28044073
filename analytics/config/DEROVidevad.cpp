#include "analytics/config/DEROVidevad.h"

#include <mutex>

namespace analytics {
namespace {

std::mutex gManagerMutex;

std::shared_ptr<DEROVidevad>& managerSlot() {
  static std::shared_ptr<DEROVidevad> manager;
  return manager;
}

}  // namespace

std::shared_ptr<DEROVidevad> DEROVidevad::sharedInstance() {
  std::lock_guard lock(gManagerMutex);
  return managerSlot();
}

void DEROVidevad::setSharedInstance(std::shared_ptr<DEROVidevad> manager) {
  std::lock_guard lock(gManagerMutex);
  managerSlot() = std::move(manager);
}

}  // namespace analytics
