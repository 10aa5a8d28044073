/*
 * Stores the analytics configuration as typed values in a named preference suite, with each key
 * built by keyFor under one fixed prefix. Most reads and writes run synchronously on a private
 * serial queue. Each write schedules a coalesced flush through scheduleSynchronizeToDisk; the
 * delayed block then calls runScheduledSynchronize on that queue, guarded by a mutex and a
 * generation counter. The shared instance sits in a slot that is never destroyed, and at exit a
 * handler cancels any scheduled flush and writes at once; the destructor does the same when a
 * write is pending. The measurement-enabled state alone lives in the standard store and is written
 * to disk immediately.
 */
#include "analytics/config/ZIVPersistedConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Clock.h"
#include "platform/security/RandomSource.h"

namespace analytics {

namespace {

using foundation::PlistValue;

// For example, keyFor("session_number") gives "/vorare/measurement/session_number".
std::string keyFor(const char* name) { return std::string("/vorare/measurement/") + name; }

// A stored number's 64-bit integer value (reals truncate and saturate); 0 for any other
// kind.
int64_t longLongValueOf(const std::optional<PlistValue>& value) {
  // A missing or non-number value reads as 0, the same as an unset counter.
  if (!value || !value->isNumber()) return 0;
  // A Boolean passes isNumber, so it is mapped to 1 or 0 before the integer read is tried.
  if (auto boolean = value->asBool()) return *boolean ? 1 : 0;
  if (auto integer = value->asInteger()) return *integer;
  // Reached only for values asInteger cannot give, which are read as INT64_MAX.
  if (value->asUnsignedInteger()) return std::numeric_limits<int64_t>::max();
  double real = *value->asReal();
  if (std::isnan(real)) return 0;
  // As a double this literal is 2^63, so the test catches every real the cast would overflow; 1e19
  // gives INT64_MAX.
  if (real >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (real <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  // The cast truncates toward zero: -3.7 gives -3.
  return static_cast<int64_t>(real);
}

// Unlike longLongValueOf, this does no isNumber check and gives 0.0 for a non-number;
// midnightOffset calls it only after such a check.
double doubleValueOf(const PlistValue& number) {
  if (auto boolean = number.asBool()) return *boolean ? 1.0 : 0.0;
  if (auto integer = number.asInteger()) return static_cast<double>(*integer);
  if (auto unsignedInteger = number.asUnsignedInteger())
    return static_cast<double>(*unsignedInteger);
  if (auto real = number.asReal()) return *real;
  return 0.0;
}

// Declared ahead because the slot's initializer registers it with atexit.
void flushSharedInstanceAtExit();

std::shared_ptr<ZIVPersistedConfig>& persistedConfigSlot() {
  // Never destroyed: its pending write is flushed by an exit handler instead, while the
  // rest of the process is still intact.
  static auto* slot = [] {
    // The app home's state must outlive the exit handler, so it is set up first.
    foundation::AppHome::current();
    auto* created = new std::shared_ptr<ZIVPersistedConfig>(
        ZIVPersistedConfig::initWithSuiteName(ZIVPersistedConfig::kSuiteName));
    // Registered inside the one-time static initializer, so repeated sharedInstance calls never
    // add more handlers.
    std::atexit(flushSharedInstanceAtExit);
    return created;
  }();
  return *slot;
}

void flushSharedInstanceAtExit() {
  auto& shared = persistedConfigSlot();
  if (!shared) return;
  // Cancelling first drops the delayed block and resets the burst start, so the final write is
  // done here directly rather than on the queue.
  shared->cancelScheduledSynchronize();
  (void)shared->synchronizeToDisk();  // the last chance: a failure is warned (41004) by the store
}

}  // namespace

// Returns the same pointer on every call, which may be null.
std::shared_ptr<ZIVPersistedConfig> ZIVPersistedConfig::sharedInstance() { return persistedConfigSlot(); }

std::shared_ptr<ZIVPersistedConfig> ZIVPersistedConfig::initWithSuiteName(
    const std::string& suiteName) {
  // An empty suite name yields null instead of an instance.
  if (suiteName.empty()) return nullptr;
  // The instance must be owned by a shared_ptr because scheduleSynchronizeToDisk uses
  // weak_from_this.
  return std::shared_ptr<ZIVPersistedConfig>(new ZIVPersistedConfig(suiteName));
}

ZIVPersistedConfig::ZIVPersistedConfig(std::string name)
    : name_(std::move(name)),
      userDefaults_(name_),
      serialQueue_(dispatch::Queue::serial("ZIVPersistedConfig")) {}

ZIVPersistedConfig::~ZIVPersistedConfig() {
  bool pending;
  {
    std::lock_guard lock(synchronizeMutex_);
    // Pending means a write was made whose delayed flush has not yet run or been cleared.
    pending = synchronizeBlock_ != nullptr;
    if (synchronizeBlock_) synchronizeBlock_->cancel();
    synchronizeBlock_.reset();
  }
  // Written here, not on the queue: the last owner may be a block running on it.
  if (pending) (void)userDefaults_.synchronize();  // a failure is warned (41004) by the store
}

// --- Coalesced writes.

void ZIVPersistedConfig::scheduleSynchronizeToDisk() {
  std::lock_guard lock(synchronizeMutex_);
  if (synchronizeBlock_) synchronizeBlock_->cancel();
  auto now = foundation::Clock::current()->monotonic();
  // The first write of a burst sets its start time; later writes keep it until a flush or a cancel
  // resets it.
  if (!firstUnsynchronizedWrite_) firstUnsynchronizedWrite_ = now;
  double waited = std::chrono::duration<double>(now - *firstUnsynchronizedWrite_).count();
  // Each write pushes the flush back by up to kSynchronizeDelay, but never past
  // kMaximumSynchronizeDelay after the burst began. If those were 1 s and 5 s, a write 4.5 s into
  // a burst would wait 0.5 s and one at 6 s would wait 0.
  double delay = std::clamp(kMaximumSynchronizeDelay - waited, 0.0, kSynchronizeDelay);
  // The block captures only a weak reference, so a scheduled flush never keeps the instance alive;
  // if the instance is gone, the block does nothing and the destructor has already written.
  std::weak_ptr<ZIVPersistedConfig> weak = weak_from_this();
  // The generation ties the block to this scheduling, so runScheduledSynchronize can tell whether
  // a newer block has replaced it.
  uint64_t generation = ++synchronizeGeneration_;
  synchronizeBlock_ = serialQueue_->after(delay, [weak, generation] {
    if (auto self = weak.lock()) self->runScheduledSynchronize(generation);
  });
}

// Also forgets the burst start, so the next write opens a fresh maximum-delay window.
void ZIVPersistedConfig::cancelScheduledSynchronize() {
  std::lock_guard lock(synchronizeMutex_);
  if (synchronizeBlock_) synchronizeBlock_->cancel();
  synchronizeBlock_.reset();
  firstUnsynchronizedWrite_.reset();
}

void ZIVPersistedConfig::runScheduledSynchronize(uint64_t generation) {
  {
    std::lock_guard lock(synchronizeMutex_);
    // A write from outside the queue may have scheduled a newer block meanwhile; that one
    // stays pending.
    if (generation == synchronizeGeneration_) {
      // Only the newest block clears the bookkeeping; the disk write below runs in either case.
      synchronizeBlock_.reset();
      firstUnsynchronizedWrite_.reset();
    }
  }
  (void)synchronizeToDisk();  // a failure is warned (41004); the values wait for the next write
}

// Writes without taking the queue or the mutex; here it is called by the exit handler and by the
// scheduled block, which already runs on the queue.
bool ZIVPersistedConfig::synchronizeToDisk() { return userDefaults_.synchronize(); }

void ZIVPersistedConfig::clearValues() {
  // Clearing and writing happen in one queue block, so no other queued read or write can land
  // between them.
  serialQueue_->sync([&] {
    userDefaults_.clearAllData();
    // A wipe (withdrawn consent, a reset) must not come back after a crash. A failed
    // write is warned (41004) by the store and retried at its next write.
    (void)userDefaults_.synchronize();
  });
}

// --- Typed primitives.

int64_t ZIVPersistedConfig::int64ForKey(const std::string& key) {
  return int64ForKey(key, userDefaults_);
}

int64_t ZIVPersistedConfig::int64ForKey(const std::string& key, ZIVUserDefaults& userDefault) {
  int64_t value = 0;
  // Taking the store as a parameter lets measurementEnabledState read the standard store with the
  // same queue and the same conversion.
  serialQueue_->sync([&] { value = longLongValueOf(userDefault.objectForKey(key)); });
  return value;
}

double ZIVPersistedConfig::doubleForKey(const std::string& key) {
  double value = 0;
  serialQueue_->sync([&] { value = userDefaults_.doubleForKey(key); });
  return value;
}

std::optional<std::string> ZIVPersistedConfig::stringForKey(const std::string& key) {
  std::optional<std::string> value;
  serialQueue_->sync([&] { value = userDefaults_.stringForKey(key); });
  return value;
}

std::optional<PlistValue::Dictionary> ZIVPersistedConfig::dictionaryForKey(const std::string& key) {
  std::optional<PlistValue::Dictionary> value;
  serialQueue_->sync([&] { value = userDefaults_.dictionaryForKey(key); });
  return value;
}

void ZIVPersistedConfig::setInt64(int64_t value, const std::string& key) {
  serialQueue_->sync([&] {
    userDefaults_.setInteger(value, key);
    // Scheduling inside the block orders the flush after the value is set and runs it under the
    // same queue.
    scheduleSynchronizeToDisk();
  });
}

void ZIVPersistedConfig::setDouble(double value, const std::string& key) {
  serialQueue_->sync([&] {
    userDefaults_.setDouble(value, key);
    scheduleSynchronizeToDisk();
  });
}

void ZIVPersistedConfig::setString(const std::optional<std::string>& value,
                                   const std::string& key) {
  serialQueue_->sync([&] {
    // A text that cannot be stored is warned (41003) by the store and stores nothing.
    (void)userDefaults_.setObject(value ? std::optional<PlistValue>(*value) : std::nullopt, key);
    scheduleSynchronizeToDisk();
  });
}

bool ZIVPersistedConfig::setDictionary(const std::optional<PlistValue::Dictionary>& value,
                                       const std::string& key) {
  bool stored = false;
  serialQueue_->sync([&] {
    stored = userDefaults_.setObject(value ? std::optional<PlistValue>(*value) : std::nullopt, key);
    // Unlike setString, a refused dictionary schedules no flush, and the refusal is logged to the
    // monitor after the queue block returns.
    if (stored) scheduleSynchronizeToDisk();
  });
  if (!stored)
    ZIVMonitor::shared()->logWithLevel(kZIVUnsupportedValuePassedInDictionary);
  return stored;
}

std::optional<PlistValue> ZIVPersistedConfig::numberForKey(const std::string& key) {
  std::optional<PlistValue> value;
  serialQueue_->sync([&] { value = userDefaults_.objectForKey(key); });
  // A stored non-number reads as nothing, the same as a missing key.
  if (value && !value->isNumber()) return std::nullopt;
  return value;
}

void ZIVPersistedConfig::setObject(const std::optional<PlistValue>& value, const std::string& key) {
  serialQueue_->sync([&] {
    // A flush is scheduled only when the store accepted the value.
    if (userDefaults_.setObject(value, key)) scheduleSynchronizeToDisk();
  });
}

bool ZIVPersistedConfig::boolForKey(const std::string& key) {
  bool value = false;
  serialQueue_->sync([&] { value = userDefaults_.boolForKey(key); });
  return value;
}

void ZIVPersistedConfig::setBool(bool value, const std::string& key) {
  serialQueue_->sync([&] {
    userDefaults_.setBool(value, key);
    scheduleSynchronizeToDisk();
  });
}

// --- Properties.

double ZIVPersistedConfig::lastDeleteStaleBundlesTimestamp() {
  return doubleForKey(keyFor("last_delete_stale"));
}
void ZIVPersistedConfig::setLastDeleteStaleBundlesTimestamp(double value) {
  setDouble(value, keyFor("last_delete_stale"));
}

std::optional<PlistValue> ZIVPersistedConfig::searchAdCampaignValue() {
  auto value = userDefaults_.objectForKey(keyFor("is_search_ad_campaign"));
  // As in numberForKey, a stored non-number reads as nothing.
  if (value && !value->isNumber()) return std::nullopt;
  return value;
}

void ZIVPersistedConfig::setSearchAdCampaignValue(const std::optional<PlistValue>& value) {
  // Only numbers are written: a null or non-number value is ignored, so this setter never clears
  // the key.
  if (!value || !value->isNumber()) return;
  if (userDefaults_.setObject(value, keyFor("is_search_ad_campaign"))) scheduleSynchronizeToDisk();
}

double ZIVPersistedConfig::lastSearchAdLookUpTimestamp() {
  return doubleForKey(keyFor("search_ad_last_attempt_timestamp"));
}
void ZIVPersistedConfig::setLastSearchAdLookUpTimestamp(double value) {
  setDouble(value, keyFor("search_ad_last_attempt_timestamp"));
}
int64_t ZIVPersistedConfig::searchAdRetryCount() {
  // A missing or non-number count reads as 0 through longLongValueOf.
  return int64ForKey(keyFor("search_ad_number_of_retries"));
}
void ZIVPersistedConfig::setSearchAdRetryCount(int64_t value) {
  setInt64(value, keyFor("search_ad_number_of_retries"));
}
std::optional<std::string> ZIVPersistedConfig::appInstanceID() {
  return stringForKey(keyFor("app_instance_id"));
}
void ZIVPersistedConfig::setAppInstanceID(const std::optional<std::string>& value) {
  setString(value, keyFor("app_instance_id"));
}
std::optional<std::string> ZIVPersistedConfig::appIDFromZOZ() {
  return stringForKey(keyFor("zoz_app_id"));
}
void ZIVPersistedConfig::setAppIDFromZOZ(const std::optional<std::string>& value) {
  setString(value, keyFor("zoz_app_id"));
}
std::optional<std::string> ZIVPersistedConfig::appIDFromVeDoz() {
  return stringForKey(keyFor("vedoz_app_id"));
}
void ZIVPersistedConfig::setAppIDFromVeDoz(const std::optional<std::string>& value) {
  setString(value, keyFor("vedoz_app_id"));
}
std::optional<std::string> ZIVPersistedConfig::hashedResettableDeviceID() {
  return stringForKey(keyFor("hashed_idfa"));
}
uint64_t ZIVPersistedConfig::identityValuesStamp() const {
  // The three key strings are built on the first call and reused afterwards.
  static const std::string kInstanceID = keyFor("app_instance_id");
  static const std::string kHash = keyFor("hashed_idfa");
  static const std::string kResetFlag = keyFor("set_last_advertising_id_reset");
  return userDefaults_.changeStampForKeys({kInstanceID, kHash, kResetFlag});
}
void ZIVPersistedConfig::setHashedResettableDeviceID(const std::optional<std::string>& value) {
  setString(value, keyFor("hashed_idfa"));
}

int64_t ZIVPersistedConfig::measurementEnabledState() {
  // This state comes from the standard store rather than the suite, yet still goes through this
  // instance's queue and the int64 conversion.
  return int64ForKey(keyFor("measurement_enabled_state"), ZIVUserDefaults::standardUserDefaults());
}

void ZIVPersistedConfig::setMeasurementEnabledState(int64_t value) {
  serialQueue_->sync([&] {
    auto& standard = ZIVUserDefaults::standardUserDefaults();
    // Written to the standard store and flushed at once, bypassing the coalesced flush used by
    // every other setter.
    standard.setInteger(value, keyFor("measurement_enabled_state"));
    // A failed write is warned (41004) by the store and retried at its next write.
    (void)standard.synchronize();
  });
}

double ZIVPersistedConfig::lastBackoffTimestamp() { return doubleForKey(keyFor("last_backoff")); }
void ZIVPersistedConfig::setLastBackoffTimestamp(double value) {
  setDouble(value, keyFor("last_backoff"));
}
double ZIVPersistedConfig::lastSuccessfulUploadTimestamp() {
  return doubleForKey(keyFor("last_successful_upload"));
}
void ZIVPersistedConfig::setLastSuccessfulUploadTimestamp(double value) {
  setDouble(value, keyFor("last_successful_upload"));
}
double ZIVPersistedConfig::lastFailedUploadTimestamp() {
  return doubleForKey(keyFor("last_failed_upload"));
}
void ZIVPersistedConfig::setLastFailedUploadTimestamp(double value) {
  setDouble(value, keyFor("last_failed_upload"));
}
std::optional<std::string> ZIVPersistedConfig::appVersion() {
  return stringForKey(keyFor("app_version"));
}
void ZIVPersistedConfig::setAppVersion(const std::optional<std::string>& value) {
  setString(value, keyFor("app_version"));
}
std::optional<std::string> ZIVPersistedConfig::osVersion() {
  return stringForKey(keyFor("os_version"));
}
void ZIVPersistedConfig::setOSVersion(const std::optional<std::string>& value) {
  setString(value, keyFor("os_version"));
}

void ZIVPersistedConfig::setMidnightOffset(double value) { setDouble(value, keyFor("midnight_offset")); }

double ZIVPersistedConfig::midnightOffset() {
  double offset = 0;
  // Read and, when missing, drawn and stored in one block, so two first readers cannot
  // draw different offsets.
  serialQueue_->sync([&] {
    auto stored = userDefaults_.objectForKey(keyFor("midnight_offset"));
    // Any stored number, including an integer or a Boolean, is accepted and widened to a double by
    // doubleValueOf.
    if (stored && stored->isNumber()) {
      offset = doubleValueOf(*stored);
      return;
    }
    // Drawn in thousandths and scaled to seconds: a draw of 12345678 gives 12345.678, and every
    // result stays below 86400.
    offset = security::randomUniform(86400000) / 1000.0;
    userDefaults_.setDouble(offset, keyFor("midnight_offset"));
    // Once stored, the offset is read back on later calls instead of being drawn again, even
    // before the flush reaches disk.
    scheduleSynchronizeToDisk();
  });
  return offset;
}

double ZIVPersistedConfig::lastMonitorDataSampledTimestamp() {
  return doubleForKey(keyFor("last_monitor_data_sampled_timestamp"));
}
void ZIVPersistedConfig::setLastMonitorDataSampledTimestamp(double value) {
  setDouble(value, keyFor("last_monitor_data_sampled_timestamp"));
}
int64_t ZIVPersistedConfig::firstOpenTimestampMilliseconds() {
  // Kept as an int64 through longLongValueOf, so a stored millisecond count is read without going
  // through a double.
  return int64ForKey(keyFor("first_open_timestamp_ms"));
}
void ZIVPersistedConfig::setFirstOpenTimestampMilliseconds(int64_t value) {
  setInt64(value, keyFor("first_open_timestamp_ms"));
}
std::optional<std::string> ZIVPersistedConfig::configServerLastModifiedString() {
  return stringForKey(keyFor("last_modified_since_key"));
}
void ZIVPersistedConfig::setConfigServerLastModifiedString(
    const std::optional<std::string>& value) {
  setString(value, keyFor("last_modified_since_key"));
}
std::optional<PlistValue> ZIVPersistedConfig::loadTimestampValue() {
  // A load timestamp of any number kind is returned as stored; other kinds read as nothing.
  return numberForKey(keyFor("load_timestamp"));
}
void ZIVPersistedConfig::setLoadTimestampValue(const std::optional<PlistValue>& value) {
  setObject(value, keyFor("load_timestamp"));
}
std::optional<PlistValue> ZIVPersistedConfig::allowPersonalizedAds() {
  return numberForKey(keyFor("allow_personalized_ads"));
}
void ZIVPersistedConfig::setAllowPersonalizedAds(const std::optional<PlistValue>& value) {
  setObject(value, keyFor("allow_personalized_ads"));
}
std::optional<std::string> ZIVPersistedConfig::ravozaraFeatureRollouts() {
  return stringForKey(keyFor("ravozara_feature_rollouts"));
}
void ZIVPersistedConfig::setRavozaraFeatureRollouts(const std::optional<std::string>& value) {
  setString(value, keyFor("ravozara_feature_rollouts"));
}
std::optional<PlistValue> ZIVPersistedConfig::deferredDeepLinkRetrievalComplete() {
  return numberForKey(keyFor("deep_link_retrieval_complete"));
}
void ZIVPersistedConfig::setDeferredDeepLinkRetrievalComplete(
    const std::optional<PlistValue>& value) {
  setObject(value, keyFor("deep_link_retrieval_complete"));
}
int64_t ZIVPersistedConfig::deferredDeepLinkRetryCount() {
  return int64ForKey(keyFor("deep_link_retry_count"));
}
void ZIVPersistedConfig::setDeferredDeepLinkRetryCount(int64_t value) {
  setInt64(value, keyFor("deep_link_retry_count"));
}
bool ZIVPersistedConfig::shouldSetLastAdvertisingIDResetUserProperty() {
  // Stored as integer 0 or 1; any nonzero stored number reads as true, and a missing key reads as
  // false.
  return int64ForKey(keyFor("set_last_advertising_id_reset")) != 0;
}
void ZIVPersistedConfig::setShouldSetLastAdvertisingIDResetUserProperty(bool value) {
  setInt64(value ? 1 : 0, keyFor("set_last_advertising_id_reset"));
}
bool ZIVPersistedConfig::unmatchedFirstOpenWithoutIDFA() {
  return int64ForKey(keyFor("unmatched_first_open")) != 0;
}
void ZIVPersistedConfig::setUnmatchedFirstOpenWithoutIDFA(bool value) {
  setInt64(value ? 1 : 0, keyFor("unmatched_first_open"));
}
// Read through the store's own Boolean conversion rather than longLongValueOf.
bool ZIVPersistedConfig::startNewSession() { return boolForKey(keyFor("start_new_session")); }
void ZIVPersistedConfig::setStartNewSession(bool value) {
  setBool(value, keyFor("start_new_session"));
}
double ZIVPersistedConfig::lastSessionActivityClockTime() {
  return doubleForKey(keyFor("last_engagement_end"));
}
void ZIVPersistedConfig::setLastSessionActivityClockTime(double value) {
  setDouble(value, keyFor("last_engagement_end"));
}
double ZIVPersistedConfig::engagementTimeBeforeSessionStart() {
  return doubleForKey(keyFor("et_before_session_start"));
}
void ZIVPersistedConfig::setEngagementTimeBeforeSessionStart(double value) {
  setDouble(value, keyFor("et_before_session_start"));
}
int64_t ZIVPersistedConfig::sessionNumber() { return int64ForKey(keyFor("session_number")); }
void ZIVPersistedConfig::setSessionNumber(int64_t value) {
  setInt64(value, keyFor("session_number"));
}
std::optional<PlistValue::Dictionary> ZIVPersistedConfig::defaultEventParameters() {
  return dictionaryForKey(keyFor("default_event_parameters"));
}
bool ZIVPersistedConfig::setDefaultEventParameters(
    const std::optional<PlistValue::Dictionary>& value) {
  // Returns false when the store refused the dictionary, after setDictionary has logged the
  // refusal to the monitor.
  return setDictionary(value, keyFor("default_event_parameters"));
}

}  // namespace analytics
