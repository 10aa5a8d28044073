#include "analytics/config/ZIVUserDefaults.h"

#include "analytics/config/ZIVStoragePaths.h"
#include "platform/dispatch/Once.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/vorareutilities/ZUZLogger.h"

namespace analytics {

namespace {

using foundation::PlistValue;

dispatch::ResettableOnce gPreferenceOnce;
std::atomic<bool> gUserPreferenceEnabled{true};

// A key is checked as the string it is written as (UTF-8 without NUL), without building a
// dictionary around it on every read.
bool isValidKey(const std::string& key) {
  return !key.empty() && foundation::PropertyListSerialization::propertyListIsValid(PlistValue(key));
}

void warn(const char* code, const std::string& message) {
  vorare::ZUZLogWarning(ZIVUserDefaults::kLogService, false, code, message);
}

}  // namespace

ZIVUserDefaults& ZIVUserDefaults::standardUserDefaults() {
  // Lives for the process: other static objects may still use it while exiting.
  static ZIVUserDefaults* instance = [] {
    auto* created = new ZIVUserDefaults();
    created->setIsPreferenceFileExcluded(true);
    return created;
  }();
  return *instance;
}

ZIVUserDefaults::ZIVUserDefaults(const std::string& suiteName)
    : defaults_(suiteName),
      suiteName_(suiteName),
      useCFPreferencesLibrary_(userPreferenceEnabled()) {}

bool ZIVUserDefaults::userPreferenceEnabled() {
  gPreferenceOnce.call([] {
    auto value = foundation::Bundle::main().objectForInfoDictionaryKey("UseCFPreferencesLibrary");
    bool enabled = true;
    if (value) {
      if (auto boolean = value->asBool()) {
        enabled = *boolean;
      } else if (auto integer = value->asInteger()) {
        enabled = *integer != 0;
      } else if (auto real = value->asReal()) {
        enabled = *real != 0.0;
      }
    }
    gUserPreferenceEnabled.store(enabled);
  });
  return gUserPreferenceEnabled.load();
}

void ZIVUserDefaults::resetUserPreferenceEnabledForTesting() { gPreferenceOnce.reset(); }

std::optional<PlistValue> ZIVUserDefaults::objectForKey(const std::string& key) const {
  if (!isValidKey(key)) {
    warn("I-ACS041001", "Cannot get object for invalid user default key.");
    return std::nullopt;
  }
  return defaults_.objectForKey(key);
}

bool ZIVUserDefaults::setObject(const std::optional<PlistValue>& value, const std::string& key) {
  if (!isValidKey(key)) {
    warn("I-ACS041002", "Cannot set object for invalid user default key.");
    return false;
  }
  if (!value) {
    defaults_.removeObjectForKey(key);
    return true;
  }
  if (!defaults_.setObject(value, key)) {
    warn("I-ACS041003",
         "Cannot set invalid object to user defaults. Must be a string or number or an array. "
         "Value " +
             vorare::ZUZEscapeFormat(value->description()));
    return false;
  }
  return true;
}

bool ZIVUserDefaults::setObjects(const PlistValue::Dictionary& values) {
  for (const auto& [key, value] : values) {
    if (!isValidKey(key)) {
      warn("I-ACS041002", "Cannot set object for invalid user default key.");
      return false;
    }
  }
  if (!defaults_.setObjects(values)) {
    warn("I-ACS041003",
         "Cannot set invalid object to user defaults. Must be a string or number or an array. Value " +
             vorare::ZUZEscapeFormat(PlistValue(values).description()));
    return false;
  }
  return true;
}

void ZIVUserDefaults::removeObjectForKey(const std::string& key) {
  if (useCFPreferencesLibrary()) {
    (void)setObject(std::nullopt, key);  // a bad key is warned (41002) there
  } else if (isValidKey(key)) {
    defaults_.removeObjectForKey(key);
  }
}

int64_t ZIVUserDefaults::integerForKey(const std::string& key) const {
  if (!objectForKey(key)) return 0;
  return defaults_.integerForKey(key);
}

float ZIVUserDefaults::floatForKey(const std::string& key) const {
  return static_cast<float>(doubleForKey(key));
}

double ZIVUserDefaults::doubleForKey(const std::string& key) const {
  if (!objectForKey(key)) return 0.0;
  return defaults_.doubleForKey(key);
}

bool ZIVUserDefaults::boolForKey(const std::string& key) const {
  if (!objectForKey(key)) return false;
  return defaults_.boolForKey(key);
}

std::optional<std::string> ZIVUserDefaults::stringForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

std::optional<PlistValue::Array> ZIVUserDefaults::arrayForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asArray()) return std::nullopt;
  return std::move(*value->asArray());
}

std::optional<PlistValue::Dictionary> ZIVUserDefaults::dictionaryForKey(
    const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asDictionary()) return std::nullopt;
  return std::move(*value->asDictionary());
}

// The typed setters answer nothing: setObject warns about a key it cannot store.
void ZIVUserDefaults::setInteger(int64_t value, const std::string& key) {
  (void)setObject(PlistValue(value), key);
}

void ZIVUserDefaults::setFloat(float value, const std::string& key) {
  (void)setObject(PlistValue(static_cast<double>(value)), key);
}

void ZIVUserDefaults::setDouble(double value, const std::string& key) {
  (void)setObject(PlistValue(value), key);
}

void ZIVUserDefaults::setBool(bool value, const std::string& key) {
  (void)setObject(PlistValue(value), key);
}

void ZIVUserDefaults::clearAllData() { defaults_.removePersistentDomain(); }

bool ZIVUserDefaults::synchronize() {
  foundation::Error failure;
  bool written = defaults_.synchronize(&failure);
  // A file left as found (one that could not be read, a folder in its place) was reported
  // once already, when the store read it: not at every write of the library's.
  if (!written && foundation::UserDefaults::leftAsFound(failure)) return false;
  if (!written) {
    vorare::ZUZLogError(kLogService, false, "I-ACS041004",
                        "Cannot synchronize user defaults to disk");
  }
  // Once marked, nothing is left to do: the path is not even built (a write follows every
  // event).
  if (isPreferenceFileExcluded()) return written;
  // Nor is it marked, also when there was nothing to write: it stays exactly as found,
  // its extended attributes included.
  if (defaults_.isFileLeftAsFound()) return written;
  std::lock_guard lock(exclusionMutex_);
  std::string path = preferencesPlistPath(suiteName_);
  if (!isPreferenceFileExcluded() && !path.empty() &&
      foundation::FileManager::fileExistsAtPath(path)) {
    foundation::Error error;
    if (excludeFileFromBackup(path, &error)) {
      setIsPreferenceFileExcluded(true);
    } else {
      warn("I-ACS041000", "Failed to exclude preferences file from backup. Error code " +
                              vorare::ZUZEscapeFormat(error.description()));
    }
  }
  return written;
}

}  // namespace analytics
