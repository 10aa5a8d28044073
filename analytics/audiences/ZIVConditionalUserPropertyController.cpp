/*
 * Manages conditional user properties: records that set a user attribute either at once or when a
 * trigger event is seen, and that are removed when they time out, expire or are cleared, each step
 * possibly writing an event taken from the record. Public calls validate their input on the
 * calling thread and schedule work on the engine's worker queue through `schedule`, which holds
 * the controller only weakly; the query call waits on a semaphore for its answer. The worker-queue
 * methods do their database steps inside a transaction and write the events they prepared only
 * after it commits, so a rollback writes none. processEventOnWorkerQueue handles timeouts,
 * expiries and triggers for an event, in that order, within a single transaction.
 */
#include "analytics/audiences/ZIVConditionalUserPropertyController.h"

#include <mutex>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/base/Clock.h"

namespace analytics {

namespace {

// A write or delete failed only when it answered false together with an error.
bool failed(bool ok, const foundation::Error& error) { return !ok && !error.domain.empty(); }

ZIVLogContext displayName(const std::string& name) { return displayUserPropertyName(name); }

// The event to write for a record's stored event `stored`: not public, `origin`, the
// stored name and parameters, `timestamp`, previous timestamp 0.
std::shared_ptr<ZIVEvent> eventToLog(const std::string& origin, const std::shared_ptr<ZIVEvent>& stored,
                                     double timestamp) {
  // A missing stored event yields null, and every caller then writes nothing.
  if (!stored) return nullptr;
  return ZIVEvent::initWithOrigin(origin, false, stored->name(), timestamp, 0, stored->parameters());
}

// Writes the user attribute of an active record as set at `timestamp`. False with the
// error (when the database gave one) when it was not written.
bool writeAttribute(ZIVDatabase& database, const ZIVConditionalUserProperty& record, double timestamp,
                    foundation::Error* error) {
  // A null attribute from the factory counts as not written and leaves `error` untouched.
  auto attribute = ZIVUserAttribute::initWithOrigin(record.origin(), record.name(), record.value(), timestamp);
  if (!attribute) return false;
  // `error` is dereferenced, so it must be non-null; every caller in this file passes a local
  // Error.
  return !failed(database.updateUserAttribute(attribute, error), *error);
}

// The engine access given to the shared controller. Its lambdas keep the measurement instance
// alive through the captured shared_ptr. Without an instance it returns nothing.
std::optional<ZIVConditionalUserPropertyEngine> measurementEngine() {
  auto engine = ZIVMeasurement::sharedInstance();
  if (!engine) return std::nullopt;
  return ZIVConditionalUserPropertyEngine{
      engine->database(), engine->scheduler(), [engine] { return engine->isEnabled(); },
      [engine](std::shared_ptr<ZIVEvent> event) { engine->writeEventOnWorkerQueue(std::move(event)); }};
}

}  // namespace

std::shared_ptr<ZIVConditionalUserPropertyController> ZIVConditionalUserPropertyController::sharedInstance() {
  // A function-local static is created once, thread-safely, on first use and then shared by every
  // later caller.
  static const auto controller = initWithEngineAccess(measurementEngine);
  return controller;
}

std::shared_ptr<ZIVConditionalUserPropertyController> ZIVConditionalUserPropertyController::initWithEngineAccess(
    EngineAccess engine) {
  return std::shared_ptr<ZIVConditionalUserPropertyController>(
      new ZIVConditionalUserPropertyController(std::move(engine)));
}

void ZIVConditionalUserPropertyController::schedule(const char* blockID,
                                                    std::function<void(ZIVConditionalUserPropertyController&)> work) {
  auto engine = this->engine();
  // Without an engine or a scheduler the work is dropped without any log line.
  if (!engine || !engine->scheduler) return;
  // The weak reference lets the controller be destroyed before the block runs; the block then does
  // nothing.
  std::weak_ptr<ZIVConditionalUserPropertyController> weak = weak_from_this();
  engine->scheduler->scheduleOnWorkerQueueBlockID(blockID, [weak, work = std::move(work)] {
    if (auto controller = weak.lock()) work(*controller);
  });
}

// --- Any thread.

bool ZIVConditionalUserPropertyController::isValidConditionalUserProperty(const Record& record) {
  if (!ZIVDataTypeValidator::isValidConditionalUserPropertyOrigin(record.origin())) return false;
  if (!ZIVDataTypeValidator::isValidConditionalUserPropertyName(record.name())) return false;
  // A missing value is allowed; the scheduled work treats it as a removal.
  if (record.value() && !ZIVDataTypeValidator::isValidConditionalUserPropertyValue(ZIVObject(record.value()))) {
    return false;
  }
  // Written so that NaN fails too.
  auto inRange = [](double seconds) { return seconds >= kMinimumSeconds && seconds <= kMaximumSeconds; };
  // The trigger timeout and the time to live are each checked against the same closed range, and a
  // failure is logged with the rejected value.
  if (!inRange(record.triggerTimeout())) {
    audienceLog(kZIVInvalidConditionalUserProperty, {record.triggerTimeout()});
    return false;
  }
  if (!inRange(record.timeToLive())) {
    audienceLog(kZIVInvalidConditionalUserPropertyTime, {record.timeToLive()});
    return false;
  }
  return true;
}

void ZIVConditionalUserPropertyController::setConditionalUserProperty(const Record* record, const std::string& name) {
  if (!record) {
    audienceLog(kZIVCannotSetNilConditional);
    return;
  }
  // The caller's record is copied so that the scheduled block owns its data; the `name` argument
  // replaces the record's own name before validation.
  Record copy = *record;
  copy.setName(name);
  if (!isValidConditionalUserProperty(copy)) return;
  // The creation time is stamped before scheduling, so it reflects when the call was made rather
  // than when the worker ran.
  copy.setCreationTimestamp(foundation::Clock::secondsSince1970());
  schedule("ZIVConditionalUserPropertyController:88", [copy](ZIVConditionalUserPropertyController& controller) {
    // A record without a value removes the property of that name instead of setting it.
    if (!copy.value()) {
      controller.removeConditionalUserPropertyOnWorkerQueue(&copy);
    } else {
      controller.setConditionalUserPropertyOnWorkerQueue(&copy);
    }
  });
}

void ZIVConditionalUserPropertyController::clearConditionalUserPropertyWithClearEvent(
    std::shared_ptr<ZIVEvent> clearEvent, const std::string& name) {
  if (!ZIVDataTypeValidator::isValidConditionalUserPropertyName(name)) return;
  // A removal needs only the name. The clear event travels as the expired event, which the removal
  // writes after deleting the record.
  Record removal;
  removal.setName(name);
  removal.setExpiredEvent(std::move(clearEvent));
  schedule("ZIVConditionalUserPropertyController:113", [removal](ZIVConditionalUserPropertyController& controller) {
    controller.removeConditionalUserPropertyOnWorkerQueue(&removal);
  });
}

std::optional<ZIVConditionalUserPropertyController::Records>
ZIVConditionalUserPropertyController::conditionalUserPropertiesWithNamePrefix(const std::optional<std::string>& prefix,
                                                                              const std::optional<std::string>& origin) {
  // Shared with the block: it may still run after the caller stopped waiting.
  struct Answer {
    std::mutex mutex;
    std::optional<Records> records;
    foundation::Error error;
    dispatch::Semaphore done;
  };
  // Shared ownership keeps this state alive for a block that finishes after the caller's wait
  // timed out.
  auto answer = std::make_shared<Answer>();
  auto engine = this->engine();
  // Without an engine or a scheduler this returns nothing, the same as a timeout.
  if (!engine || !engine->scheduler) return std::nullopt;
  // An absent prefix or origin becomes an empty string for the database query.
  const std::string namePrefix = prefix.value_or("");
  const std::string originFilter = origin.value_or("");
  engine->scheduler->scheduleOnWorkerQueueBlockID(
      "ZIVConditionalUserPropertyController:161", [answer, engine = *engine, namePrefix, originFilter] {
        if (!engine.isEnabled()) {
          audienceLog(kZIVCannotQueryConditionalUser);
        } else if (engine.database) {
          foundation::Error error;
          auto records = engine.database->conditionalUserPropertiesWithPrefix(namePrefix, originFilter, &error);
          std::lock_guard lock(answer->mutex);
          answer->records = std::move(records);
          answer->error = error;
        }
        // Signalled on every path, including a disabled engine or a missing database, so the
        // caller is woken without waiting out the timeout; records then stay empty.
        answer->done.signal();
      });
  // On timeout the caller returns nothing, while the block may still write into `answer` later.
  if (!answer->done.wait(kQueryTimeoutSeconds)) return std::nullopt;
  std::lock_guard lock(answer->mutex);
  // Records that were produced are returned even when an error is also set; only the case of no
  // records plus an error is logged and answered with nothing.
  if (!answer->records && !answer->error.domain.empty()) {
    audienceLog(kZIVCannotQueryConditionalUserProperties, {namePrefix, originFilter, answer->error});
    return std::nullopt;
  }
  return answer->records;
}

// --- Worker queue.

void ZIVConditionalUserPropertyController::setConditionalUserPropertyOnWorkerQueue(const Record* request) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("setConditionalUserPropertyOnWorkerQueue");
  auto engine = this->engine();
  if (!engine || !engine->database) return;
  if (!engine->isEnabled()) {
    audienceLog(kZIVCannotSetConditionalUser);
    return;
  }
  if (!request) {
    audienceLog(kZIVCannotSetNilConditionalUser);
    return;
  }
  ZIVDatabase& database = *engine->database;
  Record r = *request;
  std::shared_ptr<ZIVEvent> prepared;
  // Returning false from this block rolls the transaction back. `prepared` is set only when a
  // record becomes active in this call, and it is cleared again if the final save fails.
  const bool committed = database.performTransaction([&] {
    foundation::Error error;
    auto stored = database.conditionalUserPropertyWithName(r.name(), &error);
    // A missing record without an error simply means no record exists; only a failed query stops
    // here.
    if (!stored && !error.domain.empty()) {
      audienceLog(kZIVCannotQueryConditionalUserProperty, {displayName(r.name()), r.origin(), error});
      return false;
    }
    if (stored && stored->origin() != r.origin()) {
      audienceLog(kZIVUpdatingConditionalUserProperty, {displayName(r.name()), r.origin(), stored->origin()});
    }
    bool activatedNow = false;
    // A stored record that is already active keeps its origin, creation time, trigger settings and
    // triggered event, and the other fields come from the request. Otherwise a request without a
    // trigger event name becomes active at once, triggered at its creation time.
    if (stored && stored->isActive()) {
      r.setOrigin(stored->origin());
      r.setCreationTimestamp(stored->creationTimestamp());
      r.setTriggerEventName(stored->triggerEventName());
      r.setTriggeredEvent(stored->triggeredEvent());
      r.setTriggerTimeout(stored->triggerTimeout());
    } else if (!r.triggerEventName() || r.triggerEventName()->empty()) {
      r.setActive(true);
      r.setTriggeredTimestamp(r.creationTimestamp());
      activatedNow = true;
    }
    // A failed attribute write is only logged; the record is still saved below.
    if (r.isActive()) {
      foundation::Error attributeError;
      if (writeAttribute(database, r, r.triggeredTimestamp(), &attributeError)) {
        audienceLog(kZIVConditionalUserPropertySet, {displayName(r.name()), r.origin()});
      } else {
        audienceLog(kZIVCannotUpdateUserPropertyConditional, {displayName(r.name()), r.origin(), attributeError});
      }
      // The triggered event is written only when activation happened in this call, not when an
      // already active record is updated.
      if (activatedNow) prepared = eventToLog(r.origin(), r.triggeredEvent(), r.triggeredTimestamp());
    }
    // The saved record of a property that was already active keeps the stored triggered time.
    if (stored && stored->isActive()) {
      r.setActive(true);
      r.setTriggeredTimestamp(stored->triggeredTimestamp());
    }
    // Clears any earlier error so that `failed` sees only this save's outcome.
    error = {};
    if (failed(database.updateConditionalUserProperty(&r, &error), error)) {
      audienceLog(kZIVCannotInsertUserProperty, {displayName(r.name()), r.origin(), error});
      // Rolled back: a user property without its record could never expire or be cleared.
      prepared = nullptr;
      return false;
    }
    audienceLog(kZIVConditionalUserPropertyAdded, {displayName(r.name()), r.origin()});
    return true;
  });
  // The event is written only after commit, so a rolled-back change writes nothing.
  if (committed && prepared) engine->writeEventOnWorkerQueue(prepared);
}

