#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/config/DEROVidevad.h"
#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/config/ZIVRemoteConfigStorage.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/base/Date.h"

namespace analytics::testing {

// One per-event rule of a test configuration; absent fields stay unset.
struct RuleSpec {
  std::string name;
  // The optional fields are written to the rule only when set, so a test can tell an unset flag
  // from false or 0.
  std::optional<bool> blacklisted = std::nullopt;
  std::optional<bool> conversion = std::nullopt;
  std::optional<int32_t> sampling = std::nullopt;
};

// A configuration message for `appID` with the given settings (name, value) and rules.
inline std::shared_ptr<ZIVPBMeasurementConfig> makeConfig(
    const std::optional<std::string>& appID, const std::vector<std::pair<std::string, std::string>>& settings = {},
    const std::vector<RuleSpec>& rules = {}, std::optional<int64_t> version = std::nullopt,
    const std::optional<std::string>& veDozAppID = std::nullopt) {
  std::shared_ptr<ZIVPBMeasurementConfig> config = ZIVPBMeasurementConfig::create();
  // Each scalar field is set only when given, so an absent appID leaves its slot unset in the
  // message.
  if (appID) NanoSetString(config.get(), config_slot::kAppID, *appID);
  if (veDozAppID) NanoSetString(config.get(), config_slot::kVedozAppID, *veDozAppID);
  if (version) NanoSetInt64(config.get(), config_slot::kVersion, *version);
  std::vector<ArrayItem> settingItems;
  for (const auto& [name, value] : settings) {
    auto setting = ZIVPBSetting::create();
    NanoSetString(setting.get(), setting_slot::kName, name);
    NanoSetString(setting.get(), setting_slot::kValue, value);
    settingItems.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(setting)));
  }
  // The settings array is always set, even when empty; the rules array below is set the same way.
  NanoSetArray(config.get(), config_slot::kSettings, settingItems);
  std::vector<ArrayItem> ruleItems;
  for (const auto& spec : rules) {
    auto rule = ZIVPBEventConfig::create();
    NanoSetString(rule.get(), event_config_slot::kName, spec.name);
    if (spec.blacklisted) NanoSetBool(rule.get(), event_config_slot::kBlacklisted, *spec.blacklisted);
    if (spec.conversion) NanoSetBool(rule.get(), event_config_slot::kCustomConversion, *spec.conversion);
    if (spec.sampling) NanoSetInt32(rule.get(), event_config_slot::kSamplingRate, *spec.sampling);
    ruleItems.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(rule)));
  }
  NanoSetArray(config.get(), config_slot::kEventConfigs, ruleItems);
  return config;
}

// The measurement database's configuration calls, in memory, with failures on demand.
class FakeConfigStorage : public ZIVRemoteConfigStorage {
 public:
  // Every call counts in `updates`, refused ones included. When refusing, the error is copied out
  // only if both updateError and `error` are present. On success the stored message is rebuilt
  // through fromInfo, and the timestamp is taken from Date::now.
  bool updateRemoteConfig(const ZIVPBMeasurementConfig& config, foundation::Error* error) override {
    std::lock_guard lock(mutex_);
    ++updates;
    if (refuseUpdate) {
      if (updateError && error) *error = *updateError;
      return false;
    }
    stored = ZIVPBMeasurementConfig::fromInfo(config.messageInfo());
    timestamp = foundation::Date::now().timeIntervalSince1970();
    return true;
  }
  // queryError takes precedence over any stored message. Otherwise a new message is built from the
  // stored one's info, or nullptr is returned when nothing has been stored.
  std::unique_ptr<ZIVPBMeasurementConfig> queryMeasurementConfigWithError(foundation::Error* error) override {
    std::lock_guard lock(mutex_);
    if (queryError) {
      if (error) *error = *queryError;
      return nullptr;
    }
    return stored ? ZIVPBMeasurementConfig::fromInfo(stored->messageInfo()) : nullptr;
  }
  std::optional<double> lastRemoteConfigUpdateTimestamp(foundation::Error* error) override {
    std::lock_guard lock(mutex_);
    // timestamp stays nullopt until the first accepted update.
    if (timestampError) {
      if (error) *error = *timestampError;
      return std::nullopt;
    }
    return timestamp;
  }

