// Enabling, consent and the data wipe: the consent settled at start, the wipe on a
// withdrawal or an app ID change, and the advertising-related user properties.

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVIdentifiers.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVNumericUtil.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVScheduler.h"
#include "platform/base/SaturatingIncrement.h"
#include "platform/foundation/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

namespace {

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

using Settings = ZIVConsentSettingsUtil::Settings;

// Settings that are not empty, from a source at least as strong as the live one.
bool usable(const std::optional<Settings>& settings, int64_t source) {
  return settings && !settings->empty() && ZIVConsentSettingsUtil::isConsentSourceHigherPriority(source);
}

}  // namespace

// --- Consent -----------------------------------------------------------------------------------

void ZIVMeasurement::setProspectiveConsentSettings() {
  using Util = ZIVConsentSettingsUtil;
  // Starts from the live settings and source. If no branch below replaces them, the final check
  // writes them back only when they still pass `usable` against their own source.
  std::optional<Settings> candidate = Util::consentSettings();
  int64_t source = Util::consentSource();
  const auto startUp = ZIVAnalytics::consentSettings1PStart();
  // With the 3P flag on, the first branch that applies wins. The order is: plist settings with
  // source 20; then a clear when the class exists and the live source is 40 or 30; then start-up
  // settings with source 40; then the 3P settings with source 10. For example, with empty plist
  // settings, no such class and usable start-up settings, the start-up settings are applied with
  // source 40.
  if (ZIVMeasurement::remoteConfig()->isConsentSettings3PEnabled()) {
    const auto fromPlist = Util::consentSettingsFromPlist();
    const int64_t live = Util::consentSource();
    if (usable(fromPlist, 20)) {
      candidate = fromPlist;
      source = 20;
    } else if (vorare::AppEnvironment::current().classExists("ZEDEzodurure") && (live == 40 || live == 30)) {
      // Resetting the candidate makes the final check fail, so after the clear nothing is written
      // or persisted.
      ZIVAnalytics::clearConsent();
      candidate.reset();
    } else if (usable(startUp, 40)) {
      candidate = startUp;
      source = 40;
    } else {
      // The fallback takes source 10 without any check of its own. The final `usable` check is the
      // only filter on these settings.
      candidate = ZIVAnalytics::consentSettings3P();
      source = 10;
    }
  } else if (usable(startUp, 40)) {
    candidate = startUp;
    source = 40;
  }
  // An absent or empty candidate, or a source that fails the priority check, leaves the settings
  // untouched.
  if (!usable(candidate, source)) return;
  Util::setConsentSettings(candidate);
  Util::setConsentSource(source);
  ZIVAnalytics::persistConsentSettings(candidate, source);
}

// Returns whether the stored data must be wiped because the app IDs from the two sources differ
// from the persisted ones. Absent and empty IDs count alike throughout.
bool ZIVMeasurement::shouldWipeDataWithAppID(const std::optional<std::string>& appID,
                                            const std::optional<std::string>& appIDFromZOZ,
                                            const std::optional<std::string>& appIDFromVeDoz,
                                            const std::optional<std::string>& persistedAppIDFromZOZ,
                                            const std::optional<std::string>& persistedAppIDFromVeDoz) {
  const int64_t retries = ZIVAnalytics::resetRetryCount();
  // A count from 1 to 9 means an earlier wipe was counted but never finished, so it is tried
  // again. A count of 0 means none is pending. A count of 10 or more stops retrying and falls
  // through to the ID checks.
  if (retries >= 1 && retries <= 9) return true;
  // When both a persisted and a current ZOZ ID exist, only they decide. For example, "x" against
  // "y" wipes, and "x" against "x" keeps the data.
  if (!isEmpty(persistedAppIDFromZOZ) && !isEmpty(appIDFromZOZ)) return *persistedAppIDFromZOZ != *appIDFromZOZ;
  const bool persistedZOZ = !isEmpty(persistedAppIDFromZOZ);
  const bool persistedVeDoz = !isEmpty(persistedAppIDFromVeDoz);
  const bool currentZOZ = !isEmpty(appIDFromZOZ);
  const bool currentVeDoz = !isEmpty(appIDFromVeDoz);
  // Before, only a VeDoz ID was persisted; now only a ZOZ ID is present.
  if (!persistedZOZ && persistedVeDoz && !currentVeDoz && currentZOZ) return true;
  if (!persistedZOZ && persistedVeDoz && currentVeDoz && *appIDFromVeDoz != *persistedAppIDFromVeDoz && currentZOZ) {
    return true;
  }
  // Before, only a ZOZ ID was persisted; now only a VeDoz ID is present, and an app ID is set.
  if (!persistedVeDoz && !currentZOZ && persistedZOZ && currentVeDoz && !isEmpty(appID)) return true;
  // The last comparison runs only when there is no current ZOZ ID and a VeDoz ID was persisted.
  if (currentZOZ || !persistedVeDoz) return false;
  if (isEmpty(appID)) return false;
  // For example, a persisted VeDoz ID of "a" and an app ID of "b" give a wipe.
  return *appID != *persistedAppIDFromVeDoz;
}

