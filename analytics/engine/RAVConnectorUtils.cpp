/*
 * Holds the interop connector's fixed name tables and the pure checks over them. Each table is a
 * function-local static set built on first use. Its transparent comparator lets string_view
 * lookups run without building a std::string.
 */
#include "analytics/engine/RAVConnectorUtils.h"

namespace analytics {

namespace {
using Names = std::set<std::string, std::less<>>;

// The two property patterns, anchored at both ends: "^_ltv_[A-Z]{3}$" and "^_cc[1-5]{1}$".
bool matchesBlockedPattern(std::string_view name) {
  // Exactly eight characters, "_ltv_" plus three letters A to Z: "_ltv_USD" is blocked, while
  // "_ltv_usd" and "_ltv_USDX" are not.
  if (name.size() == 8 && name.substr(0, 5) == "_ltv_") {
    bool capitals = true;
    for (char c : name.substr(5)) capitals = capitals && c >= 'A' && c <= 'Z';
    if (capitals) return true;
  }
  // Exactly four characters, "_cc" and one digit 1 to 5: "_cc3" is blocked, while "_cc0", "_cc6"
  // and "_cc12" pass.
  return name.size() == 4 && name.substr(0, 3) == "_cc" && name[3] >= '1' && name[3] <= '5';
}
}  // namespace

const Names& RAVConnectorUtils::blacklistedOrigins() {
  static const Names names{"auto", "app", "am"};
  return names;
}
const Names& RAVConnectorUtils::allowedListenerOrigins() {
  static const Names names{"fiam", "crash", "clx"};
  return names;
}
const Names& RAVConnectorUtils::blacklistedEventNames() {
  static const Names names{"_e", "_f", "_iap", "_s", "_au"};
  return names;
}
const Names& RAVConnectorUtils::blacklistedParameters() {
  static const Names names{"_r", "_dbg"};
  return names;
}
const Names& RAVConnectorUtils::blacklistedUserProperties() {
  static const Names names{"_fot", "_ln", "_id", "_fi", "_lte", "_sid", "_sno"};
  return names;
}
const Names& RAVConnectorUtils::hiddenEventNames() {
  static const Names names{"_xa",  "_xu",     "_aq",       "_aa",        "_ai",           "_ac",          "campaign_details",
                           "_iapx", "_ug",    "_exp_set",  "_exp_clear", "_exp_activate", "_exp_timeout", "_exp_expire"};
  return names;
}

// Only an exact table entry is refused, so "app+x" is allowed here even though isAppOrigin counts
// it as an app origin.
bool RAVConnectorUtils::isOriginAllowed(std::string_view origin) { return !blacklistedOrigins().contains(origin); }

bool RAVConnectorUtils::isAppOrigin(std::string_view origin) {
  // substr clamps to the string's length, so "ap" or "app" compared against "app+" never match by
  // accident.
  return origin == "app" || origin.substr(0, 4) == "app+";
}

bool RAVConnectorUtils::isListenerOriginAllowed(std::string_view origin) {
  return allowedListenerOrigins().contains(origin);
}

bool RAVConnectorUtils::isEventNameAllowedForListeners(std::string_view name) {
  return !hiddenEventNames().contains(name);
}

bool RAVConnectorUtils::shouldLogEventWithName(std::string_view name, const ZIVObjectParameters& parameters) {
  // An empty or blocked name is refused before any parameter is looked at. Then a single parameter
  // named "_r" or "_dbg" refuses the whole event.
  if (name.empty() || blacklistedEventNames().contains(name)) return false;
  for (const auto& parameter : blacklistedParameters()) {
    if (parameters.contains(parameter)) return false;
  }
  return true;
}

bool RAVConnectorUtils::isUserPropertyAllowed(std::string_view name, std::string_view origin) {
  if (name.empty()) return false;
  // "_ln" is tested before the table, which also lists it, so only these two origins can ever set
  // it.
  if (name == "_ln") return origin == "fcm" || origin == "fiam";
  return !blacklistedUserProperties().contains(name) && !matchesBlockedPattern(name);
}

}  // namespace analytics
