#include "analytics/engine/ZIVUploader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMeasurementService.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVRawEventMetadata.h"
#include "analytics/engine/ZIVScheduler.h"
#include "analytics/engine/ZIVUploadPoint.h"
#include "analytics/engine/ZIVUploadSchedule.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "platform/base/Clock.h"

namespace analytics {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Time since boot: the monotonic clock, which a manual clock moves too.
double timeSinceBoot() {
  return std::chrono::duration<double>(foundation::Clock::current()->monotonic()).count();
}

std::string identifier(const ZIVPBMeasurementBundle& bundle, int32_t slot) {
  return NanoGetString(&bundle, slot).value_or("");
}

// Whether `bundle` may join a batch of `appID` whose device identifier, read from `slot`,
// is `wanted` (empty: any).
bool isCompatible(const ZIVPBMeasurementBundle& bundle, const std::string& appID, int32_t slot,
                  const std::string& wanted) {
  const std::string id = identifier(bundle, slot);
  return (id.empty() || wanted.empty() || id == wanted) && identifier(bundle, bundle_slot::kAppID) == appID;
}

// Builds one upload's batch as the queue hands its bundles over, oldest first: consent is
// applied again, the leading run of one app ID and one device identifier is kept (the
// identifier is the first one met, advertising before vendor, as
// filteredBundlesWithCompatibleAppID has it), each kept bundle gets the library version,
// the upload time and, when the configuration asks, its checksum, and is encoded onto the
// batch at once. Every bundle goes as soon as it is handled, so the upload holds one
// bundle at a time beside the batch's bytes. The queue hands the bundles over with their
// events still encoded: nothing here changes an event, so their bytes are copied into the
// batch as they were stored.
class BatchWriter {
 public:
  static constexpr int64_t kMaxReservedBatchBytes = 16 * 1024 * 1024;

  BatchWriter(ZIVIdentity* identity, ZIVRemoteConfig& config, int64_t uploadTime, int64_t libraryVersion)
      : identity_(identity),
        config_(config),
        checksum_(config.checksumEnabled()),
        uploadTime_(uploadTime),
        libraryVersion_(libraryVersion) {
    // Room for a batch at the size limit, so that the bytes are not copied each time they
    // outgrow their buffer; pages of it left unwritten take no memory.
    const int64_t limit = std::clamp<int64_t>(config.uploadMaxSizeLimitBytes(), 0, kMaxReservedBatchBytes);
    payload_.reserve(static_cast<size_t>(limit));
  }

  void take(ZIVDatabase::SplitBundleAndRowID queued) {
    auto& [split, rowID] = queued;
    ZIVPBMeasurementBundle& bundle = split.fields();  // every field the upload reads or sets
    ++met_;
    if (closed_) return;
    if (identity_) applyConsentToIdentifiers(bundle, *identity_, config_);
    if (met_ == 1) appID_ = identifier(bundle, bundle_slot::kAppID);
    if (wanted_.empty()) {
      if (std::string id = identifier(bundle, bundle_slot::kAdvertisingID); !id.empty()) {
        wanted_ = std::move(id);
        slot_ = bundle_slot::kAdvertisingID;
      } else if (std::string vendor = identifier(bundle, bundle_slot::kVendorID); !vendor.empty()) {
        wanted_ = std::move(vendor);
      }
    }
    if (!isCompatible(bundle, appID_, slot_, wanted_)) {
      closed_ = true;
      return;
    }
    NanoSetInt64(&bundle, bundle_slot::kUploadLibraryVersion, libraryVersion_);
    NanoSetInt64(&bundle, bundle_slot::kUploadTime, uploadTime_);
    if (checksum_) (void)setBundleChecksum(split, ziv_64LSBMD5);
    if (!appendBundleToBatch(split, payload_)) {
      unencodable_ = rowID;
      closed_ = true;
      return;
    }
    rowIDs_.push_back(rowID);
  }

  // No readable bundle was handed over.
  bool metNone() const { return met_ == 0; }
  int64_t uploadTime() const { return uploadTime_; }
  const std::vector<int64_t>& rowIDs() const { return rowIDs_; }
  // The row of a bundle that could not be encoded; the batch is then not sent.
  const std::optional<int64_t>& unencodable() const { return unencodable_; }
  // The encoded batch; nullopt when a bundle could not be encoded.
  std::optional<std::vector<uint8_t>> takePayload() {
    if (unencodable_) return std::nullopt;
    return std::move(payload_);
  }

