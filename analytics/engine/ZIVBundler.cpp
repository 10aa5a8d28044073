/*
 * Turns stored raw events into upload bundles, one bundle per call of bundleRawEvents, inside one
 * database transaction. A pass takes the next metadata fingerprint, reads a run of its raw rows
 * and decodes the bundle header kept in the metadata row. It then drops rejected events, renames
 * reserved names, updates daily counts, engagement properties and event aggregates, and lets the
 * audience evaluator see each event and user property. Finally it samples the events, stamps app
 * and bundle metadata, inserts the bundle and deletes the raw rows it used. Runs that can never
 * become a bundle are deleted and logged as data loss.
 */
#include "analytics/engine/ZIVBundler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVScheduler.h"
#include "analytics/engine/ZIVUploadPoint.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "analytics/store/ZIVDatabaseRows.h"
#include "analytics/store/ZIVValue.h"
#include "analytics/names/ZIVNameTables.h"
#include "platform/foundation/Bundle.h"
#include "platform/base/Clock.h"

namespace analytics {
namespace {

// Names of the lifetime and session engagement user properties and of the engagement-time and
// first-run event parameters.
constexpr const char* kLifetimeEngagement = "_lte";
constexpr const char* kSessionEngagement = "_se";
constexpr const char* kEngagementTime = "_et";
constexpr const char* kFirstRun = "_fr";

// Null when the event has no parameter of that name.
const ZIVValue* parameter(const ZIVEvent& event, const std::string& name) {
  auto found = event.parameters()->find(name);
  return found == event.parameters()->end() ? nullptr : found->second.get();
}

// Copies the parameter map, sets or overwrites each added integer, and makes a copy of the event
// with it; if that copy fails, the original event comes back without the additions.
std::shared_ptr<ZIVEvent> withParameters(const std::shared_ptr<ZIVEvent>& event,
                                         const std::vector<std::pair<std::string, int64_t>>& added) {
  auto parameters = std::make_shared<ZIVParameters>(*event->parameters());
  for (const auto& [name, value] : added) (*parameters)[name] = ZIVValue::initWithInt64(value);
  auto copy = event->copyWithParameters(ZIVParametersPtr(std::move(parameters)));
  return copy ? copy : event;
}

// Takes the bundle's user attributes as messages of their own; an absent array gives an empty
// list, and items that are not messages are skipped. Callers that change them write the whole list
// back with setMessages.
std::vector<std::unique_ptr<ZIVPBUserAttribute>> userProperties(const ZIVPBMeasurementBundle& bundle) {
  std::vector<std::unique_ptr<ZIVPBUserAttribute>> properties;
  for (auto& item : NanoGetArray<ZIVPBUserAttribute>(&bundle, bundle_slot::kUserAttributes).value_or(
           std::vector<ArrayItem>{})) {
    if (auto* message = std::get_if<std::unique_ptr<NanoMessageBase>>(&item)) {
      properties.emplace_back(static_cast<ZIVPBUserAttribute*>(message->release()));
    }
  }
  return properties;
}

// Replaces the whole array in the slot with the given messages, taking them over.
template <class Message>
void setMessages(ZIVPBMeasurementBundle& bundle, int32_t slot, std::vector<std::unique_ptr<Message>> messages) {
  std::vector<ArrayItem> items;
  items.reserve(messages.size());
  for (auto& message : messages) items.emplace_back(std::unique_ptr<NanoMessageBase>(message.release()));
  NanoSetArray(&bundle, slot, std::move(items));
}

}  // namespace

// Deletes the raw events up to lastRowID, then deletes the metadata row only once no raw event
// refers to its fingerprint. The check runs after the delete so it sees only what is left. Each
// failing step is logged and answers false.
bool deleteBundledRawEvents(ZIVDatabase& database, int64_t lastRowID, int64_t fingerprint) {
  foundation::Error error;
  if (!database.deleteRawEventsWithMaxRowID(lastRowID, &error)) {
    monitor().logWithLevel(kZIVUnableDeleteRawEvents, lastRowID, error);
    return false;
  }
  auto contains = database.containsRawEventWithMetadataFingerprint(fingerprint, &error);
  if (!contains) {
    monitor().logWithLevel(kZIVUnableQueryExistenceRaw, fingerprint, error);
    return false;
  }
  if (!*contains && !database.deleteRawEventMetadataWithMetadataFingerprint(fingerprint, &error)) {
    monitor().logWithLevel(kZIVUnableDeleteRawEvent, fingerprint, error);
    return false;
  }
  return true;
}

// The thread check's answer is ignored. The step's answer is handed back to performTransaction,
// and the upload point is reached before the commit only when the step succeeded. The call answers
// true only when the transaction committed and the step succeeded.
bool ZIVBundler::bundleRawEvents() {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("bundleRawEvents");
  auto database = engine_.database();
  if (!database) return false;
  bool answer = false;
  bool committed = database->performTransaction([&] {
    answer = bundleStep(*database);
    if (answer) engine_.reachPoint(upload_point::kBundleBeforeCommit);
    return answer;
  });
  return committed && answer;
}

// An absent fingerprint with an empty error domain means no raw event is waiting, which counts as
// success; with an error set, it is a failed read.
bool ZIVBundler::bundleStep(ZIVDatabase& database) {
  foundation::Error error;
  auto fingerprint = database.nextMetadataFingerprintToProcess(&error);
  if (!fingerprint) {
    if (!error.domain.empty()) {
      monitor().logWithLevel(kZIVUnableFetchNextEvent, error);
      return false;
    }
    return true;  // no raw event
  }
  auto run = rawEventsWithMetadataFingerprint(*fingerprint);
  if (!run) return false;
  // A head row that cannot be decoded leaves the run empty, so the rows up to it are deleted and
  // logged as lost, and the pass still answers true.
  if (run->unreadableHeadRowID) {
    if (!deleteBundledRawEvents(database, *run->unreadableHeadRowID, *fingerprint)) return false;
    monitor().logWithLevel(kZIVDataLossDeletedRaw, *run->unreadableHeadRowID);
    return true;
  }
  if (run->events.empty()) return true;
  return bundleRun(database, run->events, *fingerprint);
}

bool ZIVBundler::bundleRun(ZIVDatabase& database, const std::vector<ZIVRawEventData>& raw, int64_t fingerprint) {
  // Rows need not be in time order, so start and end are the smallest and largest timestamps:
  // times 100, 90 and 110 give start 90 and end 110. The last row's ID bounds the later delete.
  const int64_t lastRowID = raw.back().rowID();
  double start = raw.front().rawEvent()->timestamp();
  double end = start;
  for (const auto& data : raw) {
    start = std::min(start, data.rawEvent()->timestamp());
    end = std::max(end, data.rawEvent()->timestamp());
  }
  std::unique_ptr<ZIVPBMeasurementBundle> bundle;
  // A value from startBundle ends this pass with that answer; no value means the decoded bundle is
  // ready to fill.
  if (auto answer = startBundle(database, raw, fingerprint, end, bundle)) return *answer;

  auto events = processRawEvents(raw, fingerprint);
  if (!events) return false;
  // Every event was rejected, and processRawEvents has already deleted the run.
  if (events->empty()) return true;
  if (!evaluationTimeFromRawEvents(raw, *bundle)) return false;
  // Without audiences the pass still needs a cache to hand around; nothing fills it.
  const auto& audience = engine_.state().audiences;
  auto cache = audience ? audience->newTimestampsCache() : std::make_shared<ZIVAudienceTimestampsCache>();
  events = eventsAfterUpdatingEventAggregates(*events, *cache);
  if (!events) return false;

  foundation::Error error;
  auto messages = sampledEventMessages(*events, &error);
  if (!messages) return false;
  // Sampling left nothing, so the run is deleted and no bundle is stored.
  if (messages->empty()) {
    monitor().logWithLevel(kZIVNoEventsLeftAfterSampling);
    return deleteBundledRawEvents(database, lastRowID, fingerprint);
  }
  setMessages(*bundle, bundle_slot::kEvents, std::move(*messages));
  // The bundle index is taken here, before the insert, in the same pass.
  if (!updateAppMetadataForBundle(*bundle, start, end)) return false;
  // The run's start time serves as the evaluation time for the bundle's user properties.
  if (!addAudienceResults(*bundle, *cache, start)) return false;
  addBundleMetadataIntoBundle(*bundle, start, end);

  // A single realtime event makes the whole bundle realtime.
  const bool realtime =
      std::any_of(events->begin(), events->end(), [](const auto& event) { return event->isRealtime(); });
  return storeBundle(database, *bundle, realtime, lastRowID, fingerprint);
}

std::optional<bool> ZIVBundler::startBundle(ZIVDatabase& database, const std::vector<ZIVRawEventData>& raw,
                                            int64_t fingerprint, double end,
                                            std::unique_ptr<ZIVPBMeasurementBundle>& bundle) {
  const int64_t lastRowID = raw.back().rowID();
  // The metadata row as the database answers it: a failed read is retried later, a
  // missing or undecodable row can never become a bundle.
  foundation::Error error;
  auto rows = database.store().recordsForQuery(
      "SELECT metadata FROM raw_events_metadata WHERE metadata_fingerprint = ?"_sql, {fingerprint}, &error);
  if (!rows) {
    monitor().logWithLevel(kZIVUnableFetchEventMetadata, fingerprint, error);
    return false;
  }
  if (rows->empty()) return deleteUnbundleableRun(database, lastRowID, fingerprint, "missing metadata");
  const auto* metadata = zivBytesAt(rows->front(), "metadata");
  // Empty metadata bytes are treated as unreadable too.
  bundle = metadata && !metadata->empty() ? ZIVPBMeasurementBundle::fromBuffer(*metadata) : nullptr;
  if (!bundle) return deleteUnbundleableRun(database, lastRowID, fingerprint, "unreadable metadata");
  // The queue takes no bundle without an app ID or an end time: such a run is given up
  // before anything else of it is written.
  addAppIDFallback(*bundle);
  auto appID = NanoGetString(bundle.get(), bundle_slot::kAppID);
  if (!appID || appID->empty()) return deleteUnbundleableRun(database, lastRowID, fingerprint, "no app ID");
  // An end that converts to less than one millisecond, such as an end of 0 seconds, counts as no
  // end time.
  if (millisecondsFromSeconds(end) < 1) return deleteUnbundleableRun(database, lastRowID, fingerprint, "no end time");
  return std::nullopt;
}

// Every event becomes a proto message. Sampling applies only when the configuration enables it and
// debug mode is off, and the engine may then drop messages or fail with no value.
std::optional<ZIVEventSampling::Events> ZIVBundler::sampledEventMessages(
    const std::vector<std::shared_ptr<ZIVEvent>>& events, foundation::Error* error) {
  ZIVEventSampling::Events messages;
  messages.reserve(events.size());
  for (const auto& event : events) messages.push_back(event->protoEvent());
  if (!engine_.remoteConfigInstance()->isEventSamplingEnabled() || monitor().isDebugModeEnabled()) return messages;
  return engine_.sampleEvents(std::move(messages), error);
}

// Each user property of the bundle is evaluated with the run's start as its time before the
// results are read; without an evaluator nothing is added. An empty result list leaves the slot
// unset.
bool ZIVBundler::addAudienceResults(ZIVPBMeasurementBundle& bundle, ZIVAudienceTimestampsCache& cache, double start) {
  const auto& audience = engine_.state().audiences;
  if (!audience) return true;
  for (const auto& property : userProperties(bundle)) {
    if (!audience->evaluateFiltersForNanoUserProperty(*property, &cache, start)) return false;
  }
  auto results = audience->resultsForBundling();
  if (!results) {
    monitor().logWithLevel(kZIVUnableReadAudienceEvaluation);
    return false;
  }
  if (!results->empty()) setMessages(bundle, bundle_slot::kAudienceResults, std::move(*results));
  return true;
}

// Inserting comes before deleting, so a failed insert leaves the raw rows for a later pass. After
// the insert, the consent description is logged when consent settings are on, along with the
// bundle's index and end time.
bool ZIVBundler::storeBundle(ZIVDatabase& database, const ZIVPBMeasurementBundle& bundle, bool realtime,
                             int64_t lastRowID, int64_t fingerprint) {
  foundation::Error error;
  if (!database.insertBundle(bundle, realtime, &error)) {
    monitor().logWithLevel(kZIVUnableInsertBundle, error);
    return false;
  }
  if (engine_.remoteConfigInstance()->isConsentSettingsEnabled()) {
    monitor().logWithLevel(kZIVConsentSettingsDescription.withText(ZIVConsentSettingsUtil::description()));
  }
  monitor().logWithLevel(kZIVBundleAddedUploadQueue, NanoGetInt32(&bundle, bundle_slot::kBundleIndex),
                         NanoGetInt64(&bundle, bundle_slot::kEndTime));
  return deleteBundledRawEvents(database, lastRowID, fingerprint);
}

bool ZIVBundler::deleteUnbundleableRun(ZIVDatabase& database, int64_t lastRowID, int64_t fingerprint,
                                       const char* reason) {
  // Later runs of the same metadata may still make bundles of their own (a run ends at the
  // bundle's event limit): its row goes only with the last event that refers to it.
  if (!deleteBundledRawEvents(database, lastRowID, fingerprint)) return false;
  monitor().logWithLevel(kZIVDataLossDeletedRawEvents, fingerprint, reason);
  return true;
}

// The filter is asked about each row in order, and a false answer ends the run. It keeps rows
// while they share the first row's hour, follow each other by row ID, and stay under the event and
// size limits. Without a database or configuration there is no run.
std::optional<ZIVBundler::Run> ZIVBundler::rawEventsWithMetadataFingerprint(int64_t fingerprint) {
  auto database = engine_.database();
  auto config = engine_.remoteConfigInstance();
  if (!database || !config) return std::nullopt;
  const int64_t maxEvents = config->uploadMaxEventsPerBundle();
  const int64_t maxSize = config->uploadMaxSizeLimitBytes();
  Run run;
  int64_t firstHour = 0;
  int64_t lastRowID = 0;
  int64_t accumulated = 0;
  // Each row is decoded once, here, and the run keeps what was decoded.
  auto filter = [&](size_t index, const ZIVRecord& row, const ZIVRawEventData* data,
                    const foundation::Error& rowError) {
    // The first row is taken even with a limit of zero; with a limit of 3, indexes 0 to 2 are
    // taken and index 3 ends the run.
    if (index > 0 && static_cast<int64_t>(index) >= maxEvents) return false;
    if (!data) {
      monitor().logWithLevel(kZIVFailedFilterRawEvent, rowError);
      // Only the head of a run is dealt with; a later one ends the run before it.
      if (index == 0) {
        if (const auto* rowID = zivInt64At(row, "rowid")) run.unreadableHeadRowID = *rowID;
      }
      return false;
    }
    // Whole hours since 1970: 7199 seconds is hour 1 and 7200 is hour 2, so a run never crosses an
    // hour boundary.
    const int64_t hour = static_cast<int64_t>(data->rawEvent()->timestamp()) / 3600;
    if (index == 0) {
      firstHour = hour;
    } else if (hour != firstHour || data->rowID() != lastRowID + 1) {
      return false;
    }
    // Measured, not written: only the size counts here.
    auto encoded = data->rawEvent()->protoEvent()->encodedSize();
    const int64_t size = encoded ? static_cast<int64_t>(*encoded) : 0;
    // The first event is always taken, so an event over the limit travels alone.
    if (index > 0 && accumulated + size >= maxSize) return false;
    accumulated += size;
    lastRowID = data->rowID();
    return true;
  };
  foundation::Error error;
  auto events = database->rawEventsWithMetadataFingerprint(fingerprint, &error, filter);
  if (!events) {
    monitor().logWithLevel(kZIVInconsistentStateRawEvent, error);
    return std::nullopt;
  }
  run.events = std::move(*events);
  return run;
}

// A reserved public name with an internal counterpart is never rejected when the configuration
// blocks internal names but not public ones, and it also skips the engagement check. Otherwise an
// event is rejected, and logged, when its name or its internal name is blocked.
bool ZIVBundler::isRejected(const ZIVEvent& event) {
  auto config = engine_.remoteConfigInstance();
  const auto& name = event.name();
  auto internal = allowedReservedEventNames().internalNameFor(name);
  if (internal && config->blacklistInternal() && !config->blacklistPublic()) return false;
  if (config->isEventBlacklisted(name) || (internal && config->isEventBlacklisted(*internal))) {
    monitor().logWithLevel(kZIVEventRejectedAtBundling, name);
    return true;
  }
  // With redundant engagement removal on, a "_e" event carrying "_fr" equal to 1 is dropped
  // without a log.
  if (config->redundantEngagementRemovalEnabled() && name == "_e") {
    const auto* firstRun = parameter(event, kFirstRun);
    if (firstRun && firstRun->isInt64() && firstRun->int64Value() == 1) return true;
  }
  return false;
}

// Rejected events are left out. If none remain, the whole run is deleted and an empty list comes
// back, while an empty input gives no value.
std::optional<std::vector<std::shared_ptr<ZIVEvent>>> ZIVBundler::processRawEvents(
    const std::vector<ZIVRawEventData>& raw, int64_t fingerprint) {
  auto database = engine_.database();
  std::vector<ZIVRawEventData> kept;
  for (const auto& data : raw) {
    if (!isRejected(*data.rawEvent())) kept.push_back(data);
  }
  std::vector<std::shared_ptr<ZIVEvent>> events;
  if (kept.empty()) {
    if (raw.empty() || !deleteBundledRawEvents(*database, raw.back().rowID(), fingerprint)) return std::nullopt;
    monitor().logWithLevel(kZIVRejectedAllEvents);
    return events;
  }
  foundation::Error error;
  auto counts = database->dailyCounts(&error);
  if (!counts) {
    monitor().logWithLevel(kZIVFailedQueryDailyEvent, error);
    return std::nullopt;
  }
  bool changed = false;
  for (const auto& data : kept) {
    // Events are renamed to their internal names before the daily counts see them.
    auto event = internalEventFromPublicEvent(data);
    // Each check is written before `|| changed` so it runs for every event. The counts they change
    // are read once and written back only when at least one check changed something.
    changed = engine_.checkConversion(event, *counts) || changed;
    changed = engine_.checkRealtime(event, *counts) || changed;
    events.push_back(validatePurchaseEvent(event).rawEvent());
  }
  if (changed && !database->updateDailyCounts(*counts, &error)) {
    monitor().logWithLevel(kZIVFailedUpdateDailyEvent, "", error);
    return std::nullopt;
  }
  return events;
}

// Rebuilds the event under its internal name with the same origin, timestamps and parameters; any
// failure keeps the event as it was.
ZIVRawEventData ZIVBundler::internalEventFromPublicEvent(const ZIVRawEventData& raw) {
  const auto& event = *raw.rawEvent();
  auto internal = allowedReservedEventNames().internalNameFor(event.name());
  if (!internal) return raw;
  auto renamed = ZIVEvent::initWithOrigin(event.origin(), false, *internal, event.timestamp(),
                                          event.previousTimestamp(), event.parameters());
  if (!renamed) return raw;
  auto data = ZIVRawEventData::initWithRawEvent(std::move(renamed), raw.rowID(), raw.metadataFingerprint());
  return data ? *data : raw;
}

// Only "_iap" events change. They get "sandbox" set to 1 when ZIVAEU::isASRS() holds, and
// "validated" set to 1 or 0 by whether the receipt facts call the receipt authentic.
ZIVRawEventData ZIVBundler::validatePurchaseEvent(const ZIVRawEventData& raw) {
  if (raw.rawEvent()->name() != "_iap") return raw;
  std::vector<std::pair<std::string, int64_t>> added;
  if (ZIVAEU::isASRS()) added.emplace_back("sandbox", 1);
  auto receipt = ZIVExtensions::current()->receiptFacts;
  added.emplace_back("validated", receipt && receipt->isReceiptAuthentic() ? 1 : 0);
  auto data =
      ZIVRawEventData::initWithRawEvent(withParameters(raw.rawEvent(), added), raw.rowID(), raw.metadataFingerprint());
  return data ? *data : raw;
}

bool ZIVBundler::evaluationTimeFromRawEvents(const std::vector<ZIVRawEventData>& raw, ZIVPBMeasurementBundle& bundle) {
  auto database = engine_.database();
  // A run holding a "_s" event starts a session.
  const bool sessionStart =
      std::any_of(raw.begin(), raw.end(), [](const auto& data) { return data.rawEvent()->name() == "_s"; });
  foundation::Error error;
  if (sessionStart) {
    // Session-scoped results are cleared and each user property is re-evaluated without a cache or
    // time; then the session counts are cleared.
    if (const auto& audience = engine_.state().audiences) {
      audience->clearEvaluationResultsForSessionScopedFilters();
      for (const auto& property : userProperties(bundle)) {
        if (!audience->evaluateFiltersForNanoUserProperty(*property, nullptr, std::nullopt)) return false;
      }
    }
    if (!database->clearCurrentSessionCounts(&error)) {
      monitor().logWithLevel(kZIVFailedClearEventSession, error);
      return false;
    }
  }
  // Any event may carry "_et" (a sibling library's too): a sum below zero or past the
  // largest integer is no time that can be added. It is left out, logged once, and the run
  // is bundled without it; abandoning the bundle would only meet the same sum at every pass.
  int64_t engagement = 0;
  bool addable = true;
  for (const auto& data : raw) {
    const auto* time = parameter(*data.rawEvent(), kEngagementTime);
    if (!time || !time->isInt64() || parameter(*data.rawEvent(), kFirstRun)) continue;
    // Once a sum overflows, no later value is added. Events with a "_fr" parameter or a
    // non-integer "_et" are skipped.
    addable = addable && !__builtin_add_overflow(engagement, time->int64Value(), &engagement);
  }
  if (!addable || engagement < 0) {
    monitor().logWithLevel(kZIVUserEngagementTimeNegative);
    engagement = 0;
  }
  // The sum goes to lifetime engagement. At a session start, "_se" is deleted and then rewritten
  // with the same sum, so 3000 and 2000 ms give 5000 ms to both. A sum of 0 writes nothing, which
  // leaves "_se" deleted.
  if (!updateUserEngagement(engagement, bundle, false)) return false;
  if (!sessionStart) return true;
  if (!database->deleteUserAttributeWithName(kSessionEngagement, &error)) {
    monitor().logWithLevel(kZIVUnableDeleteSessionEngagement, error);
    return false;
  }
  return updateUserEngagement(engagement, bundle, true);
}

// Adds the milliseconds to the stored property: a stored 10000 plus 5000 gives 15000. Negative
// input is logged and zero is ignored, both answering true. An absent property starts from the
// input, and a stored value that is not an integer is replaced by it.
bool ZIVBundler::updateUserEngagement(int64_t milliseconds, ZIVPBMeasurementBundle& bundle, bool sessionScoped) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("updateUserEngagement");
  if (milliseconds < 0) {
    monitor().logWithLevel(kZIVUserEngagementTimeNegative);
    return true;
  }
  if (milliseconds == 0) return true;
  const std::string name = sessionScoped ? kSessionEngagement : kLifetimeEngagement;
  foundation::Error error;
  auto stored = engine_.database()->userAttributeWithName(name, &error);
  if (!stored && !error.domain.empty()) {
    monitor().logWithLevel(kZIVFailedQueryUserEngagement, name, error);
    return false;
  }
  int64_t total = milliseconds;
  if (stored && stored->value() && stored->value()->isInt64() &&
      __builtin_add_overflow(total, stored->value()->int64Value(), &total)) {
    monitor().logWithLevel(kZIVUserEngagementTimeNegative);
    return true;
  }
  const double setTime = foundation::Clock::secondsSince1970();
  auto attribute = ZIVUserAttribute::initWithOrigin("auto", name, ZIVValue::initWithInt64(total), setTime);
  if (!attribute) return false;
  switch (engine_.writeUserPropertyInDatabaseOnWorkerQueue(attribute)) {
    case ZIVUserPropertyWrite::Stored:
      break;
    case ZIVUserPropertyWrite::Refused:
      // Origin "auto" is full: this engagement has nowhere to go, now or at a later pass.
      return true;
    case ZIVUserPropertyWrite::NotStored:
      return false;
  }

