// The engine's doors for events and user properties on its worker queue: the front's event
// made into a record and routed, default event parameters, user properties with their
// per-origin limits, and the reads.

#include <algorithm>
#include <iterator>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVDailyLimits.h"
#include "analytics/engine/ZIVEngineLog.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVParameterCleaner.h"
#include "platform/base/Clock.h"

namespace analytics {
namespace {

using foundation::PlistValue;

// Ad-exposure events are never shown to the interceptor or the listeners.
bool isExemptEvent(const ZIVEvent& event) {
  return event.origin() == "am" || event.name() == "_xa" || event.name() == "_xu";
}

// A default parameter's value as it is persisted: a number or a string as given; nothing
// for any other object. `isArray` tells an array apart.
std::optional<PlistValue> persistableDefault(const ZIVObject& object, bool* isArray) {
  *isArray = false;
  if (const auto* plist = std::get_if<PlistValue>(&object)) {
    switch (plist->kind()) {
      case PlistValue::Kind::String:
      case PlistValue::Kind::Integer:
      case PlistValue::Kind::Real:
      case PlistValue::Kind::Boolean: return *plist;
      case PlistValue::Kind::Array: *isArray = true; return std::nullopt;
      default: return std::nullopt;
    }
  }
  const auto& value = std::get<ZIVValuePtr>(object);
  if (!value) return std::nullopt;
  if (const auto* text = value->stringValue()) return PlistValue(*text);
  if (value->isInt64()) return PlistValue(value->int64Value());
  if (value->isDouble()) return PlistValue(value->doubleValue());
  *isArray = value->isArray();
  return std::nullopt;
}

// Every write takes the database's lock first: inside the caller's transaction, or in one
// of its own.
bool writeWithLock(ZIVDatabase& database, const std::function<bool()>& write) {
  return database.store().isInTransaction() ? write() : database.performTransaction(write);
}

ZIVLogContext valueContext(const ZIVUserAttribute& attribute) {
  return attribute.value() ? ZIVLogContext(attribute.value()->description()) : ZIVLogContext();
}

}  // namespace

// --- Events ----------------------------------------------------------------------------------

void ZIVMeasurement::logEventOnWorkerQueueWithOrigin(const ZIVEventEntry& entry) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName(
      "logEventOnWorkerQueueWithOrigin:isPublicEvent:name:parameters:timestamp:enabled:ignoreEnabled:"
      "ignoreInterceptor:interceptor:addedScreenParameters:");
  // Defaults are merged only when the interceptor is not being ignored and the event is not the
  // error event; those two cases carry exactly the parameters they were given.
  const bool withDefaults = !entry.ignoreInterceptor && entry.name != kErrorEventName;
  const ZIVObjectParameters parameters =
      withDefaults ? parametersWithAddedDefaultEventParameters(entry.parameters) : entry.parameters;
  auto event = ZIVEvent::initWithOrigin(entry.origin, entry.isPublicEvent, entry.name, entry.timestamp, 0, parameters);
  // A null event is logged with its origin, display name and parameters and then dropped, so
  // neither the interceptor nor any listener sees it.
  if (!event) {
    analytics::monitor().logWithLevel(kZIVNilEventNotRecorded, entry.origin, displayEventName(entry.name),
                                      describeParameters(parameters));
    return;
  }
  const bool hasScreen = entry.addedScreenParameters && !entry.addedScreenParameters->empty();
  if (hasScreen) (void)event->addScreenParameters(*entry.addedScreenParameters);

  // Disabled events (unless ignoreEnabled) and exempt events reach the pipeline without notifying
  // listeners. Public events with an interceptor go to the interceptor instead of the pipeline.
  // Everything else reaches the pipeline with listeners. Example: an "_xa" event logged while
  // enabled takes the first branch.
  if ((!entry.enabled && !entry.ignoreEnabled) || isExemptEvent(*event)) {
    logEventOnWorkerQueue(event, false);
  } else if (entry.isPublicEvent && entry.interceptor && !entry.ignoreInterceptor) {
    // The interceptor gets names and values, not the event built above, which is discarded on this
    // path. Screen parameters are added on top and override merged parameters with the same name.
    ZIVObjectParameters intercepted = parameters;
    if (hasScreen) {
      for (const auto& [name, value] : *entry.addedScreenParameters) intercepted[name] = value;
    }
    entry.interceptor(entry.origin, entry.name, intercepted, entry.timestamp);
  } else {
    logEventOnWorkerQueue(event, true);
  }
}