 private:
  ZIVIdentity* identity_;
  ZIVRemoteConfig& config_;
  const bool checksum_;
  const int64_t uploadTime_;
  const int64_t libraryVersion_;
  size_t met_ = 0;
  bool closed_ = false;  // the run has ended: later bundles are dropped as they come
  std::optional<int64_t> unencodable_;
  std::string appID_;
  int32_t slot_ = bundle_slot::kVendorID;
  std::string wanted_;
  std::vector<int64_t> rowIDs_;
  std::vector<uint8_t> payload_;
};

}  // namespace

ZIVUploader::ZIVUploader(ZIVMeasurement& engine, ZIVBundler& bundler)
    : engine_(engine), bundler_(bundler), configFetch_(engine, *this) {}

// As at a process's end: the lock goes, and the marks stay in its file for the next holder.
ZIVUploader::~ZIVUploader() = default;

// --- Schedule ----------------------------------------------------------------------------------

bool ZIVUploader::isConnected() const {
  const auto& network = engine_.network();
  return network && network->isNetworkConnected();
}

bool ZIVUploader::isCollectionEnabled(bool logRefusal) const {
  if (engine_.isEnabled()) return true;
  if (logRefusal) monitor().logWithLevel(kZIVAnalyticsDisabledUploadNotStarted);
  return false;
}

void ZIVUploader::stopScheduling(bool clearReachabilityDelegate) {
  engine_.alarm()->cancel();
  if (clearReachabilityDelegate && engine_.network()) engine_.network()->setReachabilityDelegate({});
  engine_.terminateBackgroundTask();
}

double ZIVUploader::nextUploadingTime() {
  auto database = engine_.database();
  return zivNextUploadingTime(database->uploadScheduleFacts(), *engine_.remoteConfigInstance(),
                              *engine_.persistedConfig());
}

void ZIVUploader::updateSchedule() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("updateSchedule");
  if (!engine_.database() || !engine_.remoteConfigInstance()) return;
  if (!isCollectionEnabled(false)) {
    stopScheduling(true);
    return;
  }
  if (suspendedUploadTimestamp_ && !std::isnan(*suspendedUploadTimestamp_)) {
    const double elapsed = std::fabs(timeSinceBoot() - *suspendedUploadTimestamp_);
    if (elapsed < kSuspensionSeconds) {
      monitor().logWithLevel(kZIVUploadSuspendedUpdateScheduling, kSuspensionSeconds - elapsed);
      stopScheduling(true);
      return;
    }
    suspendedUploadTimestamp_.reset();
  }
  // One look at the database's facts answers both questions.
  const auto facts = engine_.database()->uploadScheduleFacts();
  if (!zivHasDataToUpload(facts)) {
    (void)engine_.remoteConfigInstance()->activateNewSnapshot();
    monitor().logWithLevel(kZIVNoDataUploadUpload);
    stopScheduling(true);
    return;
  }
  double next = zivNextUploadingTime(facts, *engine_.remoteConfigInstance(), *engine_.persistedConfig());
  if (std::fabs(next) < kEpsilon) {
    monitor().logWithLevel(kZIVNoNextUploadingTime);
    stopScheduling(true);
    return;
  }
  if (!isConnected()) {
    monitor().logWithLevel(kZIVNoNetworkUploadTask);
    if (engine_.network()) {
      engine_.network()->setReachabilityDelegate(
          std::static_pointer_cast<vorare::ZUZNetworkReachabilityDelegate>(engine_.shared_from_this()));
    }
    stopScheduling(false);
    return;
  }
  engine_.network()->setReachabilityDelegate({});
  const double backoff = engine_.persistedConfig()->lastBackoffTimestamp();
  const double backoffInterval = engine_.remoteConfigInstance()->uploadingBackoffInterval();
  const double current = foundation::Clock::secondsSince1970();
  if (std::fabs(backoff) > kEpsilon && current - backoff < backoffInterval) {
    next = std::max(next, backoff + backoffInterval);
  }
  const auto& alarm = engine_.alarm();
  if (auto scheduled = alarm->scheduledTimestamp()) {
    const double at = scheduled->timeIntervalSince1970();
    if (at != 0 && at <= next) {
      monitor().logWithLevel(kZIVDoNotScheduleUpload, at - current);
      return;
    }
  }
  double delay = next - current;
  if (std::fabs(delay) < kEpsilon) delay = 0.001;
  armAlarm(delay);
}

