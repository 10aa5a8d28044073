/*
 * Carries an event on the worker queue from arrival to storage. handleInternalEventOnWorkerQueue
 * adds the default parameters, and handleEventOnWorkerQueue runs the admission steps: enabled
 * check, safelist, session handling, subscription dedupe, conditional user properties and rollout
 * bookkeeping. writeEventOnWorkerQueue then checks the remote blocklist and the daily limits in
 * one database transaction, where writeEvent stores aggregates, metadata and the raw event.
 * Effects that belong to a committed write are queued with runAfterCommit instead of running at
 * once. Follower events and the "_ssr" companion re-enter writeEventOnWorkerQueue, so they meet
 * the same limits; outcomes are Dropped for refused or null events, Lost for storage failures and
 * Stored once committed.
 */
#include "analytics/engine/ZIVEventPipeline.h"

#include <algorithm>
#include <cstdlib>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVKeychainWrapper.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"
#include "analytics/engine/ZIVDailyLimits.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVScheduler.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVParameterCleaner.h"
#include "platform/base/SaturatingIncrement.h"
#include "platform/foundation/Bundle.h"
#include "platform/base/Clock.h"

namespace analytics {
namespace {

// Parameter name for the persisted rollouts string, used both in "_ssr" events and when that
// string is attached to "_ae" events.
constexpr const char* kRolloutsParameter = "_ffr";

// An absent or null parameter gives an empty context, so the log call still gets its slot.
ZIVLogContext parameterContext(const ZIVEvent& event, const std::string& name) {
  auto found = event.parameters()->find(name);
  if (found == event.parameters()->end() || !found->second) return {};
  return found->second->description();
}

std::vector<ZIVLogContext> nameAndParameters(const ZIVEvent& event) {
  return {displayEventName(event.name()), describeParameters(*event.parameters())};
}

// The event with one more parameter (or a replaced one); the event itself when no copy
// could be made.
std::shared_ptr<ZIVEvent> withParameter(const std::shared_ptr<ZIVEvent>& event, const std::string& name,
                                        ZIVValuePtr value) {
  // The parameter map is copied so the original event is untouched, and the assignment overwrites
  // an existing entry of the same name.
  auto parameters = std::make_shared<ZIVParameters>(*event->parameters());
  (*parameters)[name] = std::move(value);
  auto copy = event->copyWithParameters(ZIVParametersPtr(std::move(parameters)));
  return copy ? copy : event;
}

// The keychain's count of first opens before this one: below 1 or not a number counts as
// 0; the largest count stays as it is. A count the keychain did not answer for (another
// program holds it, it cannot be read) is left as it is: raised from 0 it would be lost.
void raiseFirstOpenCount(const std::string& appID) {
  security::OSStatus read = security::errSecSuccess;
  auto stored = ZIVKeychainWrapper::keychainValueWithIdentifier(kFirstOpenCountIdentifier, appID, &read);
  // Only a successful read or a clean not-found goes on; any other status returns without writing
  // anything.
  if (read != security::errSecSuccess && read != security::errSecItemNotFound) return;
  // strtoll gives 0 for text that is not a number, and negatives are clamped below: "abc" or "-3"
  // is written back as 1, and "4" is written back as 5.
  int64_t count = stored ? std::strtoll(stored->c_str(), nullptr, 10) : 0;
  if (count < 1) count = 0;
  count = foundation::saturatingIncrement(count);
  (void)ZIVKeychainWrapper::upsertKeychainValue(foundation::PlistValue(std::to_string(count)),
                                                kFirstOpenCountIdentifier, appID);
}

// The table-full case is recognised by domain, code 2 and the exact description text; a different
// wording with the same code is not treated as full.
bool isTableFull(const foundation::Error& error) {
  return error.domain == kZIVErrorDomain && error.code == 2 &&
         error.localizedDescription == "Failed to insert data type. Table is full";
}

}  // namespace

// --- Entries ---------------------------------------------------------------------------------

ZIVEventOutcome ZIVEventPipeline::handleInternalEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("handleInternalEventOnWorkerQueue:");
  if (!event) return ZIVEventOutcome::Dropped;
  // Error events skip the default parameters, so their parameters stay as created.
  if (!isErrorEvent(*event)) {
    auto defaults = engine_.defaultEventParameters();
    if (!defaults.empty()) event->applyParameters(defaults);
  }
  const auto outcome = handleEventOnWorkerQueue(event);
  // Listeners are told whatever the outcome, Dropped and Lost included, and they get this pointer,
  // which has the defaults but not the copies made later (for example the one with
  // "ga_safelisted").
  if (ZIVAnalytics::hasLogEventListeners()) ZIVAnalytics::notifyEventListeners(event);
  return outcome;
}