void ZIVMeasurement::setUpConsentAndWipeOnWorkerQueue() {
  auto identity = this->identity();
  if (!identity) return;
  const auto& persisted = persistedConfig_;

  // The settings are read before `setProspectiveConsentSettings` replaces them, so a withdrawal is
  // judged against the consent held before this start.
  const auto kept = ZIVConsentSettingsUtil::consentSettings();
  setProspectiveConsentSettings();
  const bool reset =
      ZIVConsentSettingsUtil::didWithdrawPreviousConsent(kept) || ZIVAnalytics::deferredResetOnDeniedConsent();
  // The start-up settings and the deferred flag are removed once read, so each affects only one
  // start.
  ZIVAnalytics::removeStartUpConsentSettings();
  ZIVAnalytics::removeDeferredResetOnDeniedConsent();

  // The persisted IDs are the ones the previous start stored at the end of this method.
  const bool wipe = shouldWipeDataWithAppID(appID_, identity->appIDFromZOZ(), identity->appIDFromVeDoz(),
                                            persisted->appIDFromZOZ(), persisted->appIDFromVeDoz());
  if (reset || wipe) {
    // Only a consent reset drops a saved instance ID. A wipe caused by an app ID change keeps it.
    if (reset) ZIVAnalytics::setAppInstanceIDAfterReset(std::nullopt);
    // Counted first: a wipe that never finishes is retried at the next start, at most nine
    // times. The count and the consent that asked for the wipe reach the disk before the
    // data goes, so a kill cannot make the next start take the same consent for a new
    // withdrawal and wipe again.
    ZIVAnalytics::setResetRetryCount(foundation::saturatingIncrement(ZIVAnalytics::resetRetryCount()));
    (void)ZIVAnalytics::userDefaults().synchronize();
    // Success sets the count back to 0. On failure the raised count stays on disk, and the next
    // start's `shouldWipeDataWithAppID` returns true while it is 9 or less.
    if (wipeoutAnalyticsDataAndResetComponents()) {
      ZIVAnalytics::setResetRetryCount(0);
    } else {
      analytics::monitor().logWithLevel(kZIVFailedWipeOutAnalytics);
    }
    (void)ZIVAnalytics::userDefaults().synchronize();
  }

  // The identifiers are refreshed after a possible wipe. A saved instance ID then overrides the
  // refreshed one and is cleared, so it is applied only once.
  identity->updateIdentifiers();
  if (auto afterReset = ZIVAnalytics::appInstanceIDAfterReset(); !isEmpty(afterReset)) {
    identity->setAppInstanceID(afterReset);
    ZIVAnalytics::setAppInstanceIDAfterReset(std::nullopt);
  }

  const auto zoz = identity->appIDFromZOZ();
  const auto veDoz = identity->appIDFromVeDoz();
  // The current IDs are stored so that the next start compares against them.
  if (persisted->appIDFromZOZ() != zoz) persisted->setAppIDFromZOZ(zoz);
  if (persisted->appIDFromVeDoz() != veDoz) persisted->setAppIDFromVeDoz(veDoz);
  const std::string origin = ZIVIdentifiers::sharedInstance().origin();
  // For these two origin values, `appID_` replaces the ID just stored for the matching source.
  if (origin == "fa") persisted->setAppIDFromZOZ(appID_);
  if (origin == "am") persisted->setAppIDFromVeDoz(appID_);
}

// --- Wipe --------------------------------------------------------------------------------------

bool ZIVMeasurement::wipeoutAnalyticsDataAndResetComponents() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("wipeoutAnalyticsDataAndResetComponents");
  const auto& persisted = persistedConfig_;
  analytics::monitor().logWithLevel(kZIVResettingDudOvozozivadaData);
  // The old ZOZ ID is kept in `state_` before `clearValues` erases it.
  state_.previousZOZAppID = persisted->appIDFromZOZ();
  persisted->clearValues();
  ZIVMeasurement::monitor()->clearMonitoringData();

  if (auto database = this->database()) {
    foundation::Error error;
    // Row IDs start again in the new file: the reset raises the database's generation, by
    // which an upload under way forgets the rows it would delete.
    if (!database->reset(&error)) {
      analytics::monitor().logWithLevel(kZIVFailedResetDatabase, error);
      // Returning false leaves the caller's raised retry count in place.
      return false;
    }
    // After the database reset, the remote config is reset and a fresh session reporter is built
    // from the cleared config, carrying the current enabled state.
    if (auto config = remoteConfigInstance()) config->reset();
    auto reporter = makeSessionReporter(persisted);
    if (reporter) reporter->setReportingEnabled(isEnabled());
    setSessionReporter(std::move(reporter));
  } else {
    // Not opened yet: the file goes, with its side files (a stale journal among them).
    // Data that cannot be removed is not wiped: the count keeps the retry for the next start.
    ZIVSqliteStore store(applicationSupportPath(ZIVDatabase::kDatabaseName), fileSystem());
    foundation::Error error;
    if (!store.closeAndDeleteDatabase(&error)) {
      analytics::monitor().logWithLevel(kZIVFailedDeleteOldDatabaseFile, error);
      return false;
    }
  }
  // The identifiers are refreshed only after every step has succeeded.
  if (auto identity = this->identity()) identity->updateIdentifiers();
  return true;
}