void ZIVUploader::armAlarm(double delay) {
  std::weak_ptr<ZIVUploader> weak = weak_from_this();
  std::weak_ptr<ZIVMeasurement> engine = engine_.weak_from_this();
  engine_.alarm()->runAfterDelay(delay, [weak, engine] {
    if (auto owner = engine.lock()) {
      owner->scheduleWeakly("ZIVMeasurement:1554", [weak](ZIVMeasurement&) {
        if (auto uploader = weak.lock()) uploader->uploadData();
      });
    }
  });
  monitor().logWithLevel(kZIVUploadTaskScheduledExecuted, delay);
}

void ZIVUploader::tryAgainShortly() {
  // The other process's attempt need not carry this process's data: it may have read its
  // batch before this data was stored, stop short of the end, or exit; a request of this
  // engine in flight (a deferred link's) need not plan an upload when it is answered.
  // Without a turn of its own this process would wait for its next event, and after its
  // last one for ever.
  if (auto scheduled = engine_.alarm()->scheduledTimestamp();
      scheduled && scheduled->timeIntervalSince1970() <= foundation::Clock::secondsSince1970() + kLockRetrySeconds) {
    return;  // an earlier attempt is planned already
  }
  armAlarm(kLockRetrySeconds);
}

void ZIVUploader::failAttempt() {
  engine_.persistedConfig()->setLastFailedUploadTimestamp(foundation::Clock::secondsSince1970());
  engine_.alarm()->cancel();  // an attempt planned sooner would skip the ladder's rung
  updateSchedule();
  engine_.terminateBackgroundTask();
}

// --- Upload ------------------------------------------------------------------------------------

bool ZIVUploader::hasDataToUpload() {
  auto database = engine_.database();
  if (!database) return false;
  return zivHasDataToUpload(database->uploadScheduleFacts());
}

bool ZIVUploader::removeBundlesFromDatabaseWithIDs(const std::vector<int64_t>& rowIDs) {
  foundation::Error error;
  auto database = engine_.database();
  if (!database || !database->deleteBundlesWithRowIDs(rowIDs, &error)) {
    monitor().logWithLevel(kZIVFailedDeleteBundlesDatabase, error);
    return false;
  }
  return true;
}

bool ZIVUploader::isNetworkReadyForRequest() {
  const auto& network = engine_.network();
  const bool uploading = network && network->hasUploadInProgress();
  if (!isNetworkRequestPending_) return !uploading;
  if (!uploading) monitor().logWithLevel(kZIVAnalyticsUploadingButNetwork);
  return false;
}

bool ZIVUploader::shouldUseBackgroundSession() {
  return engine_.remoteConfigInstance()->isNetworkBackgroundSessionEnabled() &&
         engine_.state().backgroundUpdateTask.load() != kZIVInvalidBackgroundTask;
}

void ZIVUploader::uploadDataOrRegisterAlarm() {
  if (isConnected() && hasDataToUpload()) {
    uploadData();
  } else {
    updateSchedule();
  }
}

void ZIVUploader::forgetMarksOfAnEarlierDatabase() {
  auto database = engine_.database();
  if (!database || database->generation() == marksGeneration_) return;
  uploadingBundleIDs_.clear();
  lock_.clearSent();
  marksGeneration_ = database->generation();
}

bool ZIVUploader::deleteSentBundles() {
  forgetMarksOfAnEarlierDatabase();
  if (lock_.sentBundleIDs().empty()) return true;
  foundation::Error error;
  if (engine_.database()->deleteBundlesWithRowIDs(lock_.sentBundleIDs(), &error)) {
    lock_.clearSent();
    return true;
  }
  monitor().logWithLevel(kZIVUploadedBundlesNotDeleted, static_cast<int64_t>(lock_.sentBundleIDs().size()));
  return false;
}

double ZIVUploader::requestTimeout() const { return engine_.requestTimeout(); }

