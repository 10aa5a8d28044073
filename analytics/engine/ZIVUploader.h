#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/engine/ZIVBundler.h"
#include "analytics/engine/ZIVConfigFetch.h"
#include "analytics/engine/ZIVUploadLock.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/base/Error.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

class ZIVMeasurement;
class ZIVRemoteConfig;

// The upload: when it is due (newest data, last success and failure, the retry ladder and
// the back-off the service asks for), arming the engine's alarm "Measurement timer", and
// one attempt: bundle pending raw events, read the oldest queued bundles up to the count
// and size limits, keep the leading run of one app and one device identifier, complete
// them (consent, library version, upload time, checksum), and POST the batch to
// "<service>/a". A 200 or 204 deletes the bundles, whatever follows the status (the
// answer's body is not read, so its size never matters); any other answer, or none,
// raises their retry counts and keeps them. The configuration fetch (ZIVConfigFetch) is the uploader's too,
// as both share the one request slot; the lock file and its sent marks are ZIVUploadLock.
//
// What keeps data safe beyond that:
//  - one uploader per database: an attempt first takes the lock file beside the database
//    ("vorare-app-measurement.sql.upload-lock") and holds it until its answer has been
//    handled; while another process holds it the attempt stops (7/kZIVAnotherProcessUploading)
//    and the alarm is armed for another one kLockRetrySeconds later, so nothing stored
//    waits for a new event; a lock file that cannot be opened at all is a failed attempt
//    (2/kZIVUnableOpenUploadLock) on the retry ladder;
//  - a batch answered 200/204 is never sent again, by this process or another: its row IDs
//    stay marked as sent until their deletion succeeds, and the lock stays taken while any
//    mark remains, so no other process reads the queue meanwhile. A failed deletion also
//    writes the marks into the lock file (2/kZIVUnableNoteUploadedBundles when that fails), so that whoever takes
//    the lock next, this process after a restart or another one, deletes them first. Every
//    later attempt first retries the deletion (2/kZIVUploadedBundlesNotDeleted while it fails) and, while it
//    fails, bundles, reads and sends nothing: a new bundle could take a marked row's ID
//    once that row is gone (the queue reuses the highest free row ID), and the retried
//    deletion would then remove it unsent. A bundle is stored only by a lock holder whose
//    marks are settled, so a marked row ID never names a bundle that was not sent;
//  - a queued bundle that cannot be read, or not encoded again, is deleted when met
//    (1/kZIVDataLossDeletedQueued);
//  - while collection is disabled nothing is scheduled, bundled, fetched or sent (7/kZIVAnalyticsDisabledUploadNotStarted);
//  - without a network client (no service address) nothing leaves the machine;
//  - every attempt that stops early ends the background task, except while a request is
//    in flight (7/kZIVNetworkOperationPendingIgnoring): its answer goes on with the upload, and the alarm is armed for
//    another attempt kLockRetrySeconds later in case that answer schedules none.
//
// Owned by the engine's work object (through a shared pointer, which the alarm's and the
// network's blocks hold weakly); the engine outlives it. Worker queue only.
class ZIVUploader : public std::enable_shared_from_this<ZIVUploader> {
 public:
  static constexpr const char* kLockFileSuffix = ZIVUploadLock::kFileSuffix;
  // How long uploads stay suspended after a failed deletion or success-time write.
  static constexpr double kSuspensionSeconds = 3600;
  // When an attempt finds another process uploading from the same database, or a request
  // of this engine in flight, the next one comes this many seconds later (sooner when the
  // alarm is due sooner anyway).
  static constexpr double kLockRetrySeconds = 5;

  ZIVUploader(ZIVMeasurement& engine, ZIVBundler& bundler);
  ~ZIVUploader();
  ZIVUploader(const ZIVUploader&) = delete;
  ZIVUploader& operator=(const ZIVUploader&) = delete;

  // (Re)arms or cancels the upload alarm.
  void updateSchedule();
  // Seconds since 1970 of the next upload; 0 when none is due.
  double nextUploadingTime();
  // uploadData when connected with data to upload, else updateSchedule.
  void uploadDataOrRegisterAlarm();
  // One upload attempt.
  void uploadData();
  // Whether no request of this uploader or POST of the client is in flight.
  bool isNetworkReadyForRequest();
  // The configuration's background-session switch and a background task held.
  bool shouldUseBackgroundSession();
  using Bundles = std::vector<ZIVDatabase::BundleAndRowID>;
  // The leading bundles of `appID` whose identifier of the given kind is empty or matches.
  // Empty (2/kZIVBundleFilterMustNotSpecify) when both identifiers are given.
  static Bundles filteredBundlesWithCompatibleAppID(const std::string& appID, const std::string& resettableDeviceID,
                                                    const std::string& vendorDeviceID, Bundles bundles);
  void networkUploadCompletionHandler(const std::optional<vorare::ZUZHTTPURLResponse>& response,
                                      const std::optional<foundation::Error>& error);
  void incrementRetryCounter();
  // Stores the IDs of the batch about to go out; NO (nothing is posted) for an empty list
  // (2/kZIVBundleListEmpty) or while another list is in flight (2/kZIVSetUploadingProgressBeforeFinishing).
  [[nodiscard]] bool setUploadInProgressWithBundleIDs(const std::vector<int64_t>& rowIDs);
  // Whether the queue or the raw events hold anything; NO after a failed query.
  bool hasDataToUpload();
  [[nodiscard]] bool removeBundlesFromDatabaseWithIDs(const std::vector<int64_t>& rowIDs);