void ZIVMeasurement::logEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event, bool notifyEventListeners) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("logEventOnWorkerQueue:notifyEventListeners:");
  // A null event is ignored silently.
  if (!event) return;
  // The listeners hear the event as it was logged, not as the pipeline marked it.
  auto heard = notifyEventListeners && ZIVAnalytics::hasLogEventListeners() ? event->copy() : nullptr;
  // The event is moved into the pipeline, so the copy taken before is the only object the
  // listeners can still be given.
  pipeline_->handleEventOnWorkerQueue(std::move(event));
  if (heard) ZIVAnalytics::notifyEventListeners(std::move(heard));
}

ZIVObjectParameters ZIVMeasurement::defaultEventParameters() {
  ZIVObjectParameters defaults;
  // The result is empty when no defaults are stored; emplace keeps the first entry for a name.
  if (auto stored = persistedConfig_->defaultEventParameters()) {
    for (const auto& [name, value] : *stored) defaults.emplace(name, value);
  }
  return defaults;
}

// Caller parameters override defaults of the same name. Example: defaults {a:1, b:2} and
// parameters {b:3} give {a:1, b:3}. With no defaults, the parameters come back unchanged.
ZIVObjectParameters ZIVMeasurement::parametersWithAddedDefaultEventParameters(const ZIVObjectParameters& parameters) {
  ZIVObjectParameters merged = defaultEventParameters();
  if (merged.empty()) return parameters;
  for (const auto& [name, value] : parameters) merged[name] = value;
  return merged;
}

void ZIVMeasurement::handleSetDefaultEventParametersOnWorkerQueue(
    const std::optional<ZIVObjectParameters>& parameters) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("handleSetDefaultEventParametersOnWorkerQueue:");
  if (!isEnabled()) {
    analytics::monitor().logWithLevel(kZIVAnalyticsDisabledDefaultEvent);
    return;
  }
  // With no parameters, the defaults start empty, so every stored default is cleared and the empty
  // set is still persisted below. With parameters, the stored defaults are the base that each
  // entry updates.
  PlistValue::Dictionary defaults;
  if (parameters) {
    defaults = persistedConfig_->defaultEventParameters().value_or(PlistValue::Dictionary{});
    for (const auto& [name, object] : *parameters) {
      bool isArray = false;
      auto value = persistableDefault(object, &isArray);
      // The value is checked before the name. An entry that cannot be persisted and is not nil is
      // skipped, and an array also raises an error event.
      if (!value && !isNil(object)) {
        if (isArray) logErrorEvent(kZIVArrayDefaultEventParam);
        // Keys are strings here: only the value can be wrong, whatever the text says.
        analytics::monitor().logWithLevel(kZIVInvalidKeyInDefault);
        continue;
      }
      // An invalid name is skipped even when its value is nil, so it cannot remove a stored
      // default.
      if (!ZIVDataTypeValidator::isValidPublicEventParameterName(name)) {
        analytics::monitor().logWithLevel(kZIVInvalidDefaultEventParameter, name);
        continue;
      }
      // Reaching here with no value means the object was nil, which removes that name from the
      // defaults.
      if (!value) {
        defaults.erase(name);
        continue;
      }
      // A value that fails public validation is dropped silently, so any earlier stored value for
      // the name stays.
      if (ZIVDataTypeValidator::isValidPublicEventParameterValue(ZIVValue::valueFromObject(object))) {
        defaults[name] = *value;
      }
    }
  }
  // A negative maximum counts as 0 and removes every default. Example: a maximum of 2 with {a, b,
  // c} erases c and keeps a and b.
  const auto maximum = static_cast<size_t>(std::max(0, remoteConfig()->maxPublicEventParams()));
  if (defaults.size() > maximum) {
    // Every default has a public name: the last in name order go first.
    while (defaults.size() > maximum) defaults.erase(std::prev(defaults.end()));
    logErrorEvent(kZIVTooManyDefaultEventParams);
    analytics::monitor().logWithLevel(kZIVTooManyDefaultEvent);
  }
  analytics::monitor().logWithLevel(kZIVUpdatingDefaultEventParameters, PlistValue(defaults));
  (void)persistedConfig_->setDefaultEventParameters(defaults);
}

// --- User properties --------------------------------------------------------------------------

ZIVUserPropertyWrite ZIVMeasurement::setUserAttributeOnWorkerQueue(const std::shared_ptr<ZIVUserAttribute>& attribute) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("setUserAttributeOnWorkerQueue:");
  // While disabled, nothing touches the database and the result is NotStored.
  if (!isEnabled()) {
    analytics::monitor().logWithLevel(kZIVAnalyticsDisabledUserPropertyNotSet);
    return ZIVUserPropertyWrite::NotStored;
  }
  return writeUserPropertyInDatabaseOnWorkerQueue(attribute);
}