// An attempt reads top to bottom: whether it may start, the pending raw events bundled,
// the queued bundles read into one batch, the batch posted.
void ZIVUploader::uploadData() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("uploadData");
  auto database = engine_.database();
  auto config = engine_.remoteConfigInstance();
  if (!startAttempt(database.get(), config.get())) return;
  if (!config->isExpired()) bundlePendingEvents(*database, *config);
  if (auto batch = readBatch(*database, *config)) postBatch(std::move(*batch));
}

bool ZIVUploader::startAttempt(ZIVDatabase* database, ZIVRemoteConfig* config) {
  if (!database || !config || !isCollectionEnabled(true)) {
    engine_.terminateBackgroundTask();
    return false;
  }
  if (suspendedUploadTimestamp_) {
    updateSchedule();
    return false;
  }
  monitor().logWithLevel(kZIVStartingDataUpload);
  if (!isNetworkReadyForRequest()) {
    monitor().logWithLevel(kZIVNetworkOperationPendingIgnoring);
    // This uploader's own upload or fetch plans the next attempt when it is answered;
    // another request (a deferred link's) need not.
    if (!ownRequestPending_) tryAgainShortly();
    return false;
  }
  if (!isConnected()) {
    monitor().logWithLevel(kZIVNetworkNotConnectedIgnoring);
    updateSchedule();
    return false;
  }
  foundation::Error lockError;
  switch (takeUploadLock(&lockError)) {
    case ZIVUploadLock::Result::Taken: break;
    case ZIVUploadLock::Result::HeldByAnother:
      monitor().logWithLevel(kZIVAnotherProcessUploading);
      tryAgainShortly();
      engine_.terminateBackgroundTask();
      return false;
    case ZIVUploadLock::Result::Unavailable:
      monitor().logWithLevel(kZIVUnableOpenUploadLock, lockError);
      failAttempt();
      return false;
  }
  if (!deleteSentBundles()) {
    // Nothing is bundled meanwhile (a new bundle could take a marked row's ID), and the
    // lock stays taken with the marks.
    suspendUploads();
    engine_.terminateBackgroundTask();
    return false;
  }
  return true;
}

void ZIVUploader::bundlePendingEvents(ZIVDatabase& database, ZIVRemoteConfig& config) {
  const int32_t most = config.maxBundlesCreatedPerIteration();
  for (int32_t i = 0; i < most; ++i) {
    if (!bundler_.bundleRawEvents()) break;
    suspendedUploadTimestamp_.reset();  // a stored bundle ends a suspension
    auto empty = database.isRawEventsTableEmpty(nullptr);
    if (empty.value_or(false)) break;
  }
}

std::optional<ZIVUploader::Batch> ZIVUploader::readBatch(ZIVDatabase& database, ZIVRemoteConfig& config) {
  foundation::Error error;
  std::vector<int64_t> unreadable;
  auto identity = engine_.identity();
  BatchWriter writer(identity.get(), config, millisecondsFromSeconds(foundation::Clock::secondsSince1970()),
                     ZIVIdentity::dudOvozozivadaLibraryVersion());
  const bool queried = database.visitBundlesWithCountLimit(
      config.uploadMaxBundlesLimit(), config.uploadMaxSizeLimitBytes(), lock_.sentBundleIDs(), &unreadable,
      [&writer](ZIVDatabase::SplitBundleAndRowID bundle) { writer.take(std::move(bundle)); }, &error);
  if (writer.unencodable()) unreadable.push_back(*writer.unencodable());
  if (!unreadable.empty() && database.deleteBundlesWithRowIDs(unreadable, nullptr)) {
    for (int64_t rowID : unreadable) {
      monitor().logWithLevel(kZIVDataLossDeletedQueued, rowID);
    }
  }
  if (!queried) {
    monitor().logWithLevel(kZIVFailedQueryBundles, error);
    lock_.release();
    engine_.terminateBackgroundTask();
    return std::nullopt;
  }
  if (writer.metNone()) {
    (void)config.activateNewSnapshot();
    monitor().logWithLevel(kZIVNoDataUpload);
    lock_.release();
    if (config.isExpired()) {
      fetchRemoteConfig();
    } else {
      engine_.terminateBackgroundTask();
    }
    return std::nullopt;
  }
  return Batch{writer.uploadTime(), writer.rowIDs(), writer.takePayload()};
}