ZIVEventOutcome ZIVEventPipeline::handleEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("handleEventOnWorkerQueue:");
  if (!event) return ZIVEventOutcome::Dropped;
  if (!engine_.isEnabled()) {
    monitor().logWithLevel(kZIVAnalyticsDisabledEventNotLogged);
    return ZIVEventOutcome::Dropped;
  }
  // Gives back a copy marked with "ga_safelisted", or null when a non-empty safelist lacks this
  // name.
  event = eventAfterSafelistingEvent(std::move(event));
  if (!event) return ZIVEventOutcome::Dropped;
  // The kept answers this event asks for (conditional properties, user properties, the
  // upload schedule) cost one look at the data version outside its transactions.
  ZIVDatabase::KeptFactsPass pass(engine_.database());
  // Session handling runs before the dedupe, so a subscription event that is then dropped as a
  // duplicate can still extend or restart the session.
  processSessionFromEvent(*event);
  if (!dedupeSubscriptionEvent(*event)) return ZIVEventOutcome::Dropped;
  // With no conditional property stored (none pending, none active) the step has nothing
  // to trigger, time out or expire.
  std::optional<ZIVConditionalUserPropertyControlling::Events> followers{std::in_place};
  if (mayHaveConditionalUserProperties()) {
    if (auto controller = ZIVExtensions::current()->conditionalProperties) {
      followers = controller->processEventOnWorkerQueue(event);
    }
  }
  if (!followers) {
    monitor().logWithLevel(kZIVUnableProcessConditionalUser, displayEventName(event->name()), event->origin());
  }
  // This check also stores the event's rollouts value, so it must run before the "_ae" step reads
  // the stored value.
  if (shouldDropDuplicatedSessionStartWithRolloutEvent(*event)) return ZIVEventOutcome::Dropped;
  event = appExceptionEventWithRavozaraFeatureRollouts(std::move(event));

  // The primary event is written first, then the "_s" companion, then the followers. Each write is
  // its own transaction, so a later failure does not undo an earlier one, and only the primary's
  // outcome is returned.
  const auto outcome = writeEventOnWorkerQueue(event);
  writeSessionStartEventOnWorkerQueue(*event);
  if (followers) {
    for (const auto& follower : *followers) (void)writeEventOnWorkerQueue(follower);
  }
  engine_.uploader().updateSchedule();
  return outcome;
}