  // The configuration fetch's (see ZIVConfigFetch).
  void fetchRemoteConfig();
  void networkRemoteConfigFetchCompletionHandler(const std::optional<vorare::ZUZHTTPURLResponse>& response,
                                                 const std::vector<uint8_t>& data,
                                                 const std::optional<foundation::Error>& error);
  [[nodiscard]] bool installConfiguration(const std::vector<uint8_t>& data);

  // --- Shared with the configuration fetch.
  // The one request slot: taken while the upload's or the fetch's request is out.
  void startOwnRequest();
  void finishOwnRequest();
  // Whether collection is enabled; when not, logs the refusal (7/kZIVAnalyticsDisabledUploadNotStarted) if asked to.
  bool isCollectionEnabled(bool logRefusal) const;
  // Suspends uploads for kSuspensionSeconds from now.
  void suspendUploads();
  // A 200 or 204: the service took what was sent.
  static bool isSuccess(int status);
  // A 503 or 429: the service asks the library to back off.
  static bool asksForBackOff(int status);

  // --- State (tests and diagnostics).
  const std::vector<int64_t>& uploadingBundleIDs() const { return uploadingBundleIDs_; }
  const std::vector<int64_t>& sentBundleIDs() const { return lock_.sentBundleIDs(); }
  bool isNetworkRequestPending() const { return isNetworkRequestPending_; }
  // Set while another of the engine's requests is in flight, so no upload starts beside it.
  void setNetworkRequestPending(bool pending) { isNetworkRequestPending_ = pending; }
  // Time since boot (seconds) at which uploads were suspended.
  const std::optional<double>& suspendedUploadTimestamp() const { return suspendedUploadTimestamp_; }
  void setSuspendedUploadTimestamp(std::optional<double> timestamp) { suspendedUploadTimestamp_ = timestamp; }

 private:
  // Cancels the alarm and ends the background task.
  void stopScheduling(bool clearReachabilityDelegate);
  // Arms the alarm "Measurement timer" to run uploadData on the worker queue after `delay`.
  void armAlarm(double delay);
  // After an attempt skipped for another process's lock or a request in flight: an
  // attempt kLockRetrySeconds later, unless the alarm is due before then.
  void tryAgainShortly();
  // Ends an attempt that could not go on for a fault of its own (a lock file that cannot
  // be opened, a bundle that cannot be encoded): a failure on the retry ladder, the next
  // attempt planned by it, and the background task ended.
  void failAttempt();
  bool isConnected() const;
  double requestTimeout() const;
  // Retries the deletion of bundles sent before; NO when they are still there.
  bool deleteSentBundles();
  // Forgets the in-flight and sent row IDs once the database has been reset or replaced
  // since they were noted: they would name other rows (or none) now.
  void forgetMarksOfAnEarlierDatabase();
  // Takes the lock file for an attempt, adopting the marks an earlier holder left in it.
  ZIVUploadLock::Result takeUploadLock(foundation::Error* error);

  // The steps of one attempt (uploadData). Whether it may go on: collection enabled, not
  // suspended, no request out, connected, the lock taken and earlier marks deleted.
  bool startAttempt(ZIVDatabase* database, ZIVRemoteConfig* config);
  // Bundles raw events, up to the configuration's count per attempt.
  void bundlePendingEvents(ZIVDatabase& database, ZIVRemoteConfig& config);
  // One batch read from the queue: its bundles' rows and encoded bytes (none when a bundle
  // could not be encoded).
  struct Batch {
    int64_t uploadTime = 0;
    std::vector<int64_t> rowIDs;
    std::optional<std::vector<uint8_t>> payload;
  };
  // The batch to send; nothing when the attempt ends here (a failed query, no data).
  std::optional<Batch> readBatch(ZIVDatabase& database, ZIVRemoteConfig& config);
  // Marks the batch in flight and posts it.
  void postBatch(Batch batch);

  ZIVMeasurement& engine_;
  ZIVBundler& bundler_;
  ZIVConfigFetch configFetch_;
  ZIVUploadLock lock_;
  std::vector<int64_t> uploadingBundleIDs_;
  uint64_t marksGeneration_ = 0;  // the database's generation when the IDs above were noted
  bool isNetworkRequestPending_ = false;
  bool ownRequestPending_ = false;  // the request in flight is this uploader's upload or fetch
  std::optional<double> suspendedUploadTimestamp_;
};

}  // namespace analytics
