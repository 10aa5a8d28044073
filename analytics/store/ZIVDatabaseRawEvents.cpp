// Raw events (one row per accepted event) and the metadata messages they share.
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVError.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVStoreSettings.h"

namespace analytics {
namespace {

// Row cap passed to upsertDataType each time a metadata bundle is stored in raw_events_metadata.
constexpr int64_t kMetadataTableLimit = 100000;
// Each read of one fingerprint's raw events returns at most this many rows, lowest rowid first.
constexpr int64_t kRawEventsReadLimit = 1000;

// Collects the message-typed entries of the repeated field at `slot` as event parameters,
// releasing each into the result so the result owns them. Entries holding anything other than a
// message are skipped, and an absent field gives an empty vector.
std::vector<std::unique_ptr<ZIVPBEventParam>> nestedParams(const NanoMessageBase& message, int32_t slot) {
  std::vector<std::unique_ptr<ZIVPBEventParam>> params;
  auto items = NanoGetArray<ZIVPBEventParam>(&message, slot);
  if (!items) return params;
  for (auto& item : *items) {
    if (auto* base = std::get_if<std::unique_ptr<NanoMessageBase>>(&item)) {
      params.emplace_back(static_cast<ZIVPBEventParam*>(base->release()));
    }
  }
  return params;
}

}  // namespace

// One parameter message as {name: value}; nothing with the error when it has no value.
static std::optional<ZIVParameters> parameterDictionaryFromEventParam(const ZIVPBEventParam* param, bool nested,
                                                                      foundation::Error* error) {
  if (!checkOrSetError(param != nullptr, error, 1, "Failed to parse empty event params data")) return std::nullopt;
  // A missing name reads as empty; only a top-level parameter is required to have one.
  std::string name = NanoGetString(param, event_param_slot::kName).value_or("");
  if (!nested && !checkOrSetError(!name.empty(), error, 1, "Event parameter name is empty")) return std::nullopt;
  ZIVValuePtr value;
  // The value kinds are tried in order (string, integer, double) and the first present one wins. A
  // parameter with none of them is read as a container of nested parameters.
  if (NanoHasField(param, event_param_slot::kStringValue)) {
    value = ZIVValue::initWithString(NanoGetString(param, event_param_slot::kStringValue).value_or(""));
  } else if (NanoHasField(param, event_param_slot::kIntValue)) {
    value = ZIVValue::initWithInt64(NanoGetInt64(param, event_param_slot::kIntValue));
  } else if (NanoHasField(param, event_param_slot::kDoubleValue)) {
    value = ZIVValue::initWithDouble(NanoGetDouble(param, event_param_slot::kDoubleValue));
  } else {
    auto children = nestedParams(*param, event_param_slot::kNestedParams);
    // With no scalar value and no children there is nothing to read, so this is the only case
    // reported with code 2 here.
    if (children.empty()) {
      setErrorOut(error, 2, "Failed to parse invalid event params data");
      return std::nullopt;
    }
    // Top level: each child becomes one array item. Children are parsed with nested set, so each
    // returns a dictionary of its own fields. A child that fails is left out of the array,
    // although its error may already be in `error`. Example: "items" with two children, each
    // holding "id" and "price", becomes an array of two {id, price} dictionaries.
    if (!nested) {
      ZIVValue::Items items;
      for (const auto& child : children) {
        auto item = parameterDictionaryFromEventParam(child.get(), true, error);
        if (item) items.push_back(std::move(*item));
      }
      value = ZIVValue::initWithArray(std::move(items));
    } else {
      // An item: its fields by name.
      ZIVParameters item;
      for (const auto& child : children) {
        auto field = parameterDictionaryFromEventParam(child.get(), true, error);
        std::string childName = NanoGetString(child.get(), event_param_slot::kName).value_or("");
        // A scalar child returns exactly {childName: value}, so it passes this check. A container
        // child returns its own fields instead, so it is kept only if its first key happens to
        // equal its name.
        if (field && !field->empty() && field->begin()->first == childName) item.insert(*field->begin());
      }
      // The nested container returns its fields in place of a {name: value} pair; it may be empty.
      return item;
    }
  }
  return ZIVParameters{{name, value}};
}

bool ZIVDatabase::insertIfNotExistsRawEventMetadata(const ZIVPBMeasurementBundle& metadata,
                                                    foundation::Error* error) {
  // A bundle that does not encode is replaced with an empty buffer, which the overload below
  // rejects with code 3.
  auto encoded = metadata.protoBuffer();
  if (!encoded) encoded.emplace();
  // The fingerprint is the low 64 bits of the MD5 of the encoded bytes, so identical bundles map
  // to the same row.
  return insertIfNotExistsRawEventMetadata(*encoded, ziv_64LSBMD5(*encoded), error);
}

bool ZIVDatabase::insertIfNotExistsRawEventMetadata(const ZIVBytes& encoded, int64_t fingerprint,
                                                    foundation::Error* error) {
  if (!checkOrSetError(!encoded.empty(), error, 3,
                       "Received empty measurement bundle metadata for getting dictionary representation")) {
    return false;
  }
  // Every event asks: whether the row is there is enough, without decoding it.
  auto stored = booleanQuery("SELECT EXISTS (SELECT 1 FROM raw_events_metadata WHERE metadata_fingerprint = ?)"_sql,
                             {fingerprint}, error);
  // A failed lookup is reported as a failure, not as "absent".
  if (!stored) return false;
  if (*stored) return true;
  // Upserted by fingerprint, so a bundle that is already stored is never written a second time.
  return upsertDataType({{"metadata_fingerprint"_id, fingerprint}, {"metadata"_id, encoded}},
                        "raw_events_metadata"_id, "metadata_fingerprint"_id, fingerprint, kMetadataTableLimit, error);
}

std::unique_ptr<ZIVPBMeasurementBundle> ZIVDatabase::queryRawEventsMetadataWithFingerprint(int64_t fingerprint,
                                                                                           foundation::Error* error) {
  using Shared = std::shared_ptr<ZIVPBMeasurementBundle>;
  // Rows whose metadata is missing, empty or undecodable produce no record.
  Converter<Shared> convert = [](const ZIVRecord& row, foundation::Error* e) -> std::optional<Shared> {
    const auto* bytes = zivBytesAt(row, "metadata");
    if (!checkOrSetError(bytes && !bytes->empty(), e, 3,
                         "Event metadata should not be empty for getting measurement bundle")) {
      return std::nullopt;
    }
    auto bundle = ZIVPBMeasurementBundle::fromBuffer(*bytes);
    if (!bundle) return std::nullopt;
    return Shared(std::move(bundle));
  };
  auto records = dataTypesFromTableWithName("raw_events_metadata"_id, "metadata_fingerprint"_id, fingerprint, error,
                                            convert);
  // Returns nullptr both when the query fails and when no row has this fingerprint.
  if (!records || records->empty()) return nullptr;
  // A new bundle is built with fromInfo from the first record's message info.
  return ZIVPBMeasurementBundle::fromInfo(records->front()->messageInfo());
}

bool ZIVDatabase::deleteRawEventMetadataWithMetadataFingerprint(int64_t fingerprint, foundation::Error* error) {
  // The result is true whenever the delete runs, even if no row matched.
  return store_
      ->deleteRecordsFromTableWithName("raw_events_metadata"_id, "metadata_fingerprint == ?"_sql, {fingerprint}, error)
      .has_value();
}

bool ZIVDatabase::deleteUnusedRawEventsMetadata(foundation::Error* error) {
  // Removes every bundle that no remaining raw event references.
  // deleteStaleRawEventsDataOlderThanMaxAge calls this after it deletes events.
  return store_
      ->deleteRecordsFromTableWithName(
          "raw_events_metadata"_id,
          "metadata_fingerprint NOT IN (SELECT DISTINCT metadata_fingerprint FROM raw_events)"_sql, {}, error)
      .has_value();
}

bool ZIVDatabase::insertRawEvent(const std::shared_ptr<ZIVEvent>& event, int64_t metadataFingerprint,
                                 bool isRealtime, foundation::Error* error) {
  if (!checkOrSetError(event != nullptr, error, 1, "Received empty event for inserting in the database")) {
    return false;
  }
  auto proto = event->protoEvent();
  // The name is cleared from the message before encoding because it is stored in its own column;
  // rawEventDataFromDictionary reads it back from there.
  if (proto) NanoClearField(proto.get(), event_slot::kName);
  auto encoded = proto ? proto->protoBuffer() : std::nullopt;
  if (!checkOrSetError(encoded.has_value(), error, 3,
                       "Received empty raw event data for getting dictionary representation")) {
    return false;
  }
  // The expect/cancel pair brackets only the insert itself and runs whether or not the insert
  // succeeds. kept_ learns of the row through the callback below, which is passed to
  // runAfterCommit rather than run here, so that step is tied to the store's commit.
  kept_.expectRawEventInsert();
  const bool inserted = insertDataType({{"name"_id, event->name()},
                                        {"timestamp"_id, event->timestamp()},
                                        {"metadata_fingerprint"_id, metadataFingerprint},
                                        {"data"_id, *encoded},
                                        {"is_realtime"_id, int64_t{isRealtime ? 1 : 0}}},
                                       "raw_events"_id, error);
  kept_.cancelRawEventInsert();
  if (inserted) {
    store_->runAfterCommit([this, timestamp = event->timestamp(), isRealtime] {
      kept_.rawEventCommitted(timestamp, isRealtime);
    });
  }
  return inserted;
}

std::optional<std::vector<ZIVRawEventData>> ZIVDatabase::rawEventsWithMetadataFingerprint(
    int64_t fingerprint, foundation::Error* error, const RawEventFilter& eventFilter) {
  // eventFilter goes to the store with the query. Each returned row is then converted, and rows
  // that fail conversion are dropped.
  auto rows = store_->recordsForQuery(
      "SELECT rowid, * FROM raw_events WHERE metadata_fingerprint = ? ORDER BY rowid ASC LIMIT ?"_sql,
      {fingerprint, kRawEventsReadLimit}, error, eventFilter);
  if (!rows) return std::nullopt;
  std::vector<ZIVRawEventData> events;
  for (const auto& row : *rows) {
    if (auto data = rawEventDataFromDictionary(row, error)) events.push_back(std::move(*data));
  }
  // When rows were read but none converted, the call fails and `error` holds the last conversion
  // error. An empty result set still gives an empty vector.
  if (!rows->empty() && events.empty()) return std::nullopt;
  return events;
}

std::optional<std::vector<ZIVRawEventData>> ZIVDatabase::rawEventsWithMetadataFingerprint(
    int64_t fingerprint, foundation::Error* error, const RawEventDataFilter& accept) {
  std::vector<ZIVRawEventData> events;
  auto rows = store_->recordsForQuery(
      "SELECT rowid, * FROM raw_events WHERE metadata_fingerprint = ? ORDER BY rowid ASC LIMIT ?"_sql,
      {fingerprint, kRawEventsReadLimit}, error, [&](size_t index, const ZIVRecord& row) {
        foundation::Error rowError;
        auto data = rawEventDataFromDictionary(row, &rowError);
        if (!accept(index, row, data ? &*data : nullptr, rowError) || !data) return false;
        events.push_back(std::move(*data));
        return true;
      });
  // The result is what the callback collected; the store's rows are used only to tell success from
  // failure.
  if (!rows) return std::nullopt;
  return events;
}

std::optional<ZIVRawEventData> ZIVDatabase::rawEventDataFromDictionary(const ZIVRecord& row,
                                                                       foundation::Error* error) {
  if (!checkOrSetError(!row.empty(), error, 1, "Received empty dictionary for getting raw event data")) return {};
  // rowid, data and metadata_fingerprint are required. A missing name becomes "" and a missing
  // timestamp becomes 0.
  const auto* rowID = zivInt64At(row, "rowid");
  if (!checkOrSetError(rowID, error, 1, "Unable to find row ID in the database dictionary")) return {};
  const auto* data = zivBytesAt(row, "data");
  if (!checkOrSetError(data, error, 1, "Unable to find event data in the database dictionary")) return {};
  const auto* fingerprint = zivInt64At(row, "metadata_fingerprint");
  if (!checkOrSetError(fingerprint, error, 1, "Unable to find event metadata in the database dictionary")) return {};
  auto message = ZIVPBEvent::fromBuffer(*data);
  if (!checkOrSetError(message != nullptr, error, 3, "Failed to parse event from data")) return {};
  std::string name = zivTextAt(row, "name") ? *zivTextAt(row, "name") : "";
  double timestamp = zivNumberAsDouble(row, "timestamp").value_or(0.0);
  // The previous timestamp is stored in milliseconds and converted to seconds: 1500 becomes 1.5.
  double previous = static_cast<double>(NanoGetInt64(message.get(), event_slot::kPreviousTimestamp)) / 1000.0;
  std::string origin;
  auto parameters = std::make_shared<ZIVParameters>();
  for (const auto& param : nestedParams(*message, event_slot::kParams)) {
    std::string paramName = NanoGetString(param.get(), event_param_slot::kName).value_or("");
    // "_o" carries the origin. It must be a string and is taken out of the parameters.
    if (paramName == "_o") {
      if (!checkOrSetError(NanoHasField(param.get(), event_param_slot::kStringValue), error, 2,
                           "Cannot create an event from database. Origin parameter is not a string")) {
        return {};
      }
      origin = NanoGetString(param.get(), event_param_slot::kStringValue).value_or("");
      continue;
    }
    auto entry = parameterDictionaryFromEventParam(param.get(), false, error);
    // A top-level parameter must come back under its own name; otherwise the whole event fails
    // with code 2.
    if (!entry || !entry->count(paramName)) {
      setErrorOut(error, 2, "Failed to parse event params data");
      return {};
    }
    (*parameters)[paramName] = entry->at(paramName);
  }
  if (!checkOrSetError(!origin.empty(), error, 2, "Cannot create an event from database. Missing origin parameter")) {
    return {};
  }
  auto event = ZIVEvent::initWithOrigin(origin, false, name, timestamp, previous, ZIVParametersPtr(parameters));
  auto result = event ? ZIVRawEventData::initWithRawEvent(event, *rowID, *fingerprint) : std::nullopt;
  if (!checkOrSetError(result.has_value(), error, 2, "Failed to initialize raw event data from dictionary")) return {};
  return result;
}

std::optional<int64_t> ZIVDatabase::nextMetadataFingerprintToProcess(foundation::Error* error) {
  // In SQLite a bare column next to MIN() is taken from the row holding the minimum, so this is
  // the fingerprint of the oldest event. An aggregate without GROUP BY yields one row; on an empty
  // table its fingerprint is NULL, which gives nullopt below.
  auto rows = store_->recordsForQuery("SELECT metadata_fingerprint, MIN(rowid) FROM raw_events"_sql, {}, error);
  if (!rows) return std::nullopt;
  if (!checkOrSetError(rows->size() == 1, error, 2, "Only one event metadata should be processed")) return {};
  const auto* fingerprint = zivInt64At(rows->front(), "metadata_fingerprint");
  if (!fingerprint) return std::nullopt;
  return *fingerprint;
}

std::optional<bool> ZIVDatabase::isRawEventsTableEmpty(foundation::Error* error) {
  return booleanQuery("SELECT NOT EXISTS (SELECT 1 FROM raw_events LIMIT 1)"_sql, {}, error);
}

std::optional<bool> ZIVDatabase::containsRawEventWithMetadataFingerprint(int64_t fingerprint,
                                                                         foundation::Error* error) {
  return booleanQuery("SELECT EXISTS (SELECT 1 FROM raw_events WHERE metadata_fingerprint = ? LIMIT 1)"_sql,
                      {fingerprint}, error);
}

std::optional<bool> ZIVDatabase::containsRealtimeRawEventsWithError(foundation::Error* error) {
  return booleanQuery("SELECT EXISTS (SELECT 1 FROM raw_events WHERE is_realtime = 1 LIMIT 1)"_sql, {}, error);
}

std::optional<double> ZIVDatabase::queryLatestRawEventTime(foundation::Error* error) {
  // The newest event timestamp, turned into a double whatever numeric form the column returns.
  auto number = store_->numberForQuery("SELECT MAX(timestamp) FROM raw_events"_sql, {}, error);
  if (!number) return std::nullopt;
  return zivNumberToDouble(*number);
}

bool ZIVDatabase::deleteRawEventsWithMaxRowID(int64_t rowID, foundation::Error* error) {
  // Deletes every row up to and including `rowID`, for example the last row of a batch that has
  // been processed.
  return store_->deleteRecordsFromTableWithName("raw_events"_id, "rowid <= ?"_sql, {rowID}, error).has_value();
}

std::optional<int64_t> ZIVDatabase::deleteRawEventsOverAbsoluteLimit(foundation::Error* error) {
  // Example: a setting of 100000 gives keep = 99999.
  int64_t keep = ZIVStoreSettings::current()->maxEventsStored() - 1;
  // Row ids only grow, so when the span of ids is below the limit there are fewer rows
  // than that and nothing to delete; this spares a walk over every row per event. Each
  // of max and min gets its own subquery: only a lone min() or max() is answered from
  // the end of the rowid tree, the two together scan the table.
  auto span = store_->recordsForQuery(
      "SELECT (SELECT max(rowid) FROM raw_events) - (SELECT min(rowid) FROM raw_events) + 1 AS span"_sql, {}, error);
  if (!span) return std::nullopt;
  const auto* width = span->empty() ? nullptr : zivInt64At(span->front(), "span");
  // An empty table gives a NULL span, so it takes this path and returns 0 deleted rows.
  if (!width || *width <= keep) return 0;
  // The rows below the newest `keep` row IDs, found from the end of the rowid tree: at the
  // limit every event deletes one, and counting `keep` rows down from the newest would
  // walk the whole table each time.
  return store_->deleteRecordsFromTableWithName(
      "raw_events"_id, "rowid <= (SELECT max(rowid) FROM raw_events) - ?"_sql, {keep}, error);
}

bool ZIVDatabase::deleteStaleRawEventsDataOlderThanMaxAge(double maxAge, foundation::Error* error) {
  if (!checkOrSetError(maxAge >= 0, error, 1, "Cannot delete stale raw events given negative time period")) {
    return false;
  }
  auto deleted = store_->deleteRecordsFromTableWithName(
      "raw_events"_id, "abs(timestamp - cast(? as REAL)) > cast(? as REAL)"_sql, {now(), maxAge}, error);
  if (!deleted) return false;
  // Orphaned metadata is swept only when some event was actually removed.
  if (*deleted == 0) return true;
  return deleteUnusedRawEventsMetadata(error);
}

}  // namespace analytics
