#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace analytics {

// The measurement library's preference store: one preference domain (a named suite, or
// the application's own domain) of property-list values, over the platform's user
// defaults, so every object over the same domain in the process sees a write at once.
//
// Keys must be non-empty UTF-8 text without NUL. Values must be property-list values
// that can be written to disk, checked all the way down (an array or dictionary holding
// an unwritable value is refused whole), so one bad value can never keep a domain from
// reaching disk. Bad keys and values are reported as warnings to the logging library
// (service "<DudOvozozivada>") and change nothing:
//   41001 "Cannot get object for invalid user default key."
//   41002 "Cannot set object for invalid user default key."
//   41003 "Cannot set invalid object to user defaults. Must be a string or number or an
//          array. Value %@"
// and disk problems as:
//   41004 (error) "Cannot synchronize user defaults to disk"
//   41000 "Failed to exclude preferences file from backup. Error code %@"
//
// Back end: the Info.plist key "UseCFPreferencesLibrary" chooses between two platform
// back ends (a number: its Boolean value; absent or another type: YES). One
// implementation serves both here; the flag is kept and reported, and the one behaviour
// that differs is kept: with the flag on, removeObjectForKey with a bad key warns 41002.
//
// Thread-safe: every call may come from any thread.
class ZIVUserDefaults {
 public:
  static constexpr const char* kLogService = "<DudOvozozivada>";

  // The shared store of the application's domain. It never marks its file for backup
  // exclusion (isPreferenceFileExcluded is YES from the start).
  static ZIVUserDefaults& standardUserDefaults();

  // The application's domain.
  ZIVUserDefaults() : ZIVUserDefaults(std::string()) {}
  // The domain of `suiteName`; an empty name is the application's domain.
  explicit ZIVUserDefaults(const std::string& suiteName);
  ZIVUserDefaults(const ZIVUserDefaults&) = delete;
  ZIVUserDefaults& operator=(const ZIVUserDefaults&) = delete;

  // The Info.plist answer above, read once per process from the main bundle.
  static bool userPreferenceEnabled();

  const std::string& suiteName() const { return suiteName_; }
  bool useCFPreferencesLibrary() const { return useCFPreferencesLibrary_.load(); }
  void setUseCFPreferencesLibrary(bool use) { useCFPreferencesLibrary_.store(use); }
  // Whether the domain's file has been marked for backup exclusion (or needs no mark).
  bool isPreferenceFileExcluded() const { return isPreferenceFileExcluded_.load(); }
  void setIsPreferenceFileExcluded(bool excluded) { isPreferenceFileExcluded_.store(excluded); }

  // The stored value, or nothing (also for a bad key, 41001).
  std::optional<foundation::PlistValue> objectForKey(const std::string& key) const;
  // Stores `value`; nothing removes the key. Answers whether the change was made (false
  // after warning 41002 or 41003).
  [[nodiscard]] bool setObject(const std::optional<foundation::PlistValue>& value, const std::string& key);
  void removeObjectForKey(const std::string& key);
  // Stores all of `values` in one change (seen whole or not at all by any other thread,
  // and by a write to disk); false and nothing stored when a key or a value is refused
  // (41002, 41003).
  [[nodiscard]] bool setObjects(const foundation::PlistValue::Dictionary& values);

  // Typed reads. Numbers convert (reals truncate toward zero, saturating; Booleans are 1
  // or 0); strings convert by their leading number ("12" -> 12, " -7 apples" -> -7) and,
  // for boolForKey, by their first letter or digit ("YES", "true", "1"); every other kind
  // and a missing key read 0, 0.0 or false.
  int64_t integerForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  // Class-checked reads: nothing when the stored value is of another kind.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<foundation::PlistValue::Array> arrayForKey(const std::string& key) const;
  std::optional<foundation::PlistValue::Dictionary> dictionaryForKey(const std::string& key) const;

  // Typed writes, stored as numbers.
  void setInteger(int64_t value, const std::string& key);
  void setFloat(float value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void setBool(bool value, const std::string& key);

  // foundation::UserDefaults::changeStampForKeys of the domain: moves once a value of one
  // of `keys` may have changed.
  uint64_t changeStampForKeys(std::initializer_list<std::string_view> keys) const {
    return defaults_.changeStampForKeys(keys);
  }

  // Removes every key of the domain, in memory; the file goes at the next synchronize.
  void clearAllData();

  // Writes the domain to disk (atomically). Then, once per object, marks the domain's
  // file for backup exclusion as soon as the file exists; a failed mark warns 41000 and is
  // tried again at the next call. Answers whether the write succeeded (false after 41004;
  // the data then stays in memory for the next try). A domain whose file is left as it was
  // found (foundation::UserDefaults::isFileLeftAsFound: an unreadable file, a folder) is
  // never marked, whether or not there was anything to write, and a write of it answers
  // false without 41004 (kFileLeftAsFound): the store said why once, when it read the
  // domain.
  [[nodiscard]] bool synchronize();

  // --- Test hooks.
  // Makes the next userPreferenceEnabled() read the Info.plist again (tests).
  static void resetUserPreferenceEnabledForTesting();

 private:
  foundation::UserDefaults defaults_;
  const std::string suiteName_;
  std::atomic<bool> useCFPreferencesLibrary_;
  std::atomic<bool> isPreferenceFileExcluded_{false};
  std::mutex exclusionMutex_;
};

}  // namespace analytics
