// The front's second half: collection state, consent, the user ID and user properties,
// reset, and the accessors of its preference suite.

#include <algorithm>
#include <utility>

#include "analytics/config/ZEXClient.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVAnalyticsState.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/purchases/ZIVInAppPurchaseTransactionReporter.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVStoreLog.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "platform/base/Clock.h"
#include "platform/base/SaturatingIncrement.h"

namespace analytics {

using detail::analyticsState;
using detail::frontIsActive;
using Dictionary = foundation::PlistValue::Dictionary;

namespace {

ZIVObject text(const std::string& value) { return ZIVObject(foundation::PlistValue(value)); }
// Accepts either form a ZIVObject can hold: a plist string, or a non-null typed value's
// stringValue. Numbers, other plist kinds and a null typed pointer all give nullptr, which callers
// read as "not a string".
const std::string* stringOf(const ZIVObject& object) {
  if (const auto* plist = std::get_if<foundation::PlistValue>(&object)) return plist->asString();
  if (const auto* value = std::get_if<ZIVValuePtr>(&object); value && *value) return (*value)->stringValue();
  return nullptr;
}

}  // namespace

// --- Enabling ------------------------------------------------------------------------------

void ZIVAnalytics::setAnalyticsEnabled(bool enabled, bool persistSetting) {
  // While the front is inactive the call is dropped completely, so not even the persisted setting
  // is written.
  if (!frontIsActive()) return;
  // The state change happens later, inside the block, so it is not yet visible when this method
  // returns.
  dispatchAsyncOnSerialQueue([enabled, persistSetting] {
    auto& state = analyticsState();
    // Persisting comes before the deactivation check, so an enable request made while deactivated
    // is still stored (1 for enabled, 2 for disabled) even though it does not take effect in
    // memory.
    if (persistSetting) ZIVPersistedConfig::sharedInstance()->setMeasurementEnabledState(enabled ? 1 : 2);
    // Once deactivated, enabling is refused in memory but disabling still goes through.
    if (state.deactivated.load() && enabled) return;
    state.enabled.store(enabled);
    // The shared flag is always updated; the live engine is told only when one exists.
    if (auto engine = ZIVMeasurement::currentInstance()) engine->setEnabled(enabled);
  });
}

// Reads the flag stored under kSetEnabledNotification and accepts a bool, integer or real, where
// nonzero means true: 0.5 gives true and 0 gives false. A missing entry, or one that is not a
// PlistValue (the pointer any_cast returns null), leaves the flag empty.
void ZIVAnalytics::handleSetEnabled(const foundation::Notification& notification) {
  auto found = notification.userInfo.find(kSetEnabledNotification);
  const foundation::PlistValue* value =
      found == notification.userInfo.end() ? nullptr : std::any_cast<foundation::PlistValue>(&found->second);
  std::optional<bool> flag;
  if (value) {
    if (auto b = value->asBool()) flag = *b;
    else if (auto i = value->asInteger()) flag = *i != 0;
    else if (auto r = value->asReal()) flag = *r != 0;
  }
  if (!flag) {
    // The offending value is logged when there was one; a missing entry logs an empty context.
    monitor().logWithLevel(kZIVSetEnabledWithoutNumber, value ? ZIVLogContext(*value) : ZIVLogContext());
    return;
  }
  // This path never persists the setting; only setAnalyticsEnabled callers passing true do.
  setAnalyticsEnabled(*flag, false);
}

// --- Consent -------------------------------------------------------------------------------

void ZIVAnalytics::setConsent(const Dictionary& consent, const std::string& key) {
  auto config = ZIVMeasurement::remoteConfig();
  // The third-party key needs both remote switches, while the first-party key needs only the
  // general one.
  if (key == kConsentSettings3PKey && !config->isConsentSettings3PEnabled()) return;
  if (!config->isConsentSettingsEnabled()) return;

  auto& state = analyticsState();
  bool withdrawn = false;
  {
    // Read, merge, persist and the withdrawal check as one step: two callers at once
    // would otherwise both compare against the same old settings and one could miss a
    // withdrawal.
    std::lock_guard lock(state.consentMutex);
    // Persisted consent is loaded on first use, while no source is set in memory, so the priority
    // check below compares against the stored source.
    if (ZIVConsentSettingsUtil::consentSource() == ZIVConsentSettingsUtil::kNoSource) loadPersistedConsentSettings();
    Dictionary settings;
    // Each entry is checked on its own: only "granted" or "denied" strings are kept, and any other
    // value is logged and dropped without rejecting the whole dictionary.
    for (const auto& [type, value] : ZIVConsentSettingsUtil::consentSettingsFromDictionary(consent)) {
      const auto* word = value.asString();
      if (word && (*word == "granted" || *word == "denied")) {
        settings.emplace(type, value);
      } else {
        monitor().logWithLevel(kZIVValidConsentValuesGranted, value);
      }
    }
    // If nothing valid remains, neither the settings nor the source change.
    if (settings.empty()) {
      monitor().logWithLevel(kZIVDiscardingEmptyConsentSettings);
      return;
    }
    // The third-party key gets source 10 and any other key 30. persistConsentSettings maps sources
    // below 21 back to the third-party key, so each source is stored under the key it came from.
    const int64_t source = key == kConsentSettings3PKey ? 10 : 30;
    if (!ZIVConsentSettingsUtil::isConsentSourceHigherPriority(source)) {
      monitor().logWithLevel(kZIVIgnoringLowerPriorityConsent);
      return;
    }
    // The stored dictionary for this key is read before the update, so the withdrawal check
    // compares against what was persisted before this call.
    auto previous = state.userDefaults.dictionaryForKey(key);
    ZIVConsentSettingsUtil::updateSettings(settings);
    ZIVConsentSettingsUtil::setConsentSource(source);
    // What is written is the merged result of updateSettings, not just the incoming entries,
    // together with the new source.
    persistConsentSettings(ZIVConsentSettingsUtil::consentSettings(), source);
    withdrawn = ZIVConsentSettingsUtil::didWithdrawPreviousConsent(previous);
    // The after-reset ID is cleared under the lock, before any reset starts.
    if (withdrawn) setAppInstanceIDAfterReset(std::nullopt);
  }
  // The reset itself runs outside the lock.
  if (!withdrawn) return;
  auto engine = ZIVMeasurement::currentInstance();
  // If the engine is missing or has not finished initializing, the reset is deferred through a
  // flag that deferredResetOnDeniedConsent reports.
  if (engine && engine->didInitializeComponents()) {
    resetAnalyticsData();
  } else {
    state.userDefaults.setBool(true, kDeferredConsentResetKey);
  }
}

// A stored third-party dictionary takes precedence over a first-party one, and the source is
// capped by which one was found. For example, persisted 30 with a third-party dictionary loads as
// 20, persisted 50 with only a first-party one loads as 40, and persisted 10 with a third-party
// one stays 10.
void ZIVAnalytics::loadPersistedConsentSettings() {
  const int64_t persisted = persistedConsentSource();
  if (persisted == ZIVConsentSettingsUtil::kNoSource) return;
  if (auto thirdParty = consentSettings3P()) {
    ZIVConsentSettingsUtil::setConsentSettings(*thirdParty);
    ZIVConsentSettingsUtil::setConsentSource(std::min<int64_t>(persisted, 20));
  } else if (auto firstParty = consentSettings1P()) {
    ZIVConsentSettingsUtil::setConsentSettings(*firstParty);
    ZIVConsentSettingsUtil::setConsentSource(std::min<int64_t>(persisted, 40));
  } else {
    // With no dictionary stored, only the source is restored and the in-memory settings are left
    // as they are.
    ZIVConsentSettingsUtil::setConsentSource(persisted);
  }
}

void ZIVAnalytics::persistConsentSettings(const std::optional<Dictionary>& settings, int64_t source) {
  auto& defaults = userDefaults();
  // Source 10 selects the third-party key and 30 the first-party key. The threshold is 21, so a
  // loaded source of 20 also goes to the third-party key.
  const char* key = source < 21 ? kConsentSettings3PKey : kConsentSettingsKey;
  // A value the store refuses is warned (41003) there; the settings in force stay in memory.
  (void)defaults.setObject(settings ? std::optional(foundation::PlistValue(*settings)) : std::nullopt, key);
  // The source is written even when the settings are nullopt.
  defaults.setInteger(source, kConsentSourceKey);
}

// Removes all five consent keys from the suite and clears the in-memory settings. The in-memory
// consent source is not changed here.
void ZIVAnalytics::clearConsent() {
  auto& defaults = userDefaults();
  for (const char* key : {kConsentSourceKey, kConsentSettings3PKey, kConsentSettingsKey, kConsentSettingsOnStartKey,
                          kDeferredConsentResetKey}) {
    defaults.removeObjectForKey(key);
  }
  ZIVConsentSettingsUtil::setConsentSettings(std::nullopt);
}

// --- Reset and the app instance ID -----------------------------------------------------------

void ZIVAnalytics::resetAnalyticsData() {
  if (!frontIsActive()) return;
  // The timestamp, retry count and first-open flag are written before the ID is generated, so they
  // stay set even if generation fails below.
  setLoadTimestamp(foundation::Clock::secondsSince1970());
  // Saturating, so repeated failed resets cannot overflow the counter.
  setResetRetryCount(foundation::saturatingIncrement(resetRetryCount()));
  setNeedFirstOpenAfterReset(true);
  std::string fresh = ZIVIdentity::randomAppInstanceID();
  // With an empty ID the method stops here and no engine reset is queued.
  if (fresh.empty()) {
    monitor().logWithLevel(kZIVCannotGenerateNewApp);
    return;
  }
  std::optional<std::string> appInstanceID;
  // When analytics storage is denied, no ID is stored and the engine reset receives nullopt.
  if (!ZIVConsentSettingsUtil::isAnalyticsStorageDenied()) {
    appInstanceID = fresh;
    setAppInstanceIDAfterReset(appInstanceID);
  }
  // The engine reset runs later on the operation queue with the ID captured by value.
  queueOperationWithBlock([appInstanceID] {
    auto engine = ZIVMeasurement::currentInstance();
    // On failure, the retry count and the stored after-reset ID are kept for a later attempt.
    if (!engine || !engine->resetAnalyticsDataWithAppInstanceID(appInstanceID)) {
      monitor().logWithLevel(kZIVFailedResetAnalyticsData);
      return;
    }
    // Zero removes the key; see setResetRetryCount.
    setResetRetryCount(0);
    // The ID is cleared only if it still equals the one this reset produced, so an ID stored by a
    // newer reset is left alone.
    if (appInstanceID && appInstanceIDAfterReset() == appInstanceID) setAppInstanceIDAfterReset(std::nullopt);
  });
}

// Denied storage hides every ID. Otherwise a non-empty after-reset ID wins over the identity's
// stored one, covering the time before the engine reset completes.
std::optional<std::string> ZIVAnalytics::appInstanceID() {
  if (ZIVConsentSettingsUtil::isAnalyticsStorageDenied()) return std::nullopt;
  if (auto afterReset = appInstanceIDAfterReset(); afterReset && !afterReset->empty()) return afterReset;
  return ZIVIdentity::sharedInstance()->appInstanceID();
}

// --- User ID and user properties -------------------------------------------------------------

void ZIVAnalytics::setUserID(const ZIVObject& userID) {
  // Nil clears "_id", and also "_lair" when the remote feature flag is on.
  if (isNil(userID)) {
    removeInternalUserAttributeForName("_id");
    if (ZIVMeasurement::remoteConfig()->lastAdvertisingIDResetFeatureEnabled()) {
      removeInternalUserAttributeForName("_lair");
    }
    return;
  }
  // Only string IDs are accepted. They go through the internal path with origin "app", which skips
  // the public name check.
  if (!stringOf(userID)) {
    monitor().logWithLevel(kZIVUserIDNotString, zivContext(userID));
    return;
  }
  sharedInstance().setInternalUserProperty(userID, "_id", "app");
}

namespace {

// Converts the value to a bool: a plist bool, a nonzero integer or real, or a string parsed by
// ZEXFlagBoolValue. Nil becomes nullopt, which clears the persisted preference.
void setPersonalizedAds(const ZIVObject& value) {
  std::optional<foundation::PlistValue> allow;
  if (!isNil(value)) {
    bool flag = false;
    if (const auto* plist = std::get_if<foundation::PlistValue>(&value)) {
      if (auto b = plist->asBool()) flag = *b;
      else if (auto i = plist->asInteger()) flag = *i != 0;
      else if (auto r = plist->asReal()) flag = *r != 0;
      else if (const auto* s = plist->asString()) flag = ZEXFlagBoolValue(foundation::PlistValue(*s));
    } else if (const auto* typed = std::get_if<ZIVValuePtr>(&value)) {
      const auto& v = *typed;
      // For typed values, a string is parsed as a flag, an int64 is true when nonzero, and
      // anything else is true when its double is nonzero.
      flag = v->isString() ? ZEXFlagBoolValue(foundation::PlistValue(*v->stringValue()))
                           : (v->isInt64() ? v->int64Value() != 0 : v->doubleValue() != 0);
    }
    allow = foundation::PlistValue(flag);
  }
  ZIVAnalytics::queueOperationWithBlock([allow] {
    // The preference is persisted even when collection is disabled (that case is also logged), but
    // "_npa" is updated only when collection is enabled and an engine exists.
    const bool enabled = analyticsState().enabled.load();
    if (!enabled) {
      monitor().logWithLevel(kZIVPersonalizedAdsPropertyChanged);
    }
    ZIVPersistedConfig::sharedInstance()->setAllowPersonalizedAds(allow);
    if (!enabled) return;
    auto engine = ZIVMeasurement::currentInstance();
    if (!engine) return;
    // When the engine returns a value, "_npa" is set to 1 for true or 0 for false; when it returns
    // none, the attribute is removed.
    auto disable = engine->shouldDisableAdPersonalization();
    auto attribute =
        ZIVUserAttribute::initWithOrigin("auto", "_npa", ZIVValue::initWithInt64(disable.value_or(false) ? 1 : 0), foundation::Clock::secondsSince1970());
    if (!attribute) return;
    if (disable) {
      engine->setUserAttribute(attribute);
    } else {
      engine->removeUserAttribute(attribute);
    }
  });
}

// The public name check of user properties; logs the error event on failure.
bool checkPublicUserPropertyName(const std::string& name) {
  // Failure code 4 selects the reserved-name event, and any other failure the invalid-name event.
  int64_t failure = 0;
  if (ZIVDataTypeValidator::isValidPublicUserAttributeName(name, &failure)) return true;
  logErrorEventWithValue(failure == 4 ? kZIVUserPropertyNameIsReserved : kZIVInvalidUserPropertyName, text(name), 24,
                         zivNil());
  return false;
}

}  // namespace

void ZIVAnalytics::setUserPropertyString(const ZIVObject& value, const std::string& name) {
  // This name is handled before any name or nil check, so nil here clears the preference instead
  // of removing an attribute.
  if (name == "allow_personalized_ads") {
    setPersonalizedAds(value);
    return;
  }
  // Nil goes through the public removal, which does its own name check.
  if (isNil(value)) {
    removeUserAttributeForName(name);
    return;
  }
  if (!checkPublicUserPropertyName(name)) return;
  const auto* string = stringOf(value);
  if (!string) {
    monitor().logWithLevel(kZIVUserPropertyNotString, zivContext(value));
    return;
  }
  // Only failure code 2 logs the too-long event; other value failures return silently.
  int64_t failure = 0;
  if (!ZIVDataTypeValidator::isValidPublicUserAttributeValue(ZIVValue::initWithString(*string), &failure)) {
    if (failure == 2) logErrorEventWithValue(kZIVUserPropertyValueTooLong, text(name), 24, value);
    return;
  }
  // Stored with origin "app"; the internal name and value checks run again there.
  sharedInstance().setInternalUserProperty(value, name, "app");
}

// There is no nil branch: nil, strings and arrays produce no number, and the method returns
// without logging. Plist bools are stored as 1 or 0, and the origin is "auto".
void ZIVAnalytics::setUserAttributeNumber(const ZIVObject& value, const std::string& name) {
  if (!checkPublicUserPropertyName(name)) return;
  ZIVValuePtr number;
  if (const auto* plist = std::get_if<foundation::PlistValue>(&value)) {
    if (auto real = plist->asReal()) number = ZIVValue::initWithDouble(*real);
    else if (auto integer = plist->asInteger()) number = ZIVValue::initWithInt64(*integer);
    else if (auto flag = plist->asBool()) number = ZIVValue::initWithInt64(*flag ? 1 : 0);
  } else if (const auto* typed = std::get_if<ZIVValuePtr>(&value); typed && *typed && !(*typed)->isString() &&
                                                                   !(*typed)->isArray()) {
    number = *typed;
  }
  if (!number) return;
  sharedInstance().setInternalUserProperty(ZIVObject(number), name, "auto");
}

// Invalid public names are ignored without logging.
void ZIVAnalytics::removeUserAttributeForName(const std::string& name) {
  if (!ZIVDataTypeValidator::isValidPublicUserAttributeName(name)) return;
  removeInternalUserAttributeForName(name);
}

void ZIVAnalytics::removeInternalUserAttributeForName(const std::string& name) {
  // The removal attribute has an empty origin and a zero value; the engine receives it through
  // removeUserAttribute.
  auto attribute = ZIVUserAttribute::initWithOrigin("", name, ZIVValue::initWithDouble(0), foundation::Clock::secondsSince1970());
  if (!attribute) return;
  queueOperationWithBlock([attribute] {
    if (auto engine = ZIVMeasurement::currentInstance()) engine->removeUserAttribute(attribute);
  });
}

// The common path for public and internal properties: check the internal name, require an origin
// of 1 to 32 characters, turn nil into removal, convert and check the value, then queue the set on
// the engine.
void ZIVAnalytics::Shared::setInternalUserProperty(const ZIVObject& value, const std::string& name,
                                                   const std::string& origin) {
  int64_t failure = 0;
  if (!ZIVDataTypeValidator::isValidInternalUserAttributeName(name, &failure)) {
    logErrorEventWithValue(kZIVInvalidUserPropertyName, text(name), 24, zivNil());
    return;
  }
  // For example, "app" (3 characters) passes, while a 33-character origin is refused and logged.
  if (origin.empty() || origin.size() > 32) {
    monitor().logWithLevel(kZIVUnableSetUserProperty, origin, name);
    return;
  }
  if (isNil(value)) {
    removeInternalUserAttributeForName(name);
    return;
  }
  // Values that cannot be converted are dropped without logging.
  auto typed = ZIVValue::valueFromObject(value);
  if (!typed) return;
  if (!ZIVDataTypeValidator::isValidInternalUserAttributeValue(typed, name, &failure)) {
    // The too-long event records the value's description rather than the value itself.
    if (failure == 2) logErrorEventWithValue(kZIVUserPropertyValueTooLong, text(name), 24, text(zivDescription(value)));
    return;
  }
  auto attribute = ZIVUserAttribute::initWithOrigin(origin, name, typed, foundation::Clock::secondsSince1970());
  if (!attribute) return;
  queueOperationWithBlock([attribute] {
    if (auto engine = ZIVMeasurement::currentInstance()) engine->setUserAttribute(attribute);
  });
}

// --- Reads and defaults ------------------------------------------------------------------------

void ZIVAnalytics::userPropertiesIncludingInternal(bool includingInternal, std::shared_ptr<dispatch::Queue> queue,
                                                   std::function<void(Dictionary)> callback) {
  // Without a callback nothing is delivered. Without a queue an empty dictionary is sent on the
  // main queue. When collection is disabled or there is no engine, an empty dictionary is sent on
  // the given queue. Otherwise the engine's result is passed back on that queue.
  queueOperationWithBlock([includingInternal, queue = std::move(queue), callback = std::move(callback)] {
    if (!callback) {
      monitor().logWithLevel(kZIVUserPropertiesCallbackMissing);
      return;
    }
    if (!queue) {
      monitor().logWithLevel(kZIVCannotQueryAnalyticsUser);
      dispatch::Queue::main()->async([callback] { callback({}); });
      return;
    }
    auto engine = ZIVMeasurement::currentInstance();
    if (!analyticsState().enabled.load() || !engine) {
      monitor().logWithLevel(kZIVCannotQueryPublicUser);
      queue->async([callback] { callback({}); });
      return;
    }
    engine->userPropertiesIncludingInternal(includingInternal, [queue, callback](Dictionary properties) {
      queue->async([callback, properties = std::move(properties)] { callback(properties); });
    });
  });
}

// The argument checks run right away, before queuing. Any failure logs and the callback is never
// called, and the same happens when no engine exists once the block runs.
void ZIVAnalytics::Shared::maxUserPropertiesForOrigin(const std::string& origin,
                                                      std::shared_ptr<dispatch::Queue> queue,
                                                      std::function<void(int64_t)> callback) {
  if (origin.empty()) {
    monitor().logWithLevel(kZIVMaxUserPropertiesOriginMissing);
    return;
  }
  if (!queue) {
    monitor().logWithLevel(kZIVMaxUserPropertiesQueueMissing, origin);
    return;
  }
  if (!callback) {
    monitor().logWithLevel(kZIVMaxUserPropertiesCallbackMissing, origin);
    return;
  }
  queueOperationWithBlock([origin, queue = std::move(queue), callback = std::move(callback)] {
    auto engine = ZIVMeasurement::currentInstance();
    if (!engine) return;
    engine->maxUserPropertiesForOrigin(origin, [queue, callback](int64_t maximum) {
      queue->async([callback, maximum] { callback(maximum); });
    });
  });
}

// Transactions are dropped when collection is disabled or there is no engine. The ones the engine
// keeps are passed to the reporter from inside the engine's callback.
void ZIVAnalytics::Shared::paymentQueueUpdatedTransactions(
    const std::shared_ptr<storekit::SKPaymentQueue>& queue,
    const std::vector<storekit::SKPaymentTransactionPtr>& transactions) {
  queueOperationWithBlock([queue, transactions] {
    auto engine = ZIVMeasurement::currentInstance();
    if (!analyticsState().enabled.load() || !engine) return;
    engine->filterPurchaseTransactions(transactions, [queue](ZIVMeasurement::Transactions kept) {
      ZIVInAppPurchaseTransactionReporter::sharedInstance()->paymentQueueUpdatedFilteredTransactions(queue,
                                                                                                     std::move(kept));
    });
  });
}

// Dropped silently if collection is disabled, or there is no engine, when the block runs.
void ZIVAnalytics::setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) {
  queueOperationWithBlock([parameters] {
    auto engine = ZIVMeasurement::currentInstance();
    if (analyticsState().enabled.load() && engine) engine->setDefaultEventParameters(parameters);
  });
}