ZIVEventOutcome ZIVEventPipeline::writeEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("writeEventOnWorkerQueue:");
  if (!event) return ZIVEventOutcome::Dropped;
  // The lambda builds the context only when detailed logging asks for it.
  zivLogDetailed(kZIVLoggingEvent,
                 [&] { return std::vector<ZIVLogContext>{event->origin(), displayEventName(event->name()), describeParameters(*event->parameters())}; });
  auto config = ZIVMeasurement::remoteConfig();
  const std::string& name = event->name();
  // A blocked name is always dropped. An error event about the block is logged only when both
  // blacklist flags are off and the event is not itself an error event, so error events never set
  // off more error events here.
  if (config->isEventBlacklisted(name)) {
    monitor().logWithLevel(kZIVBlockedEventRejected, displayEventName(name));
    if (!config->blacklistInternal() && !config->blacklistPublic() && !isErrorEvent(*event)) {
      logErrorEventWithValue(kZIVEventIsBlacklisted, foundation::PlistValue(name), 40, zivNil());
    }
    return ZIVEventOutcome::Dropped;
  }
  // The identifiers are refreshed where the write reads them (ZIVIdentity::currentAnswers).
  if (isPurchaseEventName(name)) event->setConversion(true);

  auto database = engine_.database();
  // With no database the event cannot be stored, so the outcome is Lost, not Dropped.
  if (!database) {
    monitor().logWithLevel(kZIVDataLossCannotRecordRaw, foundation::Error{kZIVErrorDomain, 2, "Database not open", {}});
    return ZIVEventOutcome::Lost;
  }
  bool written = false;
  // Every failure returns false from the body. A refused event still returns true, so the updated
  // daily counts are kept for it too.
  const bool committed = database->performTransaction([&] {
    if (!updateLifetimeValueWithEvent(*event)) return false;
    const bool isPublic = isPublicName(name);
    foundation::Error error;
    auto counts = database->dailyCounts(&error);
    if (!counts) {
      monitor().logWithLevel(kZIVDataLossUnableQuery, error);
      return false;
    }
    ZIVDailyLimits limits(*config, engine_.currentDay());
    // The limits judge the event against the counts just read; the counts are then written back
    // before the event itself is written.
    const bool process = limits.shouldProcessEvent(*event, *counts, isPublic, &database->store());
    const bool realtime = limits.isRealtimeEvent(*event, *counts);
    if (!database->updateDailyCounts(*counts, &error)) {
      monitor().logWithLevel(kZIVDataLossUnableUpdate, displayEventName(name), error);
      return false;
    }
    // A refused event keeps its counts and is not stored.
    if (!process) return true;
    written = writeEvent(event, isPublic, realtime);
    return written;
  });
  // Committed without a write means the limits refused the event. Every uncommitted path is Lost,
  // and only a write whose commit failed is logged here, since the other failures were logged
  // inside the body.
  if (committed) {
    // What waits for the commit ran with it (after the caller's, inside a caller's
    // transaction).
    return written ? ZIVEventOutcome::Stored : ZIVEventOutcome::Dropped;
  }
  if (written) {
    // The event was written but its commit failed: it is lost like any other.
    monitor().logWithLevel(kZIVDataLossCannotRecordRaw, foundation::Error{kZIVErrorDomain, 3, "Transaction failed", {}});
  }
  return ZIVEventOutcome::Lost;
}

// --- Steps of handleEventOnWorkerQueue ------------------------------------------------------

bool ZIVEventPipeline::mayHaveConditionalUserProperties() {
  auto database = engine_.database();
  // A missing database or a failed query (nullopt) counts as "maybe", so the conditional step
  // still runs; only a confirmed absence skips it.
  if (!database) return true;  // the step says what is missing
  foundation::Error error;
  return database->hasConditionalUserProperties(&error).value_or(true);
}

std::shared_ptr<ZIVEvent> ZIVEventPipeline::eventAfterSafelistingEvent(std::shared_ptr<ZIVEvent> event) {
  const auto& safelist = engine_.safelistedEvents();
  // A missing or empty safelist lets every event through, unmarked.
  if (!safelist || safelist->empty()) return event;
  if (std::find(safelist->begin(), safelist->end(), event->name()) != safelist->end()) {
    return withParameter(event, "ga_safelisted", ZIVValue::initWithInt64(1));
  }
  monitor().logWithLevel(kZIVEventDroppedReasonNotWhitelisted, displayEventName(event->name()), event->origin());
  return nullptr;
}

void ZIVEventPipeline::processSessionFromEvent(const ZIVEvent& event) {
  // Sessions are handled here only while the app is not active.
  if (ZIVExtensions::current()->callIsAppActive()) return;
  auto& work = engine_;
  auto extend = event.parameters()->find("extend_session");
  if (extend != event.parameters()->end()) {
    const auto& value = extend->second;
    // Only an int64 equal to 1 acts; any other value, such as the string "1" or the number 2, only
    // logs the reserved-parameter message.
    if (value && value->isInt64() && value->int64Value() == 1) {
      // An expired session is restarted at the event's own timestamp instead of being extended.
      if (work.isSessionExpired()) {
        work.reportSessionStartOnWorkerQueue(event.timestamp(), true);
      } else {
        work.extendSession();
      }
    } else {
      monitor().logWithLevel(kZIVExtendSessionReservedParameter);
    }
  }
  // Checked again after the extend step, so a session that was just restarted or extended keeps
  // its properties. Otherwise the three session properties are removed in one transaction, which
  // stops at the first failed delete.
  if (!work.isSessionExpired()) return;
  auto database = engine_.database();
  if (!database) return;
  (void)database->performTransaction([&] {
    struct Property {
      const char* name;
      ZIVLogCode code;;
    };
    static constexpr Property kSessionProperties[] = {
        {"_sid", kZIVFailedRemoveSessionID},
        {"_sno", kZIVFailedRemoveSessionNumber},
        {"_se", kZIVFailedRemoveSessionUser},
    };
    for (const auto& property : kSessionProperties) {
      foundation::Error error;
      if (!database->deleteUserAttributeWithName(property.name, &error)) {
        monitor().logWithLevel(property.code, error);
        return false;
      }
    }
    return true;
  });
}

