#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/config/ZIVUserDefaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// The measurement engine's small durable state (identifiers, upload and session times,
// counters, flags) as typed values in the preference suite "com.vorare.zoz.measurement",
// each under "/vorare/measurement/" and a short name.
//
// Reads and writes of the suite run synchronously on the serial queue
// "ZIVPersistedConfig", so a read sees every earlier write made through this object. Do
// not call the object from a block running on that queue (it would wait on itself).
//
// Durability: every write schedules one coalesced disk write 1 s after the last write of
// a burst (scheduleSynchronizeToDisk), but never later than kMaximumSynchronizeDelay after
// the first unsynchronized write, so a steady stream of writes still reaches disk. A
// pending write is flushed when the object is destroyed, and for the shared instance at
// process exit. measurementEnabledState (kept in the standard store) and clearValues are
// written at once.
//
// Missing values read as 0, 0.0, false or nothing; values of another kind read the same
// way (numbers and numeric strings convert for the numeric kinds).
//
// Handled through std::shared_ptr: the pending write holds the object weakly.
class ZIVPersistedConfig : public std::enable_shared_from_this<ZIVPersistedConfig> {
 public:
  static constexpr const char* kSuiteName = "com.vorare.zoz.measurement";
  static constexpr double kSynchronizeDelay = 1.0;
  static constexpr double kMaximumSynchronizeDelay = 5.0;

  // The process's instance over kSuiteName, created once and kept for the process.
  static std::shared_ptr<ZIVPersistedConfig> sharedInstance();
  // An instance over `suiteName`; nullptr for an empty name.
  static std::shared_ptr<ZIVPersistedConfig> initWithSuiteName(const std::string& suiteName);

  // Flushes a pending write.
  ~ZIVPersistedConfig();
  ZIVPersistedConfig(const ZIVPersistedConfig&) = delete;
  ZIVPersistedConfig& operator=(const ZIVPersistedConfig&) = delete;

  const std::string& name() const { return name_; }

  // --- Typed primitives (full keys).
  // The stored integer of an integer-valued number (reals truncate); 0 for every other
  // kind, strings included.
  int64_t int64ForKey(const std::string& key);
  // The same, read from `userDefault` instead of the suite.
  int64_t int64ForKey(const std::string& key, ZIVUserDefaults& userDefault);
  double doubleForKey(const std::string& key);
  std::optional<std::string> stringForKey(const std::string& key);
  std::optional<foundation::PlistValue::Dictionary> dictionaryForKey(const std::string& key);
  void setInt64(int64_t value, const std::string& key);
  void setDouble(double value, const std::string& key);
  // Nothing removes the key.
  void setString(const std::optional<std::string>& value, const std::string& key);
  // Nothing removes the key. A dictionary holding a value that cannot be stored logs
  // 1/kZIVUnsupportedValuePassedInDictionary "Unsupported value passed in dictionary", stores nothing and answers false.
  [[nodiscard]] bool setDictionary(const std::optional<foundation::PlistValue::Dictionary>& value,
                                   const std::string& key);

  // Empties the suite and writes it at once (measurementEnabledState, in the standard
  // store, stays). A new midnight offset is drawn at the next read.
  void clearValues();
  // (Re)schedules the coalesced disk write. Thread-safe.
  void scheduleSynchronizeToDisk();
  void cancelScheduledSynchronize();
  // Writes the suite now; false when the write failed.
  [[nodiscard]] bool synchronizeToDisk();

