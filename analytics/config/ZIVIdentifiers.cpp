/*
 * Answers identifier queries by working out, on every call, which identity is in force. It uses
 * the engine's identity when the engine hooks report a shared instance and hand one back, and
 * ZIVIdentity::sharedInstance() otherwise. The app-ID and instance-ID readers log a different code
 * depending on which identity answered. The same singleton also owns an event-ID counter seeded
 * once at random and an origin string guarded by its own mutex.
 */
#include "analytics/config/ZIVIdentifiers.h"

#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLibraryVersion.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVNumericUtil.h"

namespace analytics {

namespace {

// The identity in force and whether it is the engine's.
std::pair<std::shared_ptr<ZIVIdentity>, bool> currentIdentity() {
  auto hooks = ZIVEngineHooks::current();
  // Falls back to the shared identity both when there is no engine instance and when the engine
  // has no identity; the flag is false in either case.
  if (hooks.callHasSharedInstance()) {
    if (auto identity = hooks.callIdentity()) return {identity, true};
  }
  return {ZIVIdentity::sharedInstance(), false};
}

}  // namespace

ZIVIdentifiers& ZIVIdentifiers::sharedInstance() {
  static ZIVIdentifiers instance;
  return instance;
}

std::optional<std::string> ZIVIdentifiers::vorareAppID() const {
  auto [identity, isEngines] = currentIdentity();
  // A null identity is handled like a missing ID, so it is logged too.
  auto appID = identity ? identity->appIDFromZOZ() : std::nullopt;
  if (!appID) {
    if (isEngines) {
      ZIVMonitor::shared()->logWithLevel(kZIVUnableFetchVorareApp);
    } else {
      ZIVMonitor::shared()->logWithLevel(kZIVUnableFetchVorareAppID);
    }
  }
  return appID;
}

std::optional<std::string> ZIVIdentifiers::analyticsAppID() const {
  auto identity = currentIdentity().first;
  if (identity) {
    // An empty Vorare App ID is skipped like a missing one: "" from ZOZ with "x" from VeDoz
    // answers "x".
    if (auto zoz = identity->appIDFromZOZ(); zoz && !zoz->empty()) return zoz;
    if (auto veDoz = identity->appIDFromVeDoz(); veDoz && !veDoz->empty()) return veDoz;
  }
  // Reached only when there is no identity or both IDs are missing or empty.
  ZIVMonitor::shared()->logWithLevel(kZIVUnableFetchEffectiveApp);
  return std::nullopt;
}

std::optional<std::string> ZIVIdentifiers::appInstanceID() const {
  auto [identity, isEngines] = currentIdentity();
  auto instanceID = identity ? identity->appInstanceID() : std::nullopt;
  if (!instanceID) {
    if (isEngines) {
      ZIVMonitor::shared()->logWithLevel(kZIVUnableFetchAppInstance);
    } else {
      ZIVMonitor::shared()->logWithLevel(kZIVUnableFetchAppInstanceID);
    }
  }
  return instanceID;
}

std::string ZIVIdentifiers::adEventID() {
  // call_once seeds the counter before any thread's first fetch_add. fetch_add returns the old
  // value, so with seed S the IDs are S, S+1, and so on. Past INT64_MAX the atomic wraps to
  // negative values.
  std::call_once(seedOnce_, [this] { adEventCounter_.store(ZIVNumericUtil::randomInt64()); });
  return std::to_string(adEventCounter_.fetch_add(1));
}

std::string ZIVIdentifiers::libraryVersion() { return std::to_string(kZIVLibraryVersion); }

void ZIVIdentifiers::setOrigin(std::string_view origin) {
  // An empty origin is rejected before locking, so the stored origin stays as it was.
  if (origin.empty()) {
    ZIVMonitor::shared()->logWithLevel(kZIVCannotSetDataCollection);
    return;
  }
  std::lock_guard lock(originMutex_);
  origin_ = std::string(origin);
}

std::string ZIVIdentifiers::origin() const {
  // Returns a copy made under the lock, so a concurrent setOrigin never shows through
  // half-written.
  std::lock_guard lock(originMutex_);
  return origin_;
}

}  // namespace analytics