bool ZIVEventPipeline::dedupeSubscriptionEvent(const ZIVEvent& event) {
  // The event is kept unless it is a subscription event with an int64 "_did" other than -1 and the
  // database is open.
  if (!isDeduplicatedSubscriptionEvent(&event)) return true;
  auto found = event.parameters()->find("_did");
  if (found == event.parameters()->end() || !found->second || !found->second->isInt64()) return true;
  // The purchases side marks a missing ID with -1: no key to compare.
  if (found->second->int64Value() == -1) return true;
  auto database = engine_.database();
  if (!database) return true;
  const std::string subscriptionID = std::to_string(found->second->int64Value());
  bool keep = true;
  (void)database->performTransaction([&] {
    foundation::Error error;
    auto isNew = database->insertIfNotDuplicateSubscriptionID(subscriptionID, &error);
    // A failed insert keeps the event, so a storage error never drops a purchase.
    if (!isNew) {
      monitor().logWithLevel(kZIVFailedSaveSubscriptionID, parameterContext(event, "product_id"), error);
      return true;
    }
    // An ID already seen drops the event, but the transaction still commits.
    if (!*isNew) {
      monitor().logWithLevel(kZIVEventDroppedReasonSubscription, parameterContext(event, "product_id"));
      keep = false;
      return true;
    }
    // The trim of old subscription IDs runs only after a new ID was stored.
    auto deleted = database->deleteSubscriptionsOverLimit(&error);
    if (!deleted) {
      // The event's own ID is stored; dropping the purchase for old records would lose it.
      monitor().logWithLevel(kZIVFailedDeleteOlderSubscription, error);
    } else if (*deleted > 0) {
      monitor().logWithLevel(kZIVDeletedOlderSubscriptionRecords, *deleted);
    }
    return true;
  });
  return keep;
}

bool ZIVEventPipeline::shouldDropDuplicatedSessionStartWithRolloutEvent(const ZIVEvent& event) {
  if (event.name() != "_ssr") return false;
  auto persisted = engine_.persistedConfig();
  const auto stored = persisted->ravozaraFeatureRollouts();
  auto found = event.parameters()->find(kRolloutsParameter);
  const bool present = found != event.parameters()->end() && found->second;
  const std::string* text = present ? found->second->stringValue() : nullptr;
  // With a stored value, only an equal string is a duplicate. With none stored, a missing
  // parameter or an empty string is a duplicate. For example, stored "a" with event "a" drops the
  // event, and stored "a" with event "" keeps it and clears the stored value.
  const bool duplicate = stored ? (text && *text == *stored) : (!present || (text && text->empty()));
  if (duplicate) {
    monitor().logWithLevel(kZIVFeatureRolloutsValueDuplicate);
    return true;
  }
  // A value that is not a string is logged but the event is kept, and the stored value is cleared
  // below.
  if (present && !text) {
    monitor().logWithLevel(kZIVUnableProcessRavozaraFeature);
  }
  persisted->setRavozaraFeatureRollouts(text && !text->empty() ? std::optional<std::string>(*text) : std::nullopt);
  return false;
}

std::shared_ptr<ZIVEvent> ZIVEventPipeline::appExceptionEventWithRavozaraFeatureRollouts(
    std::shared_ptr<ZIVEvent> event) {
  // Only "_ae" events with a stored rollouts value get the parameter; all others pass unchanged.
  if (event->name() != "_ae") return event;
  auto stored = engine_.persistedConfig()->ravozaraFeatureRollouts();
  if (!stored) return event;
  return withParameter(event, kRolloutsParameter, ZIVValue::initWithString(*stored));
}