// --- The suite ---------------------------------------------------------------------------------

ZIVUserDefaults& ZIVAnalytics::userDefaults() { return analyticsState().userDefaults; }

int64_t ZIVAnalytics::resetRetryCount() { return userDefaults().integerForKey(kResetRetryCountKey); }
// Counts below 1 remove the key instead of storing zero or a negative number.
void ZIVAnalytics::setResetRetryCount(int64_t count) {
  if (count < 1) {
    userDefaults().removeObjectForKey(kResetRetryCountKey);
  } else {
    userDefaults().setInteger(count, kResetRetryCountKey);
  }
}
bool ZIVAnalytics::needFirstOpenAfterReset() { return userDefaults().boolForKey(kNeedFirstOpenAfterResetKey); }
void ZIVAnalytics::setNeedFirstOpenAfterReset(bool need) { userDefaults().setBool(need, kNeedFirstOpenAfterResetKey); }
void ZIVAnalytics::removeNeedFirstOpenAfterReset() { userDefaults().removeObjectForKey(kNeedFirstOpenAfterResetKey); }
std::optional<std::string> ZIVAnalytics::appInstanceIDAfterReset() {
  return userDefaults().stringForKey(kAppInstanceIDAfterResetKey);
}
void ZIVAnalytics::setAppInstanceIDAfterReset(const std::optional<std::string>& appInstanceID) {
  // An identifier is plain ASCII, always storable; a refusal would be warned (41003) there.
  (void)userDefaults().setObject(appInstanceID ? std::optional(foundation::PlistValue(*appInstanceID)) : std::nullopt,
                                 kAppInstanceIDAfterResetKey);
}
std::optional<foundation::PlistValue> ZIVAnalytics::deferredAnalyticsCollection() {
  return userDefaults().objectForKey(kDeferredAnalyticsCollectionKey);
}
void ZIVAnalytics::setDeferredAnalyticsCollection(const std::optional<foundation::PlistValue>& value) {
  (void)userDefaults().setObject(value, kDeferredAnalyticsCollectionKey);  // a refusal is warned (41003) there
}
std::optional<Dictionary> ZIVAnalytics::consentSettings3P() { return userDefaults().dictionaryForKey(kConsentSettings3PKey); }
std::optional<Dictionary> ZIVAnalytics::consentSettings1P() { return userDefaults().dictionaryForKey(kConsentSettingsKey); }
std::optional<Dictionary> ZIVAnalytics::consentSettings1PStart() {
  return userDefaults().dictionaryForKey(kConsentSettingsOnStartKey);
}
bool ZIVAnalytics::deferredResetOnDeniedConsent() { return userDefaults().boolForKey(kDeferredConsentResetKey); }
void ZIVAnalytics::removeStartUpConsentSettings() { userDefaults().removeObjectForKey(kConsentSettingsOnStartKey); }
void ZIVAnalytics::removeDeferredResetOnDeniedConsent() { userDefaults().removeObjectForKey(kDeferredConsentResetKey); }
// A missing key is told apart from a stored value: kNoSource is returned only when nothing is
// stored under the source key.
int64_t ZIVAnalytics::persistedConsentSource() {
  auto value = userDefaults().objectForKey(kConsentSourceKey);
  return value ? userDefaults().integerForKey(kConsentSourceKey) : ZIVConsentSettingsUtil::kNoSource;
}

}  // namespace analytics