  // The bundle's copy of the property gets the same total and a set time in milliseconds, or is
  // appended when the bundle has none; the whole list is then written back.
  auto properties = userProperties(bundle);
  bool found = false;
  for (auto& property : properties) {
    if (NanoGetString(property.get(), user_attribute_slot::kName) != name) continue;
    NanoSetInt64(property.get(), user_attribute_slot::kIntValue, total);
    NanoSetInt64(property.get(), user_attribute_slot::kSetTimestamp, millisecondsFromSeconds(setTime));
    found = true;
  }
  if (!found) {
    if (auto message = attribute->protoUserAttribute()) properties.push_back(std::move(message));
  }
  setMessages(bundle, bundle_slot::kUserAttributes, std::move(properties));
  return true;
}

// Events are handled in order, and each one's aggregates are written before the next is read. Two
// events of one name in a run therefore chain: the second gets the first's timestamp as its
// previous timestamp. An unknown name starts at counts of 1 with its own timestamp. Each event
// then goes to the audience evaluator with its updated aggregates.
std::optional<std::vector<std::shared_ptr<ZIVEvent>>> ZIVBundler::eventsAfterUpdatingEventAggregates(
    const std::vector<std::shared_ptr<ZIVEvent>>& events, ZIVAudienceTimestampsCache& cache) {
  auto database = engine_.database();
  const auto& audience = engine_.state().audiences;
  std::vector<std::shared_ptr<ZIVEvent>> updated;
  updated.reserve(events.size());
  for (auto event : events) {
    foundation::Error error;
    auto aggregates = database->eventAggregatesWithName(event->name(), &error);
    if (!aggregates && !error.domain.empty()) {
      monitor().logWithLevel(kZIVFailedQueryEventAggregates, event->name(), error);
      return std::nullopt;
    }
    if (aggregates) {
      if (auto copy = event->copyWithPreviousTimestamp(aggregates->lastFireTimestamp())) event = copy;
      aggregates->incrementCurrentBundleCount();
      aggregates->incrementLifetimeCount();
      aggregates->incrementCurrentSessionCount();
      aggregates->setLastFireTimestamp(event->timestamp());
    } else {
      aggregates = ZIVEventAggregates::initWithName(event->name(), 1, 1, 1, event->timestamp());
      if (!aggregates) return std::nullopt;
    }
    if (!database->updateEventAggregates(*aggregates, &error)) {
      monitor().logWithLevel(kZIVFailedUpdateEventAggregates, error);
      return std::nullopt;
    }
    if (audience && !audience->evaluateFiltersForEvent(*event, *aggregates, cache)) return std::nullopt;
    updated.push_back(std::move(event));
  }
  return updated;
}

