#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace analytics {

class ZIVIdentity;

// What the configuration, identity and environment components ask of the measurement
// engine, which is built above them: whether the engine exists, its identity, whether
// collection is enabled, whether the app is active. These layers cannot see the engine's
// types, so the engine answers through this one hook, set once when the library is loaded
// (installEngineHooks); the app's activity is the answer of the extensions installed
// above the engine. Until then (and in tests that install nothing) the defaults hold: no
// engine, no identity, not enabled, not active. An empty function gives the default
// answer too.
struct ZIVEngineHooks {
  std::function<bool()> hasSharedInstance;
  // The engine's identity; nullptr when the engine has none.
  std::function<std::shared_ptr<ZIVIdentity>()> identity;
  std::function<bool()> isEnabled;
  // Whether the application is active, as the screen-view reporter tracks it.
  std::function<bool()> isAppActive;

  // The answers, each falling back to its default.
  bool callHasSharedInstance() const { return hasSharedInstance ? hasSharedInstance() : false; }
  std::shared_ptr<ZIVIdentity> callIdentity() const { return identity ? identity() : nullptr; }
  bool callIsEnabled() const { return isEnabled ? isEnabled() : false; }
  bool callIsAppActive() const { return isAppActive ? isAppActive() : false; }

  // The installed hooks (a copy). Thread-safe.
  static ZIVEngineHooks current();
  // Installs `hooks`; std::nullopt restores the defaults. Thread-safe.
  static void setCurrent(std::optional<ZIVEngineHooks> hooks);
};

}  // namespace analytics
