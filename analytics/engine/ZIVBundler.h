#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analytics/engine/ZIVAudienceEvaluating.h"
#include "analytics/engine/ZIVEventSampling.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVRawEventData.h"

namespace analytics {

class ZIVMeasurement;

// Turns stored raw events into upload bundles: one bundle is a run of consecutive raw
// events (row IDs without a gap) of one metadata record, in one UTC hour, at most
// "measurement.upload.max_events_per_bundle" events (and 1,000 per read) whose encodings
// stay under "measurement.upload.max_batch_size". While it builds one the block list is
// applied again, reserved public names become internal ones, purchases are annotated, the
// day's marks and each name's aggregates are updated, the audiences evaluate every event
// and user property, sampling runs, engagement is added to "_lte" (and a fresh "_se" when
// the run starts a session), and the app and bundle metadata are filled in. The bundle goes
// compressed into the upload queue and the raw events it consumed are deleted, all in one
// database transaction: any failure leaves nothing of that bundle behind. Engagement that
// cannot be added, or that its full origin refuses, is no failure: the bundle goes on
// without it, since every pass would meet it again.
//
// Rows that can never become a bundle do not hold the queue back: an event whose encoding
// alone reaches the size limit is bundled alone; a raw-event row that cannot be read is
// deleted when it reaches the head of the queue (1/kZIVDataLossDeletedRaw), and a run whose metadata is
// missing or unreadable, or whose bundle would lack an app ID or end time, is deleted with
// its metadata (1/kZIVDataLossDeletedRawEvents). A failed statement abandons the bundle for the next pass.
//
// Owned by the engine's work object; the engine outlives it. Worker queue only.
class ZIVBundler {
 public:
  explicit ZIVBundler(ZIVMeasurement& engine) : engine_(engine) {}
  ZIVBundler(const ZIVBundler&) = delete;
  ZIVBundler& operator=(const ZIVBundler&) = delete;

  // Builds at most one bundle. YES when a bundle was stored, or its raw events were all
  // dropped (rejected, sampled away, or deleted as unbundleable) and deleted, or there was
  // nothing to bundle; then uploads are no longer suspended. NO on any failure, with the
  // transaction rolled back.
  [[nodiscard]] bool bundleRawEvents();

  // --- The steps (public for tests; each runs inside bundleRawEvents's transaction).
  struct Run {
    std::vector<ZIVRawEventData> events;
    // The row ID of the run's first row when that row cannot be read.
    std::optional<int64_t> unreadableHeadRowID;
  };
  // The run of `fingerprint` from its oldest row; nothing after a failed read.
  std::optional<Run> rawEventsWithMetadataFingerprint(int64_t fingerprint);
  // The run's events after rejection, renaming, marking and purchase annotation; nothing
  // on failure. An empty answer: every event was rejected and the run deleted.
  std::optional<std::vector<std::shared_ptr<ZIVEvent>>> processRawEvents(const std::vector<ZIVRawEventData>& raw,
                                                                         int64_t fingerprint);
  // A public event with an allowed reserved name becomes the internal event of that name.
  ZIVRawEventData internalEventFromPublicEvent(const ZIVRawEventData& raw);
  // "_iap" gets "validated" (1 or 0) and, for a sandbox receipt, "sandbox" = 1.
  ZIVRawEventData validatePurchaseEvent(const ZIVRawEventData& raw);
  // The session-start and engagement work of a run. Engagement that cannot be added (a
  // sum of "_et" below zero or past the largest integer: 2/kZIVUserEngagementTimeNegative, once) is left out, and
  // the run goes on without it. NO after a database failure (logged) or a NO of the
  // audiences: the bundle is then abandoned, so its engagement is never lost or counted
  // twice.
  [[nodiscard]] bool evaluationTimeFromRawEvents(const std::vector<ZIVRawEventData>& raw, ZIVPBMeasurementBundle& bundle);
  std::optional<std::vector<std::shared_ptr<ZIVEvent>>> eventsAfterUpdatingEventAggregates(
      const std::vector<std::shared_ptr<ZIVEvent>>& events, ZIVAudienceTimestampsCache& cache);
  [[nodiscard]] bool updateAppMetadataForBundle(ZIVPBMeasurementBundle& bundle, double start, double end);
  // Adds `milliseconds` to "_lte" (or "_se") in the database and in the bundle. Nothing
  // changes, and the answer is YES, for negative time or a total past the largest integer
  // (2/kZIVUserEngagementTimeNegative) and for a property its full origin refuses (3/kZIVUserPropertiesOverLimit). NO after a
  // failed read or write.
  [[nodiscard]] bool updateUserEngagement(int64_t milliseconds, ZIVPBMeasurementBundle& bundle, bool sessionScoped);
  void addBundleMetadataIntoBundle(ZIVPBMeasurementBundle& bundle, double start, double end);

 private:
  // The bundle step; the transaction commits when it answers YES.
  bool bundleStep(ZIVDatabase& database);
  // The bundle of one readable run of `fingerprint`: built, stored, and the run deleted.
  bool bundleRun(ZIVDatabase& database, const std::vector<ZIVRawEventData>& raw, int64_t fingerprint);
  // Starts the run's bundle from its metadata row into `bundle`. Nothing when it did; else
  // what the step answers instead (NO after a failed read; for a run that can never
  // become a bundle, whether its deletion succeeded).
  std::optional<bool> startBundle(ZIVDatabase& database, const std::vector<ZIVRawEventData>& raw,
                                  int64_t fingerprint, double end, std::unique_ptr<ZIVPBMeasurementBundle>& bundle);
  // The events' messages after sampling (when on); nothing after a failure.
  std::optional<ZIVEventSampling::Events> sampledEventMessages(const std::vector<std::shared_ptr<ZIVEvent>>& events,
                                                               foundation::Error* error);
  // The user properties evaluated for the audiences, and the audiences' results added.
  bool addAudienceResults(ZIVPBMeasurementBundle& bundle, ZIVAudienceTimestampsCache& cache, double start);
  // Inserts the bundle into the upload queue, then deletes the raw events it consumed.
  bool storeBundle(ZIVDatabase& database, const ZIVPBMeasurementBundle& bundle, bool realtime, int64_t lastRowID,
                   int64_t fingerprint);
  bool isRejected(const ZIVEvent& event);
  // The identity's app ID, else the main bundle's identifier, when the bundle has none.
  void addAppIDFallback(ZIVPBMeasurementBundle& bundle);
  // Deletes a run that can never become a bundle (1/kZIVDataLossDeletedRawEvents), and its metadata once no raw
  // event refers to it any more.
  bool deleteUnbundleableRun(ZIVDatabase& database, int64_t lastRowID, int64_t fingerprint, const char* reason);

  ZIVMeasurement& engine_;
};

// Deletes every raw event up to `lastRowID`, then the metadata of `fingerprint` when no
// raw event refers to it any more. NO after its line (1/23119-23121).
[[nodiscard]] bool deleteBundledRawEvents(ZIVDatabase& database, int64_t lastRowID, int64_t fingerprint);

}  // namespace analytics
