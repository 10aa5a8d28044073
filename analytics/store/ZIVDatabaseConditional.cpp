// Conditional user properties (table conditional_properties), the purchase and
// subscription de-duplication lists and parked complex events (main_event_params).
#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVDatabaseRows.h"
#include "analytics/store/ZIVStoreLog.h"

namespace analytics {
namespace {

// The conditional_properties row limit that updateConditionalUserProperty passes to
// upsertDataType.
constexpr int64_t kConditionalPropertiesTableLimit = 1000;
// How many of the newest rows the purchase and subscription de-duplication tables keep. Example:
// with 1001 rows, "LIMIT -1 OFFSET 1000" in newest-first rowid order selects the single oldest row
// for deletion.
constexpr int64_t kDeduplicationLimit = 1000;

using Property = ZIVConditionalUserProperty;

// The row's text in `column` when it is a non-empty text: a name or an origin that reads.
const std::string* nonEmptyTextAt(const ZIVRecord& row, const std::string& column) {
  // The pointer returned points into the row, so it is valid only while that record lives.
  const auto* text = zivTextAt(row, column);
  return text && !text->empty() ? text : nullptr;
}

// nullopt for a missing row, or for one that does not read back as what a set request
// stores (the error says why): a name or origin that is not a non-empty text, a value that
// is not a text or a number, a stored event that no longer decodes. Such a row could
// never be written again, so at its trigger or expiry it would fail the whole step.
std::optional<Property> conditionalUserPropertyFromRow(const ZIVRecord& row, foundation::Error* error) {
  // An empty row gives nullopt without touching error.
  if (row.empty()) return std::nullopt;
  const auto* name = nonEmptyTextAt(row, "name");
  const auto* origin = nonEmptyTextAt(row, "origin");
  // zivValueFromStored gives null for a value that is neither text nor a number; the third check
  // below reports that with code 2.
  auto value = zivValueFromStored(row, "value");
  if (!checkOrSetError(name != nullptr, error, 2, "Conditional user property name is not a text") ||
      !checkOrSetError(origin != nullptr, error, 2, "Conditional user property origin is not a text") ||
      !checkOrSetError(value != nullptr, error, 2, "Conditional user property value is not a text or a number")) {
    return std::nullopt;
  }
  Property property;
  property.setName(*name);
  property.setOrigin(*origin);
  property.setValue(std::move(value));
  // Missing or non-numeric timeout and time-to-live columns read as 0.
  property.setTriggerTimeout(zivNumberAsDouble(row, "trigger_timeout").value_or(0.0));
  property.setTimeToLive(zivNumberAsDouble(row, "time_to_live").value_or(0.0));
  // The trigger event name is optional and, unlike name and origin, is taken even when empty.
  if (const auto* trigger = zivTextAt(row, "trigger_event_name")) property.setTriggerEventName(*trigger);
  struct EventColumn {
    const char* column;
    void (Property::*set)(std::shared_ptr<ZIVEvent>);
  };
  for (const auto& [column, set] : {EventColumn{"triggered_event", &Property::setTriggeredEvent},
                                    EventColumn{"timed_out_event", &Property::setTimedOutEvent},
                                    EventColumn{"expired_event", &Property::setExpiredEvent}}) {
    auto found = row.find(column);
    // An absent or NULL event column leaves that event unset. A present one must decode, and if it
    // fails the whole row is rejected with eventFromBlob's error.
    if (found == row.end() || std::holds_alternative<ZIVSqlNull>(found->second)) continue;
    auto event = ZIVDatabase::eventFromBlob(found->second, error);
    if (!event) return std::nullopt;
    (property.*set)(std::move(event));
  }
  // A missing active column reads as inactive; any non-zero number counts as active.
  property.setActive(zivNumberAsInt64(row, "active").value_or(0) != 0);
  property.setCreationTimestamp(zivNumberAsDouble(row, "creation_timestamp").value_or(0.0));
  property.setTriggeredTimestamp(zivNumberAsDouble(row, "triggered_timestamp").value_or(0.0));
  return property;
}

}  // namespace

std::optional<ZIVBytes> ZIVDatabase::blobForEvent(const ZIVEvent& event) {
  // An event without a proto gives nullopt. The callers treat both nullopt and an empty buffer as
  // a failure to build the blob.
  auto proto = event.protoEvent();
  if (!proto) return std::nullopt;
  return proto->protoBuffer();
}

std::shared_ptr<ZIVEvent> ZIVDatabase::eventFromBlob(const ZIVSqlValue& blob, foundation::Error* error) {
  // Only a blob value is accepted; text, a number or NULL fail with code 2. Parsing and building
  // the event each fail with code 2 as well.
  const auto* bytes = std::get_if<ZIVBytes>(&blob);
  if (!checkOrSetError(bytes != nullptr, error, 2,
                       "Failed to convert data to an event. Data must be a NSData instance")) {
    return nullptr;
  }
  auto message = ZIVPBEvent::fromBuffer(*bytes);
  if (!checkOrSetError(message != nullptr, error, 2, "Failed to parse event from data")) return nullptr;
  auto event = ZIVEvent::initWithEventProto(*message);
  if (!checkOrSetError(event != nullptr, error, 2, "Failed to initialize event from proto data")) return nullptr;
  return event;
}

std::optional<ZIVConditionalUserProperty> ZIVDatabase::conditionalUserPropertyWithName(const std::string& name,
                                                                                      foundation::Error* error) {
  // Only the first matching row is returned. A row that fails to decode is deleted on the way, so
  // this can return nullopt after removing it.
  auto records = conditionalUserPropertiesWithCondition("name = ?"_sql, {name}, error);
  if (!records || records->empty()) return std::nullopt;
  return records->front();
}

bool ZIVDatabase::deleteUnreadableConditionalUserProperty(const ZIVRecord& row, const foundation::Error& cause,
                                                          foundation::Error* error) {
  const auto* name = nonEmptyTextAt(row, "name");
  const auto rowID = zivNumberAsInt64(row, "rowid");
  // The log carries the name, or an empty string when the name is not text, together with the
  // decode error.
  zivLog(kZIVConditionalUserPropertyCannotRead, {name ? *name : std::string(), cause});
  // The rowid comes from the "SELECT rowid, *" in conditionalUserPropertiesWithCondition. Without
  // it nothing can be deleted, and the call fails with code 2.
  if (!checkOrSetError(rowID.has_value(), error, 2, "Conditional user property row without its row ID")) return false;
  return inOneTransaction(
      [&] {
        // The row is deleted by rowid because its name may be exactly what failed to read.
        if (!store_->deleteRecordsFromTableWithName("conditional_properties"_id, "rowid = ?"_sql, {*rowID}, error)) {
          return false;
        }
        // Without its row an active property's user property would never expire.
        const bool active = zivNumberAsInt64(row, "active").value_or(0) != 0;
        // An inactive row, or one without a readable name, stops after the row delete; otherwise
        // the user attribute with that name is removed in the same transaction.
        return !active || !name || deleteUserAttributeWithName(*name, error);
      },
      error);
}

std::optional<std::vector<ZIVConditionalUserProperty>> ZIVDatabase::conditionalUserPropertiesWithCondition(
    const ZIVSqlText& condition, const ZIVSqlValues& parameterValues, foundation::Error* error) {
  // An empty condition would leave a bare "WHERE" in the query, so it is rejected with code 1.
  if (!checkOrSetError(!condition.empty(), error, 1,
                       "Received empty condition for querying a conditional user property")) {
    return std::nullopt;
  }
  // The condition is spliced in as SQL text and only parameterValues are bound; callers pass fixed
  // condition texts.
  auto rows = store_->recordsForQuery("SELECT rowid, * FROM conditional_properties WHERE "_sql + condition,
                                      parameterValues, error);
  if (!rows) return std::nullopt;
  std::vector<Property> properties;
  for (const auto& row : *rows) {
    // Decode errors go to a local error, so they never reach the caller. The caller's error is set
    // only if deleting the unreadable row fails, and that failure ends the whole read.
    foundation::Error decodeError;
    if (auto property = conditionalUserPropertyFromRow(row, &decodeError)) {
      properties.push_back(std::move(*property));
      continue;
    }
    // A row that no longer decodes can never trigger, time out or expire; kept, it would
    // fail every read that meets it and with it the other properties' upkeep.
    if (!deleteUnreadableConditionalUserProperty(row, decodeError, error)) return std::nullopt;
  }
  return properties;
}

std::optional<std::vector<ZIVConditionalUserProperty>> ZIVDatabase::timedOutConditionalUserPropertiesWithError(
    foundation::Error* error) {
  // Selects inactive properties older than their trigger timeout. Example: creation 100, timeout
  // 50, now 160: |160 - 100| = 60 > 50, so the property has timed out.
  return conditionalUserPropertiesWithCondition("active=0 and abs(? - creation_timestamp) > trigger_timeout"_sql,
                                                {now()}, error);
}

std::optional<std::vector<ZIVConditionalUserProperty>> ZIVDatabase::expiredConditionalUserPropertiesWithError(
    foundation::Error* error) {
  // Selects active properties past their time to live, counted from triggered_timestamp the same
  // way as the timeout above.
  return conditionalUserPropertiesWithCondition("active=1 and abs(? - triggered_timestamp) > time_to_live"_sql,
                                                {now()}, error);
}

std::optional<std::vector<ZIVConditionalUserProperty>> ZIVDatabase::triggeredConditionalUserPropertiesWithEventName(
    const std::string& eventName, foundation::Error* error) {
  // An empty event name is rejected with code 1 before any query.
  if (!checkOrSetError(!eventName.empty(), error, 1,
                       "Received nil/empty event name for querying triggered conditional user properties")) {
    return std::nullopt;
  }
  // The complement of the timeout test, with <= in place of >. Example: creation 100, timeout 50,
  // now 140 gives 40 <= 50, so a matching event still triggers.
  return conditionalUserPropertiesWithCondition(
      "active=0 and trigger_event_name=? and abs(? - creation_timestamp) <= trigger_timeout"_sql, {eventName, now()},
      error);
}

std::optional<std::vector<ZIVConditionalUserProperty>> ZIVDatabase::conditionalUserPropertiesWithPrefix(
    const std::string& prefix, const std::string& origin, foundation::Error* error) {
  // Outside text is bound and escaped, so "_" and "%" in it match only themselves.
  std::vector<ZIVSqlText> conditions;
  ZIVSqlValues values;
  if (!origin.empty()) {
    // Without a wildcard the origin must match the whole column, as LIKE compares it (SQLite's
    // LIKE ignores case for ASCII by default).
    conditions.emplace_back("origin LIKE ? ESCAPE '\\'"_sql);
    values.emplace_back(zivEscapeLikePattern(origin));
  }
  if (!prefix.empty()) {
    // The appended '%' turns the escaped prefix into a starts-with match; "a_b" matches only names
    // that begin with a literal "a_b".
    conditions.emplace_back("name LIKE ? || '%' ESCAPE '\\'"_sql);
    values.emplace_back(zivEscapeLikePattern(prefix));
  }
  // With neither filter given, every row is selected.
  if (conditions.empty()) return conditionalUserPropertiesWithCondition("1 == 1"_sql, {}, error);
  return conditionalUserPropertiesWithCondition(ZIVSqlText::joined(conditions, " AND "_sql), values, error);
}

bool ZIVDatabase::updateConditionalUserProperty(const ZIVConditionalUserProperty* property,
                                                foundation::Error* error) {
  // A null property, an empty name, an empty origin and a null value each fail with code 3,
  // checked in that order.
  if (!checkOrSetError(property != nullptr, error, 3,
                       "Received empty conditional user property for getting dictionary representation") ||
      !checkOrSetError(!property->name().empty(), error, 3,
                       "Received conditional user property with empty name for getting dictionary representation") ||
      !checkOrSetError(!property->origin().empty(), error, 3,
                       "Received conditional user property with empty origin for getting dictionary "
                       "representation") ||
      !checkOrSetError(property->value() != nullptr, error, 3,
                       "Received conditional user property with nil value for getting dictionary representation")) {
    return false;
  }
  // An array has no column form; storing it as something else would change the value.
  auto stored = storageObjectForValue(property->value());
  // storageObjectForValue gives nullopt for a value it cannot store; that fails with code 1.
  if (!checkOrSetError(stored.has_value(), error, 1,
                       "Received conditional user property value that cannot be stored")) {
    return false;
  }
  // Timestamps, the timeout and the time to live are written as the property's doubles; active is
  // written as 0 or 1.
  ZIVColumnValues row = {{"name"_id, property->name()},
                         {"origin"_id, property->origin()},
                         {"value"_id, *stored},
                         {"creation_timestamp"_id, property->creationTimestamp()},
                         {"active"_id, int64_t{property->isActive() ? 1 : 0}},
                         {"trigger_timeout"_id, property->triggerTimeout()},
                         {"triggered_timestamp"_id, property->triggeredTimestamp()},
                         {"time_to_live"_id, property->timeToLive()}};
  // An absent or empty trigger name is left out, so the row stores NULL there.
  if (property->triggerEventName() && !property->triggerEventName()->empty()) {
    row.emplace_back("trigger_event_name"_id, *property->triggerEventName());
  }
  struct EventColumn {
    ZIVIdentifier column;
    const std::shared_ptr<ZIVEvent>& event;
  };
  for (const auto& [column, event] : {EventColumn{"triggered_event"_id, property->triggeredEvent()},
                                      EventColumn{"timed_out_event"_id, property->timedOutEvent()},
                                      EventColumn{"expired_event"_id, property->expiredEvent()}}) {
    // Unset events are skipped and end up NULL. A set event whose blob cannot be built, or is
    // empty, fails with code 3 before anything is written.
    if (!event) continue;
    auto blob = blobForEvent(*event);
    if (!checkOrSetError(blob && !blob->empty(), error, 3, "Cannot create the event blob")) return false;
    row.emplace_back(column, std::move(*blob));
  }
  // INSERT OR REPLACE: a column not given (a trigger name, an event) becomes NULL.
  return upsertDataType(row, "conditional_properties"_id, "name"_id, property->name(),
                        kConditionalPropertiesTableLimit, error);
}

bool ZIVDatabase::deleteConditionalUserPropertyWithName(const std::string& name, foundation::Error* error) {
  // Only the row is removed; unlike deleteUnreadableConditionalUserProperty, no user attribute is
  // touched.
  return store_->deleteRecordFromTableWithName("conditional_properties"_id, "name"_id, name, error);
}

std::optional<bool> ZIVDatabase::insertIfNotDuplicatePurchaseFingerprint(const std::string& fingerprint,
                                                                         foundation::Error* error) {
  // An empty fingerprint returns false without a query, the same answer a duplicate gives.
  if (fingerprint.empty()) return false;
  auto seen = booleanQuery("SELECT EXISTS (SELECT 1 FROM purchase_transactions WHERE fingerprint = ? LIMIT 1)"_sql,
                           {fingerprint}, error);
  if (!seen) return std::nullopt;
  // false means already seen and nothing written; true means newly recorded.
  if (*seen) return false;
  if (!store_->upsertRecord({{"fingerprint"_id, fingerprint}}, "purchase_transactions"_id, error)) {
    return std::nullopt;
  }
  // After the insert, only the kDeduplicationLimit newest rows by rowid are kept.
  auto trimmed = store_->deleteRecordsFromTableWithName(
      "purchase_transactions"_id,
      "rowid IN (SELECT rowid FROM purchase_transactions ORDER BY rowid DESC LIMIT -1 OFFSET ?)"_sql,
      {kDeduplicationLimit}, error);
  // A failed trim returns nullopt even though the fingerprint was already inserted.
  if (!trimmed) return std::nullopt;
  return true;
}

bool ZIVDatabase::deletePurchaseFingerprint(const std::string& fingerprint, foundation::Error* error) {
  return store_
      ->deleteRecordsFromTableWithName("purchase_transactions"_id, "fingerprint = ?"_sql, {fingerprint}, error)
      .has_value();
}

std::optional<bool> ZIVDatabase::insertIfNotDuplicateSubscriptionID(const std::string& subscriptionID,
                                                                    foundation::Error* error) {
  // Same pattern as for purchases, but nothing is trimmed here; deleteSubscriptionsOverLimit does
  // that separately.
  if (subscriptionID.empty()) return false;
  auto seen = booleanQuery("SELECT EXISTS (SELECT 1 FROM subscriptions WHERE subscription_id = ? LIMIT 1)"_sql,
                           {subscriptionID}, error);
  if (!seen) return std::nullopt;
  if (*seen) return false;
  if (!store_->upsertRecord({{"subscription_id"_id, subscriptionID}}, "subscriptions"_id, error)) {
    return std::nullopt;
  }
  return true;
}

std::optional<int64_t> ZIVDatabase::deleteSubscriptionsOverLimit(foundation::Error* error) {
  // Returns what deleteRecordsFromTableWithName reports, with nullopt on failure.
  return store_->deleteRecordsFromTableWithName(
      "subscriptions"_id, "rowid IN (SELECT rowid FROM subscriptions ORDER BY rowid DESC LIMIT -1 OFFSET ?)"_sql,
      {kDeduplicationLimit}, error);
}

std::optional<ZIVDatabase::MainEventAndChildCount> ZIVDatabase::mainEventAndChildCountPairWithEventID(
    int64_t eventID, foundation::Error* error) {
  auto rows = store_->recordsForQuery("SELECT * FROM main_event_params WHERE event_id=? LIMIT 1"_sql, {eventID},
                                      error);
  // No row gives nullopt without setting error.
  if (!rows || rows->empty()) return std::nullopt;
  const auto& row = rows->front();
  auto found = row.find("main_event");
  // Passing nullptr drops eventFromBlob's own error; a missing or undecodable blob is reported
  // with code 3 below.
  auto event = found == row.end() ? nullptr : eventFromBlob(found->second, nullptr);
  if (!checkOrSetError(event != nullptr, error, 3, "Main event blob is nil in database")) return std::nullopt;
  auto children = zivNumberAsInt64(row, "children_to_process");
  // A missing or non-numeric child count fails with code 3.
  if (!checkOrSetError(children.has_value(), error, 3, "Complex event does not have children count in database")) {
    return std::nullopt;
  }
  return MainEventAndChildCount{std::move(event), *children};
}

bool ZIVDatabase::updateComplexEventForAudienceEvaluationWithEventID(int64_t eventID, int64_t childEventCount,
                                                                     const std::shared_ptr<ZIVEvent>& mainEvent,
                                                                     foundation::Error* error) {
  // A null event or an empty or unbuildable blob fails with code 1 before any write.
  if (!checkOrSetError(mainEvent != nullptr, error, 1, "Received nil main event")) return false;
  auto blob = blobForEvent(*mainEvent);
  if (!checkOrSetError(blob && !blob->empty(), error, 1, "Cannot create the main event blob")) return false;
  return store_->upsertRecord({{"main_event"_id, std::move(*blob)},
                               {"event_id"_id, eventID},
                               {"children_to_process"_id, childEventCount}},
                              "main_event_params"_id, error);
}

bool ZIVDatabase::deleteComplexEventForAudienceEvaluationWithEventID(int64_t eventID, foundation::Error* error) {
  // Only success is reported; deleting an event ID with no row also succeeds.
  return store_->deleteRecordsFromTableWithName("main_event_params"_id, "event_id=?"_sql, {eventID}, error)
      .has_value();
}

}  // namespace analytics