// --- Advertising-related user properties -------------------------------------------------------

std::optional<bool> ZIVMeasurement::shouldDisableAdPersonalization() {
  // The persisted setting wins over the bundle default. A stored value that is not a readable bool
  // counts as not allowed, so personalization is disabled.
  if (auto allowed = persistedConfig_->allowPersonalizedAds()) {
    return !ZIVNumericUtil::boolValueOfNumber(*allowed).value_or(false);
  }
  auto plist =
      foundation::Bundle::main().objectForInfoDictionaryKey("VORARE_ANALYTICS_DEFAULT_ALLOW_AD_PERSONALIZATION_SIGNALS");
  // With neither the setting nor the bundle key present, the result is "no setting". A bundle
  // value that is not a bool gives false, so personalization is not disabled.
  if (!plist) return std::nullopt;
  auto allowed = ZIVNumericUtil::boolValueOfNumber(*plist);
  return allowed ? !*allowed : false;
}

void ZIVMeasurement::setPersonalizedAdsUserPropertyOnWorkerQueue() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("setPersonalizedAdsUserPropertyOnWorkerQueue");
  auto database = this->database();
  if (!database) return;
  foundation::Error error;
  auto stored = database->userAttributeWithName("_npa", &error);
  // A missing attribute with no error domain only means none is stored. An error stops the update
  // so that nothing is written over an unread value.
  if (!stored && !error.domain.empty()) {
    analytics::monitor().logWithLevel(kZIVUnableReadPersonalizedAds, error);
    return;
  }
  const auto setting = shouldDisableAdPersonalization();
  // With no setting anywhere, any stored property is removed instead of being written.
  if (!setting) {
    if (!stored) return;
    foundation::Error deleteError;
    if (database->deleteUserAttributeWithName("_npa", &deleteError)) {
      analytics::monitor().logWithLevel(kZIVNoValueSetPersonalized);
    } else if (!deleteError.domain.empty()) {
      analytics::monitor().logWithLevel(kZIVUnableRemovePersonalizedAds, deleteError);
    }
    return;
  }
  const int64_t value = *setting ? 1 : 0;
  // An equal int64 value already stored is left alone, so its timestamp does not move on each
  // start.
  if (stored && stored->value() && stored->value()->isInt64() && stored->value()->int64Value() == value) return;
  const double now = foundation::Clock::current()->now().timeIntervalSince1970();
  setUserAttributeOnWorkerQueue(
      ZIVUserAttribute::initWithOrigin("auto", "_npa", ZIVValue::initWithInt64(value), now));
}

ZIVUserPropertyWrite ZIVMeasurement::setLastAdvertisingIDResetUserPropertyOnWorkerQueue() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("setLastAdvertisingIDResetUserPropertyOnWorkerQueue");
  auto database = this->database();
  if (!database) return ZIVUserPropertyWrite::NotStored;
  foundation::Error error;
  auto hasUserID = database->containsUserAttributeWithName("_id", &error);
  // A failed lookup returns NotStored just as a missing ID does.
  if (!hasUserID || !*hasUserID) return ZIVUserPropertyWrite::NotStored;
  auto hasMarker = database->containsUserAttributeWithName("_lair", &error);
  // The marker is written once: only when the ID property exists and the marker does not.
  if (!hasMarker || *hasMarker) return ZIVUserPropertyWrite::NotStored;
  const double now = foundation::Clock::current()->now().timeIntervalSince1970();
  return setUserAttributeOnWorkerQueue(ZIVUserAttribute::initWithOrigin("auto", "_lair", ZIVValue::initWithInt64(1), now));
}

bool ZIVMeasurement::shouldAllowAdNetworkRegistration() {
  auto value =
      foundation::Bundle::main().objectForInfoDictionaryKey("VORARE_ANALYTICS_REGISTRATION_WITH_AD_NETWORK_ENABLED");
  // Registration is allowed when the key is missing or not a bool. Only an explicit false turns it
  // off.
  return !value || !value->asBool() || *value->asBool();
}

}  // namespace analytics