void ZIVConditionalUserPropertyController::removeConditionalUserPropertyOnWorkerQueue(const Record* request) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("removeConditionalUserPropertyOnWorkerQueue:");
  auto engine = this->engine();
  if (!engine || !engine->database) return;
  if (!engine->isEnabled()) {
    audienceLog(kZIVCannotRemoveConditionalUserProperty);
    return;
  }
  if (!request) {
    audienceLog(kZIVCannotRemoveNilConditional);
    return;
  }
  ZIVDatabase& database = *engine->database;
  std::shared_ptr<ZIVEvent> prepared;
  const bool committed = database.performTransaction([&] {
    foundation::Error error;
    auto stored = database.conditionalUserPropertyWithName(request->name(), &error);
    if (!stored && !error.domain.empty()) {
      audienceLog(kZIVConditionalPropertyToRemoveQueryFailed, {displayName(request->name()), request->origin(), error});
      return false;
    }
    // A missing record is logged, but the transaction still commits and no event is written.
    if (!stored) {
      audienceLog(kZIVCannotRemoveNonexistentConditional, {displayName(request->name()), request->origin()});
      return true;
    }
    if (failed(database.deleteConditionalUserPropertyWithName(stored->name(), &error), error)) {
      audienceLog(kZIVCannotDeleteConditionalUser, {displayName(stored->name()), stored->origin(), error});
      return false;
    }
    // Only an active record has set a user attribute, so only then is one deleted.
    if (stored->isActive() && failed(database.deleteUserAttributeWithName(stored->name(), &error), error)) {
      audienceLog(kZIVConditionalPropertyDeleteFailed, {displayName(stored->name()), stored->origin(), error});
      return false;
    }
    // Writes the request's expired event, which carries a clear event from
    // clearConditionalUserPropertyWithClearEvent, with the stored record's origin and the current
    // time.
    prepared = eventToLog(stored->origin(), request->expiredEvent(), foundation::Clock::secondsSince1970());
    return true;
  });
  if (committed && prepared) engine->writeEventOnWorkerQueue(prepared);
}