// The previous bundle's times, where non-zero, are stamped on this one, with the previous start
// falling back to the previous end. The stored index is then incremented, for example from 41 to
// 42, and this bundle takes that index along with its own start and end.
bool ZIVBundler::updateAppMetadataForBundle(ZIVPBMeasurementBundle& bundle, double start, double end) {
  auto database = engine_.database();
  foundation::Error error;
  auto metadata = database->queryAppMetadata(&error);
  if (!metadata) {
    monitor().logWithLevel(kZIVUnableFetchAppMetadata, error);
    return false;
  }
  const double previousStart = metadata->lastBundleStartTimestamp();
  const double previousEnd = metadata->lastBundleEndTimestamp();
  if (previousEnd > 0) NanoSetInt64(&bundle, bundle_slot::kPreviousEndTime, millisecondsFromSeconds(previousEnd));
  if (previousStart > 0) {
    NanoSetInt64(&bundle, bundle_slot::kPreviousStartTime, millisecondsFromSeconds(previousStart));
  } else if (previousEnd > 0) {
    NanoSetInt64(&bundle, bundle_slot::kPreviousStartTime, millisecondsFromSeconds(previousEnd));
  }
  metadata->incrementLastBundleIndex();
  metadata->setLastBundleStartTimestamp(start);
  metadata->setLastBundleEndTimestamp(end);
  NanoSetInt32(&bundle, bundle_slot::kBundleIndex, metadata->lastBundleIndex());
  if (!database->updateAppMetadata(*metadata, &error)) {
    monitor().logWithLevel(kZIVBundlerAppMetadataNotUpdated, error);
    return false;
  }
  return true;
}