  // --- Properties.
  double lastDeleteStaleBundlesTimestamp();
  void setLastDeleteStaleBundlesTimestamp(double value);
  // A number, or nothing. The setter ignores anything but a number (nothing included).
  // Read and written without the queue.
  std::optional<foundation::PlistValue> searchAdCampaignValue();
  void setSearchAdCampaignValue(const std::optional<foundation::PlistValue>& value);
  double lastSearchAdLookUpTimestamp();
  void setLastSearchAdLookUpTimestamp(double value);
  int64_t searchAdRetryCount();
  void setSearchAdRetryCount(int64_t value);
  std::optional<std::string> appInstanceID();
  void setAppInstanceID(const std::optional<std::string>& value);
  std::optional<std::string> appIDFromZOZ();
  void setAppIDFromZOZ(const std::optional<std::string>& value);
  std::optional<std::string> appIDFromVeDoz();
  void setAppIDFromVeDoz(const std::optional<std::string>& value);
  std::optional<std::string> hashedResettableDeviceID();
  // Moves once the app instance ID, the advertising-ID hash or the advertising-ID-reset
  // flag may have changed, whoever wrote the suite (see
  // foundation::UserDefaults::changeStampForKeys). Read without the queue: the writes
  // through this object are done when their call returns.
  uint64_t identityValuesStamp() const;
  void setHashedResettableDeviceID(const std::optional<std::string>& value);
  // Kept in the standard store; 0 unset, 1 enabled, 2 disabled. The setter returns once
  // the value is on disk.
  int64_t measurementEnabledState();
  void setMeasurementEnabledState(int64_t value);
  double lastBackoffTimestamp();
  void setLastBackoffTimestamp(double value);
  double lastSuccessfulUploadTimestamp();
  void setLastSuccessfulUploadTimestamp(double value);
  double lastFailedUploadTimestamp();
  void setLastFailedUploadTimestamp(double value);
  std::optional<std::string> appVersion();
  void setAppVersion(const std::optional<std::string>& value);
  std::optional<std::string> osVersion();
  void setOSVersion(const std::optional<std::string>& value);
  // Seconds in [0, 86400) with millisecond steps, drawn once per installation (when
  // missing or not a number) and stored.
  double midnightOffset();
  // Replaces the drawn offset (tests pin the day boundary with it).
  void setMidnightOffset(double value);
  double lastMonitorDataSampledTimestamp();
  void setLastMonitorDataSampledTimestamp(double value);
  int64_t firstOpenTimestampMilliseconds();
  void setFirstOpenTimestampMilliseconds(int64_t value);
  std::optional<std::string> configServerLastModifiedString();
  void setConfigServerLastModifiedString(const std::optional<std::string>& value);
  // Numbers, or nothing; the setters store any value (nothing removes).
  std::optional<foundation::PlistValue> loadTimestampValue();
  void setLoadTimestampValue(const std::optional<foundation::PlistValue>& value);
  std::optional<foundation::PlistValue> allowPersonalizedAds();
  void setAllowPersonalizedAds(const std::optional<foundation::PlistValue>& value);
  std::optional<std::string> ravozaraFeatureRollouts();
  void setRavozaraFeatureRollouts(const std::optional<std::string>& value);
  std::optional<foundation::PlistValue> deferredDeepLinkRetrievalComplete();
  void setDeferredDeepLinkRetrievalComplete(const std::optional<foundation::PlistValue>& value);
  int64_t deferredDeepLinkRetryCount();
  void setDeferredDeepLinkRetryCount(int64_t value);
  bool shouldSetLastAdvertisingIDResetUserProperty();
  void setShouldSetLastAdvertisingIDResetUserProperty(bool value);
  bool unmatchedFirstOpenWithoutIDFA();
  void setUnmatchedFirstOpenWithoutIDFA(bool value);
  bool startNewSession();
  void setStartNewSession(bool value);
  double lastSessionActivityClockTime();
  void setLastSessionActivityClockTime(double value);
  double engagementTimeBeforeSessionStart();
  void setEngagementTimeBeforeSessionStart(double value);
  int64_t sessionNumber();
  void setSessionNumber(int64_t value);
  std::optional<foundation::PlistValue::Dictionary> defaultEventParameters();
  [[nodiscard]] bool setDefaultEventParameters(const std::optional<foundation::PlistValue::Dictionary>& value);

 private:
  explicit ZIVPersistedConfig(std::string name);

  // The stored number under `key`, or nothing (also for other kinds).
  std::optional<foundation::PlistValue> numberForKey(const std::string& key);
  void setObject(const std::optional<foundation::PlistValue>& value, const std::string& key);
  bool boolForKey(const std::string& key);
  void setBool(bool value, const std::string& key);
  // The pending write of the given scheduling.
  void runScheduledSynchronize(uint64_t generation);

  const std::string name_;
  ZIVUserDefaults userDefaults_;
  const std::shared_ptr<dispatch::Queue> serialQueue_;

  std::mutex synchronizeMutex_;  // guards the three members below
  std::shared_ptr<dispatch::Timer> synchronizeBlock_;
  uint64_t synchronizeGeneration_ = 0;
  std::optional<std::chrono::nanoseconds> firstUnsynchronizedWrite_;  // monotonic time
};

}  // namespace analytics