bool ZIVConditionalUserPropertyController::removeTimedOutCUPWithTimedOutEvents(Events* timedOutEvents) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("removeTimedOutCUPWithTimedOutEvents:");
  auto engine = this->engine();
  if (!engine || !engine->database) return false;
  ZIVDatabase& database = *engine->database;
  foundation::Error error;
  // When called from processEventOnWorkerQueue this runs inside its transaction, so a false
  // returned here rolls back every deletion made so far.
  auto records = database.timedOutConditionalUserPropertiesWithError(&error);
  if (!records) {
    audienceLog(kZIVCannotFetchTimedOut, {error});
    return false;
  }
  Events prepared;
  for (const auto& record : *records) {
    audienceLog(kZIVConditionalUserPropertyTimed, {displayName(record.name())});
    // The first failed delete stops the loop, leaving *timedOutEvents unchanged.
    if (failed(database.deleteConditionalUserPropertyWithName(record.name(), &error), error)) {
      audienceLog(kZIVCannotDeleteTimedOut, {displayName(record.name()), error});
      return false;
    }
    if (auto event = eventToLog(record.origin(), record.timedOutEvent(), foundation::Clock::secondsSince1970())) prepared.push_back(event);
  }
  // Events are handed out only on full success; a null out-pointer discards them.
  if (timedOutEvents) *timedOutEvents = std::move(prepared);
  return true;
}

