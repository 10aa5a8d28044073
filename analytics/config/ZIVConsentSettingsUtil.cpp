/*
 * Keeps the consent settings and their source in one static state that only the serial queue
 * touches. A change counter is bumped on the caller's thread before each write is queued. Writers
 * enqueue asynchronously and readers wait with sync, so a read sees every write issued earlier
 * from the same thread. The dictionary and Info.plist helpers only build settings and store
 * nothing.
 */
#include "analytics/config/ZIVConsentSettingsUtil.h"

#include <atomic>
#include <mutex>

#include "analytics/config/ZIVRemoteConfig.h"
#include "platform/foundation/Bundle.h"

namespace analytics {

namespace {

using Settings = ZIVConsentSettingsUtil::Settings;

// Touched only on the queue.
struct ConsentState {
  std::optional<Settings> settings;
  // kNoSource (100) ranks below every real source (10 to 40), so with nothing stored any source
  // passes isConsentSourceHigherPriority.
  int64_t source = ZIVConsentSettingsUtil::kNoSource;
};

// Bumped as each write is queued (before it runs), so a later look at the counter sees
// it even while the write still waits for the queue; a reader that then reads the settings
// waits for the write on the queue.
std::atomic<uint64_t> gChangeCount{0};
void noteWrite() { gChangeCount.fetch_add(1, std::memory_order_acq_rel); }

ConsentState& state() {
  static ConsentState consent;
  return consent;
}

std::string lowerCased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Null settings, a missing key or a non-string value never match, so a number stored under a
// consent key counts as neither denied nor granted.
bool valueIs(const Settings* settings, const char* key, std::string_view word) {
  if (!settings) return false;
  auto found = settings->find(key);
  if (found == settings->end() || !found->second.asString()) return false;
  return lowerCased(*found->second.asString()) == word;
}

bool numberIsTrue(const foundation::PlistValue& value) {
  if (auto flag = value.asBool()) return *flag;
  if (auto real = value.asReal()) return *real != 0.0;
  if (value.asInteger()) return *value.asInteger() != 0;
  return true;  // an unsigned integer above INT64_MAX
}

bool storedIsDenied(const char* key) {
  if (!ZIVRemoteConfig::current()->isConsentSettingsEnabled()) return false;
  bool denied = false;
  // The remote switch is checked first, outside the queue, so with it off the queue is not touched
  // at all.
  ZIVConsentSettingsUtil::serialQueue()->sync(
      [&] { denied = valueIs(state().settings ? &*state().settings : nullptr, key, "denied"); });
  return denied;
}

char signalCharacter(const Settings* settings, const char* key) {
  if (valueIs(settings, key, "denied")) return '0';
  if (valueIs(settings, key, "granted")) return '1';
  return '-';
}

// A non-string value is shown through its description rather than treated as missing; only absent
// settings or absent keys read as granted.
std::string shownValue(const Settings* settings, const char* key) {
  if (!settings) return "granted";
  auto found = settings->find(key);
  if (found == settings->end()) return "granted";
  if (const std::string* text = found->second.asString()) return *text;
  return found->second.description();
}

}  // namespace

std::shared_ptr<dispatch::Queue> ZIVConsentSettingsUtil::serialQueue() {
  static const std::shared_ptr<dispatch::Queue> queue =
      dispatch::Queue::serial("ZIVConsentSettingsUtilQueue", dispatch::QoS::Utility);
  return queue;
}

std::optional<Settings> ZIVConsentSettingsUtil::consentSettings() {
  std::optional<Settings> copy;
  serialQueue()->sync([&] { copy = state().settings; });
  return copy;
}

uint64_t ZIVConsentSettingsUtil::changeCount() { return gChangeCount.load(std::memory_order_acquire); }

void ZIVConsentSettingsUtil::setConsentSettings(const std::optional<Settings>& settings) {
  noteWrite();
  serialQueue()->async([settings] {
    state().settings = settings;
    // Only clearing the settings resets the source; storing new settings keeps whatever source was
    // set before.
    if (!settings) state().source = kNoSource;
  });
}

void ZIVConsentSettingsUtil::updateSettings(const Settings& settings) {
  noteWrite();
  serialQueue()->async([settings] {
    // With nothing stored the merge starts empty, so updating {ad_storage: denied} over no
    // settings stores just that one key.
    Settings merged = state().settings.value_or(Settings{});
    for (const auto& [key, value] : settings) merged.insert_or_assign(key, value);
    state().settings = std::move(merged);
  });
}

int64_t ZIVConsentSettingsUtil::consentSource() {
  int64_t source = kNoSource;
  serialQueue()->sync([&] { source = state().source; });
  return source;
}

void ZIVConsentSettingsUtil::setConsentSource(int64_t source) {
  noteWrite();
  serialQueue()->async([source] { state().source = source; });
}

// A lower number ranks higher: stored 30 with source 20 gives true, stored 20 with source 30 gives
// false, and equal sources also pass.
bool ZIVConsentSettingsUtil::isConsentSourceHigherPriority(int64_t source) { return consentSource() >= source; }

bool ZIVConsentSettingsUtil::isAdStorageDenied() { return storedIsDenied(kAdStorage); }

bool ZIVConsentSettingsUtil::isAnalyticsStorageDenied() { return storedIsDenied(kAnalyticsStorage); }

Settings ZIVConsentSettingsUtil::consentSettingsFromDictionary(const Settings& dictionary) {
  Settings result;
  for (const char* key : {kAdStorage, kAnalyticsStorage}) {
    auto found = dictionary.find(key);
    if (found != dictionary.end()) result.emplace(key, found->second);
  }
  return result;
}

Settings ZIVConsentSettingsUtil::consentSettingsFromPlist() {
  auto info = foundation::Bundle::main().infoDictionary();
  Settings result;
  const std::pair<const char*, const char*> entries[] = {
      {"VORARE_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", kAdStorage},
      {"VORARE_ANALYTICS_DEFAULT_ALLOW_ANALYTICS_STORAGE", kAnalyticsStorage}};
  for (const auto& [plistKey, settingKey] : entries) {
    auto found = info.find(plistKey);
    if (found == info.end() || !found->second.isNumber()) continue;
    // A number in the plist becomes a text value, so the result compares the way valueIs expects.
    result.emplace(settingKey, numberIsTrue(found->second) ? "granted" : "denied");
  }
  return result;
}

bool ZIVConsentSettingsUtil::didWithdrawPreviousConsent(const std::optional<Settings>& previous) {
  if (!ZIVRemoteConfig::current()->isConsentSettingsEnabled()) return false;
  auto current = consentSettings();
  // consentSettings waits on the queue, so the comparison sees every write issued before this
  // call. Equal settings mean no change, and therefore no withdrawal.
  if (!current || current == previous) return false;
  const Settings* before = previous ? &*previous : nullptr;
  for (const char* key : {kAdStorage, kAnalyticsStorage}) {
    // Previous {ad_storage: granted} with current {ad_storage: DENIED} gives true; a key that was
    // already denied before gives false.
    if (!valueIs(before, key, "denied") && valueIs(&*current, key, "denied")) return true;
  }
  return false;
}

std::optional<std::string> ZIVConsentSettingsUtil::consentSignals() {
  auto config = ZIVRemoteConfig::current();
  if (!config->isConsentSettings3PEnabled() || !config->isConsentSettingsEnabled()) return std::nullopt;
  std::string signal = "G1";
  serialQueue()->sync([&] {
    const Settings* settings = state().settings ? &*state().settings : nullptr;
    signal += signalCharacter(settings, kAdStorage);
    // With no settings stored the result is "G1--"; ad storage denied with analytics granted gives
    // "G101".
    signal += signalCharacter(settings, kAnalyticsStorage);
  });
  return signal;
}

std::string ZIVConsentSettingsUtil::description() {
  std::string text;
  serialQueue()->sync([&] {
    const Settings* settings = state().settings ? &*state().settings : nullptr;
    text = std::string(kAdStorage) + " is " + shownValue(settings, kAdStorage) + ". " + kAnalyticsStorage + " is " +
           shownValue(settings, kAnalyticsStorage) + ".";
  });
  return text;
}

void ZIVConsentSettingsUtil::resetForTesting() {
  noteWrite();
  // Runs synchronously, unlike the other writes, so the reset has taken effect when the call
  // returns.
  serialQueue()->sync([] { state() = ConsentState{}; });
}

}  // namespace analytics