void ZIVUploader::postBatch(Batch batch) {
  auto persisted = engine_.persistedConfig();
  const double lastSuccess = persisted->lastSuccessfulUploadTimestamp();
  if (lastSuccess > 0) {
    monitor().logWithLevel(kZIVUploadingEventsElapsedTime, foundation::Clock::secondsSince1970() - lastSuccess);
  }
  monitor().logWithLevel(kZIVMeasurementDataSentNetwork, batch.uploadTime,
                         static_cast<int64_t>(batch.payload ? batch.payload->size() : 0));
  if (!batch.payload) {
    lock_.release();
    failAttempt();
    return;
  }
  if (!setUploadInProgressWithBundleIDs(batch.rowIDs)) {
    lock_.release();
    engine_.terminateBackgroundTask();
    return;
  }
  persisted->setLastFailedUploadTimestamp(foundation::Clock::secondsSince1970());
  auto url = measurementServiceUploadURL();
  engine_.reachPoint(upload_point::kBeforePost);
  startOwnRequest();
  const auto& network = engine_.network();
  network->setTimeoutInterval(requestTimeout());
  std::weak_ptr<ZIVUploader> weak = weak_from_this();
  std::weak_ptr<ZIVMeasurement> engine = engine_.weak_from_this();
  // Only the status decides: the transfer ends with the answer's final head, so nothing
  // after it (a body of any size, a stall, a close) can turn an accepted batch into a
  // failure that would send it again.
  auto session = network->postURL(
      url.value_or(""), std::move(*batch.payload), engine_.scheduler()->workerQueue(), shouldUseBackgroundSession(),
      vorare::ZUZAnswerBody::kIgnored,
      [weak, engine](std::optional<vorare::ZUZHTTPURLResponse> response, std::vector<uint8_t>,
                     std::optional<foundation::Error> error) {
        auto owner = engine.lock();
        auto uploader = weak.lock();
        if (!owner || !uploader) return;
        uploader->finishOwnRequest();
        uploader->networkUploadCompletionHandler(response, error);
      });
  if (session.empty()) {
    monitor().logWithLevel(kZIVUnableCreateNetworkSession);
    uploadingBundleIDs_.clear();
  }
}

ZIVUploader::Bundles ZIVUploader::filteredBundlesWithCompatibleAppID(const std::string& appID,
                                                                     const std::string& resettableDeviceID,
                                                                     const std::string& vendorDeviceID,
                                                                     Bundles bundles) {
  Bundles kept;
  if (!resettableDeviceID.empty() && !vendorDeviceID.empty()) {
    monitor().logWithLevel(kZIVBundleFilterMustNotSpecify);
    return kept;
  }
  const bool byAdvertisingID = !resettableDeviceID.empty();
  const std::string& wanted = byAdvertisingID ? resettableDeviceID : vendorDeviceID;
  const int32_t slot = byAdvertisingID ? bundle_slot::kAdvertisingID : bundle_slot::kVendorID;
  for (auto& pair : bundles) {
    if (!isCompatible(*pair.first, appID, slot, wanted)) break;
    kept.push_back(std::move(pair));
  }
  return kept;
}

bool ZIVUploader::setUploadInProgressWithBundleIDs(const std::vector<int64_t>& rowIDs) {
  if (rowIDs.empty()) {
    monitor().logWithLevel(kZIVBundleListEmpty);
    return false;
  }
  forgetMarksOfAnEarlierDatabase();
  if (!uploadingBundleIDs_.empty()) {
    monitor().logWithLevel(kZIVSetUploadingProgressBeforeFinishing);
    return false;
  }
  uploadingBundleIDs_ = rowIDs;
  return true;
}

void ZIVUploader::incrementRetryCounter() {
  if (uploadingBundleIDs_.empty()) return;
  foundation::Error error;
  if (!engine_.database()->incrementRetryCounterForBundlesWithIDs(uploadingBundleIDs_, &error)) {
    monitor().logWithLevel(kZIVFailedUpdateBundlesRetry, error);
  }
}

void ZIVUploader::suspendUploads() { suspendedUploadTimestamp_ = timeSinceBoot(); }