bool ZIVConditionalUserPropertyController::removeExpiredCUPWithExpiredEvents(Events* expiredEvents) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("removeExpiredCUPWithExpiredEvents:");
  auto engine = this->engine();
  if (!engine || !engine->database) return false;
  ZIVDatabase& database = *engine->database;
  foundation::Error error;
  auto records = database.expiredConditionalUserPropertiesWithError(&error);
  if (!records) {
    audienceLog(kZIVCannotFetchExpiredConditional, {error});
    return false;
  }
  Events prepared;
  for (const auto& record : *records) {
    const auto& expired = record.expiredEvent();
    audienceLog(kZIVConditionalUserPropertyExpired,
                {displayName(record.name()), expired ? ZIVLogContext(displayEventName(expired->name())) : ZIVLogContext()});
    // For each expired record the attribute is deleted before the record, and its event uses the
    // current time.
    if (failed(database.deleteUserAttributeWithName(record.name(), &error), error)) {
      audienceLog(kZIVCannotRemoveConditionalUser, {displayName(record.name()), record.origin(), error});
      return false;
    }
    if (failed(database.deleteConditionalUserPropertyWithName(record.name(), &error), error)) {
      audienceLog(kZIVCannotDeleteExpiredCondition, {displayName(record.name()), error});
      return false;
    }
    if (auto event = eventToLog(record.origin(), expired, foundation::Clock::secondsSince1970())) prepared.push_back(event);
  }
  if (expiredEvents) *expiredEvents = std::move(prepared);
  return true;
}

