#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analytics/engine/ZIVEngineLog.h"
#include "analytics/engine/ZIVRawEventMetadata.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVEvent.h"

namespace analytics {

// The keychain's key of the first-open count, which outlives the app home.
inline constexpr const char* kFirstOpenCountIdentifier = "_pfo";

class ZIVMeasurement;

// What became of an event handed to the pipeline: stored as a raw event, dropped by a rule
// (collection off, the safelist, a duplicate, the block list, a daily limit), or lost to a
// database failure (its write rolled back).
enum class ZIVEventOutcome { Stored, Dropped, Lost };

// Every event that reaches the engine's worker queue passes here before it is stored as a
// raw event: collection on, the safelist, the session, duplicate subscription purchases,
// the conditional user properties, duplicate rollout values, then the write: the block
// list, lifetime value, daily limits and marks, the name's aggregates and the limit on
// distinct public names, the metadata message (app, device, consent-filtered identifiers,
// all user properties) and the raw event pointing to it by its fingerprint.
//
// One database transaction per event write: the counts, aggregates, metadata and raw event
// are kept or abandoned together ("Data loss." lines name the failure). What an event
// write does outside the database (the keychain first-open count "_pfo", the
// unmatched-first-open flag and the "_fx" event it schedules, clearing the
// advertising-ID-reset flag, the error event 16, the line kZIVEventLogged) happens only after its
// commit.
//
// Owned by the engine, which outlives it; worker queue only.
class ZIVEventPipeline {
 public:
  explicit ZIVEventPipeline(ZIVMeasurement& engine) : engine_(engine) {}
  ZIVEventPipeline(const ZIVEventPipeline&) = delete;
  ZIVEventPipeline& operator=(const ZIVEventPipeline&) = delete;

  // The engine's own events (session start, first open, campaigns): the persisted default
  // parameters under the event's own (not for "_err"), handleEventOnWorkerQueue, then the
  // listeners.
  ZIVEventOutcome handleInternalEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event);
  // The steps in order; a drop (collection off 7/kZIVAnalyticsDisabledEventNotLogged, not safelisted 3/kZIVEventDroppedReasonNotWhitelisted, a
  // duplicate subscription 4/kZIVEventDroppedReasonSubscription, a duplicate rollout value 8/kZIVFeatureRolloutsValueDuplicate) ends it. Then the
  // event, its "_ssr" companion and the conditional properties' events are written, and
  // the upload is scheduled. Answers what became of the event itself.
  ZIVEventOutcome handleEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event);
  // Stores one event: a blocked name is refused (5/kZIVBlockedEventRejected; the error event 11 unless a
  // block-list switch is on or it is "_err"); otherwise the identifiers are refreshed, a
  // purchase is marked as conversion and the write transaction runs. A commit that fails
  // after the event was written logs 1/kZIVDataLossCannotRecordRaw. Inside a caller's transaction the write is a
  // savepoint of it, and what follows its commit waits for the caller's commit.
  ZIVEventOutcome writeEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event);

  // --- The steps of handleEventOnWorkerQueue.
  // With a non-empty safelist: the listed event gets "ga_safelisted" = 1, another is
  // dropped (nullptr).
  std::shared_ptr<ZIVEvent> eventAfterSafelistingEvent(std::shared_ptr<ZIVEvent> event);
  // False only when the database knows it holds no conditional user property; the
  // conditional-property step is then skipped.
  bool mayHaveConditionalUserProperties();
  // While the app is not active: "extend_session" = 1 extends the session or starts one
  // (any other value: 3/kZIVExtendSessionReservedParameter); an expired session's "_sid", "_sno" and "_se" are deleted.
  void processSessionFromEvent(const ZIVEvent& event);
  // False for a subscription purchase whose "_did" was seen before. A "_did" of -1 marks a
  // missing ID and is no key; a failed save (2/kZIVFailedSaveSubscriptionID) or housekeeping delete (5/kZIVFailedDeleteOlderSubscription)
  // keeps the event.
  [[nodiscard]] bool dedupeSubscriptionEvent(const ZIVEvent& event);
  // For "_ssr": true when its "_ffr" repeats the stored rollouts value (or is missing or
  // empty while none is stored); otherwise the value is stored (or cleared).
  [[nodiscard]] bool shouldDropDuplicatedSessionStartWithRolloutEvent(const ZIVEvent& event);
  // "_ae" while a rollouts value is stored: a copy with "_ffr" = that value.
  std::shared_ptr<ZIVEvent> appExceptionEventWithRavozaraFeatureRollouts(std::shared_ptr<ZIVEvent> event);
  // "_s" while a rollouts value is stored: writes an "_ssr" event with it, now.
  void writeSessionStartEventOnWorkerQueue(const ZIVEvent& event);

  // --- The write transaction.
  // False (1/kZIVCannotRecordLifetimeValue) when the event is a lifetime-value purchase whose value was not
  // recorded.
  [[nodiscard]] bool updateLifetimeValueWithEvent(const ZIVEvent& event);
  // Aggregates (a new public name beyond maxEventNameCardinality: 1/kZIVCannotSetEventReached and the error
  // event 8), the "_lair" property when due, the metadata (a full metadata table gives up
  // the rows no raw event uses, then tries once more), the absolute limit, the raw event.
  // False after its "Data loss." line. What must not happen unless the transaction
  // commits (the keychain count, persisted flags, the "_fx" follow-up, the "Event logged"
  // line) waits on the store's runAfterCommit.
  [[nodiscard]] bool writeEvent(const std::shared_ptr<ZIVEvent>& event, bool isPublicEvent, bool isRealtime);
  // A fresh metadata message from the identity, consent and device now and `userAttributes`.
  std::unique_ptr<ZIVPBMeasurementBundle> createRawEventMetadataWithUserAttributes(
      const ZIVUserAttributes& userAttributes);
  // Clears the unmatched-first-open flag and schedules ("ZIVMeasurement:833") the real-time
  // "_fx" event at `timestamp`.
  void logFirstOpenConsentedEvent(double timestamp);

 private:
  bool insertMetadata(ZIVDatabase& database, const ZIVRawEventMetadataCache::Metadata& metadata);

  ZIVMeasurement& engine_;
  ZIVRawEventMetadataCache metadataCache_;
};

}  // namespace analytics
