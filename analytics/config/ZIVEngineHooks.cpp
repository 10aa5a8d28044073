/*
 * Holds the process's single hook set behind a mutex and hands out copies, so callers run the
 * functions without holding the lock.
 */
#include "analytics/config/ZIVEngineHooks.h"

#include <mutex>

namespace analytics {
namespace {

std::mutex gHooksMutex;

ZIVEngineHooks& hooksSlot() {
  static ZIVEngineHooks hooks;
  return hooks;
}

}  // namespace

ZIVEngineHooks ZIVEngineHooks::current() {
  std::lock_guard lock(gHooksMutex);
  return hooksSlot();
}

void ZIVEngineHooks::setCurrent(std::optional<ZIVEngineHooks> hooks) {
  std::lock_guard lock(gHooksMutex);
  hooksSlot() = hooks ? std::move(*hooks) : ZIVEngineHooks{};
}

}  // namespace analytics