bool ZIVMeasurement::setUserPropertyInDatabaseOnWorkerQueue(const std::shared_ptr<ZIVUserAttribute>& attribute) {
  // Refused and NotStored both come out as false here.
  return writeUserPropertyInDatabaseOnWorkerQueue(attribute) == ZIVUserPropertyWrite::Stored;
}

ZIVUserPropertyWrite ZIVMeasurement::writeUserPropertyInDatabaseOnWorkerQueue(
    const std::shared_ptr<ZIVUserAttribute>& attribute) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("setUserPropertyInDatabaseOnWorkerQueue:");
  auto db = database();
  // A missing attribute or an unopened database gives NotStored with no log line.
  if (!attribute || !db) return ZIVUserPropertyWrite::NotStored;
  const std::string& name = attribute->name();
  // The lambda's return value only decides the transaction. These flags carry what actually
  // happened out to the result after the transaction.
  bool stored = false;
  bool refused = false;
  auto write = [&] {
    foundation::Error error;
    auto exists = db->containsUserAttributeWithName(name, &error);
    // A failed existence query logs and returns true. The transaction then has nothing written, so
    // stored stays false and the result is NotStored.
    if (!exists) {
      analytics::monitor().logWithLevel(kZIVUnableQueryExistenceUser, displayUserPropertyName(name), error);
      return true;
    }
    // Example: replacing "_id" "u1" with "u2" deletes "_lair", and so does a previous or new value
    // that is not a string. Writing "u1" again keeps it. The deletion's own result is ignored.
    if (*exists && name == "_id" && remoteConfig()->lastAdvertisingIDResetFeatureEnabled()) {
      // The advertising-ID-reset marker follows the user: another user ID drops it.
      auto previous = db->userAttributeWithName(name, nullptr);
      const std::string* before = previous && previous->value() ? previous->value()->stringValue() : nullptr;
      const std::string* after = attribute->value() ? attribute->value()->stringValue() : nullptr;
      if (previous && (!before || !after || *before != *after)) (void)db->deleteUserAttributeWithName("_lair", nullptr);
    }
    // Limits apply only to names not yet stored, so updating an existing property is never
    // refused. Public properties count against the remote public maximum; others count per origin
    // against kMaxUserPropertiesPerOrigin. Example: a limit of 25 with 25 already stored refuses
    // the 26th.
    if (!*exists) {
      std::optional<int64_t> count;
      int64_t limit = kMaxUserPropertiesPerOrigin;
      if (attribute->isPublic()) {
        count = db->publicUserAttributeCount(&error);
        limit = remoteConfig()->maxPublicUserProperties();
      } else {
        count = db->userAttributeCountForOrigin(attribute->origin(), &error);
      }
      if (!count) {
        analytics::monitor().logWithLevel(kZIVUnableQueryUserProperty, attribute->origin(), error);
        return true;
      }
      if (*count >= limit) {
        analytics::monitor().logWithLevel(kZIVUserPropertiesOverLimit, attribute->origin(),
                                          displayUserPropertyName(name), valueContext(*attribute));
        logErrorEvent(kZIVUserPropertyLimitReached);
        refused = true;
        return true;
      }
    }
    // A refused write is a failure whether or not the database said why.
    if (!db->updateUserAttribute(attribute, &error)) {
      analytics::monitor().logWithLevel(kZIVUserPropertyNotStored, displayUserPropertyName(name),
                                        valueContext(*attribute), error);
      return false;
    }
    stored = true;
    return true;
  };
  // Whether write runs inside the caller's transaction or its own decides what committed means.
  const bool committed = writeWithLock(*db, write);
  // The refusal was told (its line and error event) whatever became of the transaction.
  if (refused) return ZIVUserPropertyWrite::Refused;
  if (!committed) {
    // The value was written but its transaction did not commit, so a not-stored line is logged
    // with a made-up error in kZIVErrorDomain with code 3.
    if (stored) {
      analytics::monitor().logWithLevel(kZIVUserPropertyNotStored, displayUserPropertyName(name),
                                        valueContext(*attribute),
                                        foundation::Error{kZIVErrorDomain, 3, "Transaction failed", {}});
    }
    return ZIVUserPropertyWrite::NotStored;
  }
  // The transaction committed with nothing stored: one of the failed queries above.
  if (!stored) return ZIVUserPropertyWrite::NotStored;
  // The log context is built in a lambda so that it is only produced when detailed logging uses
  // it.
  zivLogDetailed(kZIVUserPropertySet,
                 [&] { return std::vector<ZIVLogContext>{displayUserPropertyName(name), valueContext(*attribute)}; });
  return ZIVUserPropertyWrite::Stored;
}