void ZIVEventPipeline::writeSessionStartEventOnWorkerQueue(const ZIVEvent& event) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("writeSessionStartEventOnWorkerQueue:");
  // The companion "_ssr" carries the current clock time, not the "_s" event's timestamp. It goes
  // straight to writeEventOnWorkerQueue, so shouldDropDuplicatedSessionStartWithRolloutEvent never
  // sees it.
  if (event.name() != "_s") return;
  auto stored = engine_.persistedConfig()->ravozaraFeatureRollouts();
  if (!stored) return;
  const double now = foundation::Clock::current()->now().timeIntervalSince1970();
  auto companion = ZIVEvent::initWithOrigin("auto", false, "_ssr", now, 0,
                                            ZIVObjectParameters{{kRolloutsParameter, foundation::PlistValue(*stored)}});
  if (companion) writeEventOnWorkerQueue(companion);
}

// --- The write transaction -------------------------------------------------------------------

bool ZIVEventPipeline::updateLifetimeValueWithEvent(const ZIVEvent& event) {
  auto& work = engine_;
  // Events that are not lifetime-value purchases pass; a failed record returns false, which ends
  // the write transaction.
  if (!work.isLifetimeValuePurchase(event)) return true;
  if (work.recordLifetimeValue(event)) return true;
  monitor().logWithLevel(kZIVCannotRecordLifetimeValue, displayEventName(event.name()),
                         parameterContext(event, "currency"), parameterContext(event, "value"));
  return false;
}

bool ZIVEventPipeline::insertMetadata(ZIVDatabase& database, const ZIVRawEventMetadataCache::Metadata& metadata) {
  foundation::Error error;
  auto insert = [&] {
    return database.insertIfNotExistsRawEventMetadata(metadata.encoded, metadata.fingerprint, &error);
  };
  // On a table-full error the unused metadata rows are deleted and the insert is tried once more.
  // The error logged is always an insert's error, never the cleanup's.
  if (insert()) return true;
  // The absolute limit deletes raw events, not their metadata: a full table is mostly rows
  // no raw event uses any more.
  if (isTableFull(error)) {
    foundation::Error cleanup;
    if (database.deleteUnusedRawEventsMetadata(&cleanup)) {
      error = {};
      if (insert()) return true;
    }
  }
  monitor().logWithLevel(kZIVDataLossCannotRecordEvent, error);
  return false;
}