void ZIVUploader::networkUploadCompletionHandler(const std::optional<vorare::ZUZHTTPURLResponse>& response,
                                                 const std::optional<foundation::Error>& error) {
  const int status = response ? response->statusCode : 0;
  auto persisted = engine_.persistedConfig();
  forgetMarksOfAnEarlierDatabase();  // a reset while the batch was out: its rows are gone
  if (!isSuccess(status)) {
    persisted->setLastFailedUploadTimestamp(foundation::Clock::secondsSince1970());
    if (asksForBackOff(status)) persisted->setLastBackoffTimestamp(foundation::Clock::secondsSince1970());
    monitor().logWithLevel(kZIVNetworkUploadFailedRetry, status, error ? ZIVLogContext(*error) : ZIVLogContext());
    incrementRetryCounter();
    uploadingBundleIDs_.clear();
    lock_.release();
    updateSchedule();
    return;
  }
  int64_t size = 0;
  if (response) {
    auto length = response->allHeaderFields.find("Content-Length");
    if (length != response->allHeaderFields.end()) size = std::strtoll(length->second.c_str(), nullptr, 10);
  }
  monitor().logWithLevel(kZIVSuccessfulUploadGotNetwork, status, size);
  persisted->setLastSuccessfulUploadTimestamp(foundation::Clock::secondsSince1970());
  persisted->setLastFailedUploadTimestamp(0);
  persisted->setLastBackoffTimestamp(0);
  // Until their deletion succeeds these rows are never part of a batch again.
  lock_.addSent(uploadingBundleIDs_);
  updateSchedule();
  engine_.reachPoint(upload_point::kSuccessBeforeDeletion);
  if (deleteSentBundles()) {
    suspendedUploadTimestamp_.reset();
  } else {
    monitor().logWithLevel(kZIVUnableDeleteUploadedBundles, kSuspensionSeconds);
    suspendUploads();
    if (!lock_.writeMarks()) {
      monitor().logWithLevel(kZIVUnableNoteUploadedBundles, static_cast<int64_t>(lock_.sentBundleIDs().size()));
    }
  }
  uploadingBundleIDs_.clear();
  lock_.release();
  if ((isConnected() && hasDataToUpload()) || engine_.remoteConfigInstance()->isExpired()) {
    uploadData();
  } else {
    updateSchedule();
  }
}

// --- The request slot and the configuration fetch -------------------------------------------

bool ZIVUploader::isSuccess(int status) {
  return status == vorare::kZUZNetworkHTTPStatusOK || status == vorare::kZUZNetworkHTTPStatusNoContent;
}

bool ZIVUploader::asksForBackOff(int status) {
  return status == vorare::kZUZNetworkHTTPStatusCodeUnavailable ||
         status == vorare::kZUZNetworkHTTPStatusCodeCannotAcceptTraffic;
}

void ZIVUploader::startOwnRequest() {
  isNetworkRequestPending_ = true;
  ownRequestPending_ = true;
}

void ZIVUploader::finishOwnRequest() {
  isNetworkRequestPending_ = false;
  ownRequestPending_ = false;
}

void ZIVUploader::fetchRemoteConfig() { configFetch_.fetchRemoteConfig(); }

void ZIVUploader::networkRemoteConfigFetchCompletionHandler(const std::optional<vorare::ZUZHTTPURLResponse>& response,
                                                            const std::vector<uint8_t>& data,
                                                            const std::optional<foundation::Error>& error) {
  configFetch_.networkRemoteConfigFetchCompletionHandler(response, data, error);
}

bool ZIVUploader::installConfiguration(const std::vector<uint8_t>& data) {
  return configFetch_.installConfiguration(data);
}

// --- The lock ----------------------------------------------------------------------------------

ZIVUploadLock::Result ZIVUploader::takeUploadLock(foundation::Error* error) {
  if (lock_.isHeld()) return ZIVUploadLock::Result::Taken;
  auto database = engine_.database();
  if (!database) return ZIVUploadLock::Result::Unavailable;
  std::vector<int64_t> marks;
  const ZIVUploadLock::Result result = lock_.take(database->databasePath(), &marks, error);
  if (!marks.empty()) {
    forgetMarksOfAnEarlierDatabase();  // the marks read name rows of the database open now
    lock_.adoptMarks(marks);
  }
  return result;
}

}  // namespace analytics