std::optional<ZIVConditionalUserPropertyController::Events>
ZIVConditionalUserPropertyController::updateConditionalUserPropertiesWithEventNameOnWorkerQueue(
    const std::string& eventName) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName(
      "updateConditionalUserPropertiesBasedOnEventNameOnWorkerQueue:");
  auto engine = this->engine();
  if (!engine || !engine->database) return std::nullopt;
  ZIVDatabase& database = *engine->database;
  foundation::Error error;
  auto records = database.triggeredConditionalUserPropertiesWithEventName(eventName, &error);
  if (!records) {
    audienceLog(kZIVCannotFetchTriggeringConditional, {displayEventName(eventName), error});
    return std::nullopt;
  }
  Events triggered;
  // Each record is taken by value so it can be marked active and saved; each uses its own current
  // time for both the attribute and its event.
  for (auto record : *records) {
    const double t = foundation::Clock::secondsSince1970();
    foundation::Error attributeError;
    // A failed attribute write is only logged; the record is still marked active and saved.
    if (writeAttribute(database, record, t, &attributeError)) {
      audienceLog(kZIVTriggeredUserPropertySet,
                  {displayName(record.name()), record.origin(), describeValue(record.value())});
    } else {
      audienceLog(kZIVCannotUpdateUserProperty, {displayName(record.name()), record.origin(), attributeError});
    }
    if (auto event = eventToLog(record.origin(), record.triggeredEvent(), t)) triggered.push_back(event);
    record.setActive(true);
    record.setTriggeredTimestamp(t);
    // Reset so that an error left from an earlier record is not taken for this save's.
    error = {};
    if (failed(database.updateConditionalUserProperty(&record, &error), error)) {
      audienceLog(kZIVCannotUpdateConditionalUser, {displayName(record.name()), record.origin(), error});
      // A failed save returns nothing and drops the events gathered so far; inside
      // processEventOnWorkerQueue that rolls back the whole transaction.
      return std::nullopt;
    }
  }
  return triggered;
}

std::optional<ZIVConditionalUserPropertyController::Events> ZIVConditionalUserPropertyController::
    processEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("processEventOnWorkerQueue:");
  if (!event) {
    audienceLog(kZIVCannotProcessNilEvent);
    return std::nullopt;
  }
  auto engine = this->engine();
  if (!engine || !engine->database) return std::nullopt;
  Events timedOut;
  Events expired;
  Events triggered;
  // Timeouts, then expiries, then triggers, all in one transaction; any failing step rolls back
  // all three.
  const bool committed = engine->database->performTransaction([&] {
    if (!removeTimedOutCUPWithTimedOutEvents(&timedOut)) return false;
    if (!removeExpiredCUPWithExpiredEvents(&expired)) return false;
    auto answer = updateConditionalUserPropertiesWithEventNameOnWorkerQueue(event->name());
    if (!answer) return false;
    triggered = std::move(*answer);
    return true;
  });
  if (!committed) return std::nullopt;
  // Timed-out and expired events are written here, while triggered events are returned for the
  // caller to handle.
  for (const auto& written : timedOut) engine->writeEventOnWorkerQueue(written);
  for (const auto& written : expired) engine->writeEventOnWorkerQueue(written);
  return triggered;
}

}  // namespace analytics