// Experiment IDs are narrowed to 32 bits. Monitoring data is attached when the sample period
// allows, and the persisted sampling time moves only when data was attached. The configuration
// version is set only when it is zero or more, and start and end go in as milliseconds.
void ZIVBundler::addBundleMetadataIntoBundle(ZIVPBMeasurementBundle& bundle, double start, double end) {
  auto config = engine_.remoteConfigInstance();
  if (auto ids = config->experimentIDs(); ids && !ids->empty()) {
    std::vector<ArrayItem> items;
    for (int64_t id : *ids) items.emplace_back(static_cast<uint32_t>(id));
    NanoSetArray(&bundle, bundle_slot::kExperimentIDs, std::move(items));
  }
  auto persisted = engine_.persistedConfig();
  auto monitoring = monitor().monitoringDataForDispatchWithSamplePeriod(config->monitoringSamplePeriod(),
                                                                        persisted->lastMonitorDataSampledTimestamp());
  if (monitoring && !monitoring->empty()) {
    NanoSetString(&bundle, bundle_slot::kMonitoring, *monitoring);
    persisted->setLastMonitorDataSampledTimestamp(foundation::Clock::secondsSince1970());
  }
  if (int64_t version = config->version(); version >= 0) NanoSetInt64(&bundle, bundle_slot::kConfigVersion, version);
  addAppIDFallback(bundle);
  NanoSetInt64(&bundle, bundle_slot::kStartTime, millisecondsFromSeconds(start));
  NanoSetInt64(&bundle, bundle_slot::kEndTime, millisecondsFromSeconds(end));
}

// Keeps a non-empty app ID; otherwise it uses the identity's app ID, then the main bundle's
// identifier, and leaves the slot unset when both are empty or absent.
void ZIVBundler::addAppIDFallback(ZIVPBMeasurementBundle& bundle) {
  auto appID = NanoGetString(&bundle, bundle_slot::kAppID);
  if (appID && !appID->empty()) return;
  auto identity = engine_.identity();
  std::optional<std::string> fallback = identity ? identity->appID() : std::nullopt;
  if (!fallback || fallback->empty()) fallback = foundation::Bundle::main().bundleIdentifier();
  if (fallback && !fallback->empty()) NanoSetString(&bundle, bundle_slot::kAppID, *fallback);
}

}  // namespace analytics