  // The fields are public so that tests can set failures and inspect results directly; the three
  // overrides above are what take this lock.
  std::mutex mutex_;
  std::shared_ptr<ZIVPBMeasurementConfig> stored;
  std::optional<double> timestamp;
  int updates = 0;
  bool refuseUpdate = false;
  std::optional<foundation::Error> updateError;
  std::optional<foundation::Error> queryError;
  std::optional<foundation::Error> timestampError;
};

// A library's flags, set by the test.
class FakeExperimentClient : public ZEXClient {
 public:
  // Each call counts in `activations`, and a call fails exactly when activationError is set.
  bool activateLatestSnapshot(foundation::Error* error) override {
    ++activations;
    if (activationError && error) *error = *activationError;
    return !activationError;
  }
  std::optional<foundation::PlistValue> objectForKeyedSubscript(const std::string& key) override {
    // Flags not in `flags` read as nullopt; valueForFlag answers through the same lookup.
    auto found = flags.find(key);
    if (found == flags.end()) return std::nullopt;
    return found->second;
  }
  std::optional<foundation::PlistValue> valueForFlag(const std::string& name) override {
    return objectForKeyedSubscript(name);
  }
  bool hasStaleSnapshot() override { return false; }
  void resetToDefaults() override {}
  std::string SDKName() const override { return property.name(); }
  std::vector<std::unique_ptr<ZIVPBFlag>> defaultFlags() const override { return {}; }
  const ZEXSDKProperty& SDKProperty() const override { return property; }
  // The delegate is held weakly, so this returns null once the observer has been destroyed.
  std::shared_ptr<ZEXExperimentObserverDelegate> delegate() const override { return observer.lock(); }
  void setDelegate(std::weak_ptr<ZEXExperimentObserverDelegate> newDelegate) override { observer = newDelegate; }

  foundation::PlistValue::Dictionary flags;
  std::optional<foundation::Error> activationError;
  int activations = 0;
  ZEXSDKProperty property{"dud_ovozozivada"};
  std::weak_ptr<ZEXExperimentObserverDelegate> observer;
};

// Accepts a registration only with a non-null property that has a non-empty name, and otherwise
// answers nullptr. An accepted registration records the name, version and default flags, then
// returns the one shared client. experimentIDs always answers 3 and 7, and reset only counts its
// calls.
class FakeExperimentManager : public DEROVidevad {
 public:
  std::shared_ptr<ZEXClient> registerSDKProperty(const ZEXSDKProperty* property,
                                                 const foundation::PlistValue::Dictionary& defaultFlags) override {
    if (!property || property->name().empty()) return nullptr;
    registeredName = property->name();
    registeredVersion = property->version();
    registeredFlags = defaultFlags;
    return client;
  }
  std::vector<int64_t> experimentIDs() override { return {3, 7}; }
  void reset() override { ++resets; }

  std::shared_ptr<FakeExperimentClient> client = std::make_shared<FakeExperimentClient>();
  std::string registeredName;
  int64_t registeredVersion = 0;
  foundation::PlistValue::Dictionary registeredFlags;
  int resets = 0;
};

// A configuration for "app" over `storage` with `settings` installed.
inline std::shared_ptr<ZIVRemoteConfig> configWithSettings(
    const std::shared_ptr<FakeConfigStorage>& storage, const std::vector<std::pair<std::string, std::string>>& settings,
    const std::vector<RuleSpec>& rules = {}, std::shared_ptr<DEROVidevad> manager = nullptr) {
  // The same "app" ID goes to both initWithAppID and the message, so the two agree.
  return ZIVRemoteConfig::initWithAppID(std::optional<std::string>("app"), storage, makeConfig("app", settings, rules),
                                        std::move(manager));
}

}  // namespace analytics::testing