void ZIVMeasurement::removeUserAttributeOnWorkerQueue(const std::string& name) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("removeUserAttributeOnWorkerQueue:");
  if (!isEnabled()) {
    analytics::monitor().logWithLevel(kZIVAnalyticsDisabledUserProperty);
    return;
  }
  auto db = database();
  if (!db) return;
  foundation::Error error;
  // The delete runs under the database's lock, inside the current transaction or a new one.
  const bool removed = writeWithLock(*db, [&] { return db->deleteUserAttributeWithName(name, &error); });
  if (!removed) {
    // A failure that left no error, such as a transaction that did not commit, gets code 3, so the
    // line always carries an error.
    if (error.domain.empty()) error = {kZIVErrorDomain, 3, "Transaction failed", {}};
    analytics::monitor().logWithLevel(kZIVUnableRemoveUserProperty, displayUserPropertyName(name), error);
    return;
  }
  analytics::monitor().logWithLevel(kZIVUserPropertyRemoved, displayUserPropertyName(name));
}

std::shared_ptr<ZIVUserAttribute> ZIVMeasurement::userAttributeWithNameOnWorkerQueue(const std::string& name) {
  auto db = database();
  if (!db) return nullptr;
  foundation::Error error;
  auto attribute = db->userAttributeWithName(name, &error);
  // A null result with an empty error domain means the property is absent, which is not logged.
  if (!attribute && !error.domain.empty()) {
    analytics::monitor().logWithLevel(kZIVUnableGetUserAttribute, displayUserPropertyName(name));
  }
  return attribute;
}

std::optional<ZIVUserAttributes> ZIVMeasurement::userAttributesOnWorkerQueue(bool includingInternal) {
  auto db = database();
  // Both an unopened database and a failed read give nullopt, but only the failed read logs.
  if (!db) return std::nullopt;
  foundation::Error error;
  auto attributes = db->userAttributesIncludingInternal(includingInternal, &error);
  if (!attributes) analytics::monitor().logWithLevel(kZIVUserPropertiesReadFailed, error);
  return attributes;
}

// --- The pipeline and bundling's calls --------------------------------------------------------

void ZIVMeasurement::logEvent(std::shared_ptr<ZIVEvent> event) {
  // A null event is logged and dropped before anything is scheduled.
  if (!event) {
    analytics::monitor().logWithLevel(kZIVNilRecord);
    return;
  }
  // The event is moved into the task, which calls handleEventOnWorkerQueue and discards its
  // outcome.
  scheduleWeakly("ZIVMeasurement:2200",
                 [event = std::move(event)](ZIVMeasurement& self) { self.handleEventOnWorkerQueue(event); });
}

ZIVEventOutcome ZIVMeasurement::handleEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event) {
  // These three entry points forward unchanged to the pipeline, which owns the event handling.
  return pipeline_->handleEventOnWorkerQueue(std::move(event));
}

ZIVEventOutcome ZIVMeasurement::handleInternalEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event) {
  return pipeline_->handleInternalEventOnWorkerQueue(event);
}

ZIVEventOutcome ZIVMeasurement::writeEventOnWorkerQueue(std::shared_ptr<ZIVEvent> event) {
  return pipeline_->writeEventOnWorkerQueue(event);
}

int32_t ZIVMeasurement::currentDay() {
  // The day number comes from wall-clock seconds since 1970 shifted by the persisted midnight
  // offset.
  return ZIVDailyLimits::dayNumber(foundation::Clock::current()->now().timeIntervalSince1970(),
                                   persistedConfig_->midnightOffset());
}

std::optional<ZIVEventSampling::Events> ZIVMeasurement::sampleEvents(ZIVEventSampling::Events events,
                                                                     foundation::Error* error) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("sampleEvents:error:");
  auto db = database();
  // With no database, the error out is set to code 2 and nothing is sampled.
  if (!db) {
    setErrorOut(error, 2, "Database not open");
    return std::nullopt;
  }
  // A sampler is built for each call over the current database and remote config.
  return ZIVEventSampling(*db, *remoteConfig()).sampleEvents(std::move(events), error);
}

bool ZIVMeasurement::checkConversion(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("checkConversion:dailyCounts:");
  // A limits object is built for each call with the current day, so a day change between calls
  // takes effect. The daily counts are passed by reference to be checked and updated there.
  return ZIVDailyLimits(*remoteConfig(), currentDay()).checkConversion(rawEvent, counts);
}

bool ZIVMeasurement::checkRealtime(ZIVRawEventData& rawEvent, ZIVDailyCounts& counts) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName("checkRealtime:dailyCounts:");
  // This check uses the same per-call construction as the conversion check above, against realtime
  // limits.
  return ZIVDailyLimits(*remoteConfig(), currentDay()).checkRealtime(rawEvent, counts);
}

}  // namespace analytics