bool ZIVEventPipeline::writeEvent(const std::shared_ptr<ZIVEvent>& event, bool isPublicEvent, bool isRealtime) {
  auto database = engine_.database();
  // Effects passed here run only after the surrounding transaction commits.
  auto afterCommit = [&database](std::function<void()> effect) { database->store().runAfterCommit(std::move(effect)); };
  auto config = ZIVMeasurement::remoteConfig();
  const std::string& name = event->name();
  foundation::Error error;

  auto aggregates = database->eventAggregatesWithName(name, &error);
  // Separates a failed query (error domain set) from a name that has no aggregates yet (nullopt
  // with an empty domain).
  if (!aggregates && !error.domain.empty()) {
    monitor().logWithLevel(kZIVEventAggregatesQueryFailed, displayEventName(name), error);
    return false;
  }
  if (!aggregates) {
    // Only a new public name counts against maxEventNameCardinality; at or above the limit the
    // event is refused and an error event is logged.
    if (isPublicEvent) {
      auto names = database->publicEventCount(&error);
      if (!names) {
        monitor().logWithLevel(kZIVCannotQueryEventCount, error);
        return false;
      }
      if (*names >= config->maxEventNameCardinality()) {
        monitor().logWithLevel(kZIVCannotSetEventReached, displayEventName(name));
        logErrorEvent(kZIVEventLimitReached);
        return false;
      }
    }
    // A new name starts with zeroed aggregates, written before the raw event.
    auto fresh = ZIVEventAggregates::initWithName(name, 0, 0, 0, 0);
    if (!fresh) setErrorOut(&error, 1, "Received invalid event name for event aggregates");
    if (!fresh || !database->updateEventAggregates(*fresh, &error)) {
      monitor().logWithLevel(kZIVDataLossCannotRecord, error);
      return false;
    }
  }

  auto identity = engine_.identity();
  const auto answers = identity ? identity->currentAnswers() : ZIVIdentity::Answers{};
  if (answers.shouldSetLastAdvertisingIDResetUserProperty) {
    switch (engine_.setLastAdvertisingIDResetUserPropertyOnWorkerQueue()) {
      case ZIVUserPropertyWrite::Stored:
        // The flag is cleared only once the commit happens, so a rolled-back write sets the
        // property again on a later event.
        afterCommit([identity] { identity->setShouldSetLastAdvertisingIDResetUserProperty(false); });
        break;
      case ZIVUserPropertyWrite::Refused:
        // Not left to the commit: this event may yet fail, and the refusal's error event
        // (and its own, and so on) would meet the full origin again.
        identity->setShouldSetLastAdvertisingIDResetUserProperty(false);
        break;
      // The flag stays set, so a later event tries again.
      case ZIVUserPropertyWrite::NotStored:
        break;
    }
  }

  auto attributes = database->userAttributesIncludingInternal(true, &error);
  if (!attributes) {
    monitor().logWithLevel(kZIVDataLossCannotQuery, error);
    return false;
  }
  const ZIVRawEventMetadataCache::Metadata* metadata = nullptr;
  if (identity) {
    // Metadata comes from the cache, keyed on the identity facts and the user attributes. Without
    // an identity it stays null, and the event is refused below.
    metadata = metadataCache_.metadataFor(ZIVRawEventMetadataFacts::read(*identity, answers, *config), *attributes);
  }
  if (!metadata) {
    monitor().logWithLevel(kZIVDataLossCannotRecordEvent,
                           foundation::Error{kZIVErrorDomain, 3, "Event metadata could not be made", {}});
    return false;
  }

  auto persisted = engine_.persistedConfig();
  // When the metadata has an advertising ID and a first open was unmatched, "_fx" is logged after
  // the commit. When it has none and the event is "_f", the unmatched flag is set after the
  // commit.
  if (NanoHasField(metadata->message.get(), bundle_slot::kAdvertisingID)) {
    if (persisted->unmatchedFirstOpenWithoutIDFA()) {
      const double timestamp = event->timestamp();
      afterCommit([this, timestamp] { logFirstOpenConsentedEvent(timestamp); });
    }
  } else if (name == "_f") {
    afterCommit([persisted] { persisted->setUnmatchedFirstOpenWithoutIDFA(true); });
  }

  // Metadata is inserted first because the raw event stores its fingerprint. The trim over the
  // absolute limit runs before the new raw row is added.
  if (!insertMetadata(*database, *metadata)) return false;
  auto deleted = database->deleteRawEventsOverAbsoluteLimit(&error);
  if (!deleted) {
    monitor().logWithLevel(kZIVDataLossUnableCheck, error);
    return false;
  }
  if (*deleted > 0)
    monitor().logWithLevel(kZIVDataLossTooManyEvents, *deleted);
  if (!database->insertRawEvent(event, metadata->fingerprint, isRealtime, &error)) {
    monitor().logWithLevel(kZIVDataLossCannotRecordRaw, error);
    return false;
  }

  // The keychain first-open count is raised only for a committed "_f" event, and only when the
  // bundle has an identifier.
  if (name == "_f") {
    if (auto appID = foundation::Bundle::main().bundleIdentifier()) {
      afterCommit([appID = *appID] { raiseFirstOpenCount(appID); });
    }
  }
  // Logged only after the commit, so a rolled-back event is never reported as logged.
  afterCommit([event] {
    zivLogDetailed(kZIVEventLogged, [&] { return nameAndParameters(*event); });
  });
  return true;
}

std::unique_ptr<ZIVPBMeasurementBundle> ZIVEventPipeline::createRawEventMetadataWithUserAttributes(
    const ZIVUserAttributes& userAttributes) {
  auto identity = engine_.identity();
  // Without an identity no metadata can be built, and the caller gets null.
  if (!identity) return nullptr;
  return createRawEventMetadata(
      ZIVRawEventMetadataFacts::read(*identity, identity->currentAnswers(), *ZIVMeasurement::remoteConfig()),
      userAttributes);
}

void ZIVEventPipeline::logFirstOpenConsentedEvent(double timestamp) {
  // The flag is cleared at once. The "_fx" event is written later on the engine, as realtime, with
  // the first open's original timestamp.
  engine_.persistedConfig()->setUnmatchedFirstOpenWithoutIDFA(false);
  engine_.scheduleWeakly("ZIVMeasurement:833", [timestamp](ZIVMeasurement& engine) {
    auto event = ZIVEvent::initWithOrigin("auto", false, "_fx", timestamp, 0, ZIVObjectParameters{});
    if (!event) return;
    event->setRealtime(true);
    engine.writeEventOnWorkerQueue(event);
  });
}

}  // namespace analytics
