// Per-event-name counters and sampling state (table events).
#include "analytics/config/ZIVError.h"
#include "analytics/store/ZIVDatabase.h"

namespace analytics {
namespace {

// Row cap handed both to the table-wide read in allEventAggregates and to the upsert in
// updateEventAggregates.
constexpr int64_t kEventsTableLimit = 1000;

// Converter that the generic table readers call once per events row. It returns nothing, with
// error code 3, for an empty record, and it also returns nothing when initWithName refuses the
// values.
std::optional<ZIVEventAggregates> eventAggregatesFromRow(const ZIVRecord& row, foundation::Error* error) {
  if (!checkOrSetError(!row.empty(), error, 3, "Received empty dictionary for getting event aggregates")) {
    return std::nullopt;
  }
  // A missing name column reaches initWithName as an empty name. Missing counters read 0 and a
  // missing fire timestamp reads 0.0.
  const auto* name = zivTextAt(row, "name");
  auto aggregates = ZIVEventAggregates::initWithName(
      name ? *name : "", zivInt32At(row, "lifetime_count", 0), zivInt32At(row, "current_bundle_count", 0),
      zivInt32At(row, "current_session_count", 0), zivNumberAsDouble(row, "last_fire_timestamp").value_or(0.0));
  // A refused record is passed on as nothing, and none of the optional columns below are read.
  if (!aggregates) return std::nullopt;
  // Columns added after a row was written read as NULL: the record's defaults stand.
  aggregates->setLastBundledTimestamp(zivNumberAsDouble(row, "last_bundled_timestamp").value_or(0.0));
  // This stays optional: a NULL column leaves the sampled complex event ID unset instead of
  // setting it to 0.
  aggregates->setLastSampledComplexEventID(zivNumberAsInt64(row, "last_sampled_complex_event_id"));
  // The sampling rate defaults to 1, not 0, when the column is NULL.
  aggregates->setLastSamplingRate(zivInt32At(row, "last_sampling_rate", 1));
  // The flag is stored as an integer, so any nonzero value reads as true.
  aggregates->setLastExemptFromSampling(zivInt32At(row, "last_exempt_from_sampling", 0) != 0);
  aggregates->setLastBundledDay(zivInt32At(row, "last_bundled_day", 0));
  return aggregates;
}

}  // namespace

// ESCAPE '!' makes the underscore after '!' literal, so only names that do not begin with "_" are
// counted.
std::optional<int64_t> ZIVDatabase::publicEventCount(foundation::Error* error) {
  auto number = store_->numberForQuery("SELECT count(1) FROM events WHERE name NOT LIKE '!_%%' ESCAPE '!'"_sql, {},
                                       error);
  if (!number) return std::nullopt;
  // The count comes back as int64; a failed query gives nothing.
  return zivNumberToInt64(*number);
}

// All rows go through eventAggregatesFromRow, with kEventsTableLimit passed to the generic reader.
std::optional<std::vector<ZIVEventAggregates>> ZIVDatabase::allEventAggregates(foundation::Error* error) {
  return allDataTypesFromTableWithName<ZIVEventAggregates>("events"_id, kEventsTableLimit, error,
                                                           eventAggregatesFromRow);
}

std::optional<ZIVEventAggregates> ZIVDatabase::eventAggregatesWithName(const std::string& name,
                                                                       foundation::Error* error) {
  // Reads the rows whose name column equals `name`, each one converted by eventAggregatesFromRow.
  auto records = dataTypesFromTableWithName<ZIVEventAggregates>("events"_id, "name"_id, name, error,
                                                                eventAggregatesFromRow);
  // A failed read and a name with no row both give nothing. Only the first matching row is
  // returned.
  if (!records || records->empty()) return std::nullopt;
  return records->front();
}

bool ZIVDatabase::updateEventAggregates(const ZIVEventAggregates& aggregates, foundation::Error* error) {
  // The name is the upsert key, so an empty name is refused with error code 1 before any row is
  // built.
  if (!checkOrSetError(!aggregates.name().empty(), error, 1,
                       "Received event aggregates object with empty name for getting dictionary representation")) {
    return false;
  }
  // The int32 counters are widened to int64 and the exemption flag is stored as 1 or 0. These are
  // the same columns eventAggregatesFromRow reads back.
  ZIVColumnValues row = {{"name"_id, aggregates.name()},
                         {"lifetime_count"_id, int64_t{aggregates.lifetimeCount()}},
                         {"current_bundle_count"_id, int64_t{aggregates.currentBundleCount()}},
                         {"last_fire_timestamp"_id, aggregates.lastFireTimestamp()},
                         {"last_bundled_timestamp"_id, aggregates.lastBundledTimestamp()},
                         {"last_sampling_rate"_id, int64_t{aggregates.lastSamplingRate()}},
                         {"last_exempt_from_sampling"_id, int64_t{aggregates.lastExemptFromSampling() ? 1 : 0}},
                         {"last_bundled_day"_id, int64_t{aggregates.lastBundledDay()}},
                         {"current_session_count"_id, int64_t{aggregates.currentSessionCount()}}};
  // Only a set complex event ID is added, so an unset one does not name that column in the row.
  if (const auto& complexID = aggregates.lastSampledComplexEventID()) {
    row.emplace_back("last_sampled_complex_event_id"_id, *complexID);
  }
  // Upserts keyed on the name column, with the same table cap as the reads.
  return upsertDataType(row, "events"_id, "name"_id, aggregates.name(), kEventsTableLimit, error);
}

bool ZIVDatabase::clearCurrentSessionCounts(foundation::Error* error) {
  // Zeroes current_session_count in every events row and leaves the lifetime and bundle counters
  // as they are.
  return store_->updateAllRecordsInTableWithName("events"_id, "current_session_count"_id, int64_t{0}, error);
}

}  // namespace analytics
