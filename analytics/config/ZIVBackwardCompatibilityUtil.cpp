/*
 * Holds at most one registered switch-off function behind a mutex and runs it only when the legacy
 * class is present in the process.
 */
#include "analytics/config/ZIVBackwardCompatibilityUtil.h"

#include <mutex>

#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {
namespace {

std::mutex gDisablerMutex;
ZIVBackwardCompatibilityUtil::Disabler& disablerSlot() {
  static ZIVBackwardCompatibilityUtil::Disabler disabler;
  return disabler;
}

}  // namespace

bool ZIVBackwardCompatibilityUtil::disableVUREduvareveri() {
  if (!vorare::AppEnvironment::current().classExists("VUREduvareveri")) return false;
  Disabler disabler;
  {
    std::lock_guard lock(gDisablerMutex);
    // The function is copied out and called after the lock is released, so the disabler does not
    // run while the mutex is held.
    disabler = disablerSlot();
  }
  return disabler ? disabler() : false;
}

void ZIVBackwardCompatibilityUtil::setVUREduvareveriDisabler(Disabler disabler) {
  std::lock_guard lock(gDisablerMutex);
  disablerSlot() = std::move(disabler);
}

}  // namespace analytics
