#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// The process's consent state: whether ad storage and analytics storage are "granted" or
// "denied" (keys "ad_storage", "analytics_storage"; compared lower-cased, any other value
// is neither) and which source set it (10, 20, 30, 40; a lower number ranks higher; 100
// means none). Kept in memory only: the engine persists and restores it.
//
// Every read and write passes the serial queue "ZIVConsentSettingsUtilQueue": writes
// asynchronously, reads synchronously, so a read issued after a write on the same thread
// sees it. Do not call the reading functions from that queue. The remote switches
// "measurement.api.consent_settings" and "..._3p" come from ZIVRemoteConfig::current().
// Nothing is logged.
class ZIVConsentSettingsUtil {
 public:
  using Settings = foundation::PlistValue::Dictionary;

  static constexpr const char* kAdStorage = "ad_storage";
  static constexpr const char* kAnalyticsStorage = "analytics_storage";
  static constexpr int64_t kNoSource = 100;

  ZIVConsentSettingsUtil() = delete;

  static std::shared_ptr<dispatch::Queue> serialQueue();

  // Moves with every write of the settings or the source, as the write is issued: a
  // caller that reads it before reading the settings and finds it unchanged later knows
  // that no write was issued meanwhile. The remote switches are not counted.
  static uint64_t changeCount();

  // A copy of the settings; nothing when none are set.
  static std::optional<Settings> consentSettings();
  // Stores a copy; nothing also sets the source back to 100.
  static void setConsentSettings(const std::optional<Settings>& settings);
  // The stored settings overlaid with `settings` (given keys win, others stay). The source
  // is not changed.
  static void updateSettings(const Settings& settings);
  static int64_t consentSource();
  static void setConsentSource(int64_t source);
  // Whether `source` may replace the current settings: the stored source >= `source`.
  static bool isConsentSourceHigherPriority(int64_t source);
  // NO while the remote consent switch is off; else whether the stored value is "denied".
  static bool isAdStorageDenied();
  static bool isAnalyticsStorageDenied();
  // Only the "ad_storage" and "analytics_storage" entries of `dictionary`, whatever their
  // values.
  static Settings consentSettingsFromDictionary(const Settings& dictionary);
  // The main bundle's Info.plist defaults: "VORARE_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE" and
  // "VORARE_ANALYTICS_DEFAULT_ALLOW_ANALYTICS_STORAGE", "granted" for a true number and
  // "denied" for a false one; a missing entry or one that is not a number is left out.
  static Settings consentSettingsFromPlist();
  // Whether consent was just withdrawn: with the remote switch on and current settings,
  // different from `previous`, in which "ad_storage" or "analytics_storage" was not
  // "denied" (nothing counts as nothing denied) and now is.
  static bool didWithdrawPreviousConsent(const std::optional<Settings>& previous);
  // "G1" + one character for ad storage and one for analytics storage ("0" denied, "1"
  // granted, "-" otherwise); nothing unless both remote switches are on.
  static std::optional<std::string> consentSignals();
  // "ad_storage is X. analytics_storage is Y.", a missing value shown as "granted".
  static std::string description();

  // --- Test hooks.
  // Forgets the settings and the source (tests). Must not run on the queue.
  static void resetForTesting();
};

}  // namespace analytics
