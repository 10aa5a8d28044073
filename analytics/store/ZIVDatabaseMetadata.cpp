// App metadata (row 1 of app_metadata), the day counters and the stored configuration.
#include <cmath>
#include <limits>

#include "analytics/config/ZIVError.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/base/Clock.h"

namespace analytics {
namespace {

// Bound as the rowid key, so every read and write in this file goes to row 1 of app_metadata.
const ZIVSqlValue kRowOne = std::string("1");

}  // namespace

std::optional<ZIVAppMetadata> ZIVDatabase::queryAppMetadata(foundation::Error* error) {
  // Missing columns read as 0 and 0.0. This converter never sets its error.
  Converter<ZIVAppMetadata> convert = [](const ZIVRecord& row, foundation::Error*) -> std::optional<ZIVAppMetadata> {
    return ZIVAppMetadata::initWithLastBundleIndex(zivInt32At(row, "last_bundle_index", 0),
                                                   zivNumberAsDouble(row, "last_bundle_start_timestamp").value_or(0.0),
                                                   zivNumberAsDouble(row, "last_bundle_end_timestamp").value_or(0.0));
  };
  // Gives nothing both when the read fails and when row 1 does not exist yet.
  auto records = dataTypesFromTableWithName("app_metadata"_id, "rowid"_id, kRowOne, error, convert);
  if (!records || records->empty()) return std::nullopt;
  return records->front();
}

bool ZIVDatabase::updateAppMetadata(const ZIVAppMetadata& metadata, foundation::Error* error) {
  // Names only the three bundle columns, leaving the day counters and the config in the same row
  // to their own writers.
  return updateDataType({{"last_bundle_index"_id, int64_t{metadata.lastBundleIndex()}},
                         {"last_bundle_start_timestamp"_id, metadata.lastBundleStartTimestamp()},
                         {"last_bundle_end_timestamp"_id, metadata.lastBundleEndTimestamp()}},
                        "app_metadata"_id, "rowid"_id, kRowOne, error);
}

// Whole days since the epoch, shifted by the persisted midnight offset. For example, now 172800
// with offset 3600 gives floor(169200 / 86400) = 1.
int32_t ZIVDatabase::currentDay() {
  // Without a persisted config, the offset is 0.
  double offset = persistedConfig_ ? persistedConfig_->midnightOffset() : 0.0;
  double day = std::floor((now() - offset) / 86400.0);
  // The double is clamped to the int32 range before the cast, so a value out of range cannot reach
  // static_cast.
  if (day > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (day < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(day);
}

std::optional<ZIVDailyCounts> ZIVDatabase::dailyCounts(foundation::Error* error) {
  // Every event reads them and writes them back: the row is kept between its own writes
  // (see ZIVKeptFacts), inside and outside transactions.
  const bool keep = keptRowsUsable();
  // A kept row is returned without any query.
  if (keep && kept_.dailyCounts) return kept_.dailyCounts;
  // Set by the converter while the query runs, and read afterwards to decide whether the row may
  // be kept.
  bool namesItsDay = false;
  Converter<ZIVDailyCounts> convert = [this, &namesItsDay](const ZIVRecord& row,
                                                           foundation::Error*) -> std::optional<ZIVDailyCounts> {
    // Today only for a row that has no day yet: the day's number costs a preference read.
    auto day = zivNumberAsInt64(row, "day");
    // True only when the day column is not NULL.
    namesItsDay = day.has_value();
    // A NULL day is answered with currentDay(). The counters default to 0.
    return ZIVDailyCounts::initWithDay(day ? static_cast<int32_t>(*day) : currentDay(),
                                       zivInt32At(row, "daily_conversions_count", 0),
                                       zivInt32At(row, "daily_events_count", 0),
                                       zivInt32At(row, "daily_public_events_count", 0),
                                       zivInt32At(row, "daily_error_events_count", 0),
                                       zivInt32At(row, "daily_real_time_conversion_events_count", 0));
  };
  // Same row-1 lookup as queryAppMetadata, but with its own converter.
  auto records = dataTypesFromTableWithName("app_metadata"_id, "rowid"_id, kRowOne, error, convert);
  if (!records || records->empty()) return std::nullopt;
  // A row without a day answers today, which moves with the clock: not kept.
  if (keep && namesItsDay && records->size() == 1) kept_.dailyCounts = records->front();
  return records->front();
}

bool ZIVDatabase::updateDailyCounts(const ZIVDailyCounts& counts, foundation::Error* error) {
  // The row is written first. The kept copy is set only after a successful write, never in place
  // of one.
  const bool written = writeDailyCounts(counts, error);
  // Inside a transaction, which holds the write lock until it ends, the row now holds
  // exactly these (the change itself forgot the kept ones), and a rollback or a refused
  // commit forgets them again. Outside one another connection may write right after.
  if (written && store_->isInTransaction() && keptRowsUsable()) kept_.dailyCounts = counts;
  return written;
}

// Writes the day and all five counters, each widened to int64, into row 1.
bool ZIVDatabase::writeDailyCounts(const ZIVDailyCounts& counts, foundation::Error* error) {
  return updateDataType({{"day"_id, int64_t{counts.day()}},
                         {"daily_conversions_count"_id, int64_t{counts.conversionsCount()}},
                         {"daily_events_count"_id, int64_t{counts.allEventsCount()}},
                         {"daily_public_events_count"_id, int64_t{counts.publicEventsCount()}},
                         {"daily_error_events_count"_id, int64_t{counts.errorEventsCount()}},
                         {"daily_real_time_conversion_events_count"_id, int64_t{counts.realtimeCount()}}},
                        "app_metadata"_id, "rowid"_id, kRowOne, error);
}

bool ZIVDatabase::updateRemoteConfig(const ZIVPBMeasurementConfig& config, foundation::Error* error) {
  // The config is encoded before anything is written. A missing or empty encoding is refused with
  // error code 1.
  auto encoded = config.protoBuffer();
  if (!checkOrSetError(encoded && !encoded->empty(), error, 1, "Invalid measurement config data")) return false;
  // The app ID read from the config's slot must be present and non-empty, or the write is refused
  // with error code 1.
  auto appID = NanoGetString(&config, config_slot::kAppID);
  if (!checkOrSetError(appID && !appID->empty(), error, 1, "Missing Vorare app ID in measurement configuration")) {
    return false;
  }
  // The encoded bytes are stored together with now() as the refresh time, in one update of row 1.
  return updateDataType({{"remote_config_data"_id, *encoded}, {"remote_config_timestamp"_id, now()}},
                        "app_metadata"_id, "rowid"_id, kRowOne, error);
}

bool ZIVDatabase::updateRemoteConfigSuccessfulTimestamp(double timestamp, foundation::Error* error) {
  // Moves only the timestamp and leaves the stored config bytes unchanged.
  return updateDataType({{"remote_config_timestamp"_id, timestamp}}, "app_metadata"_id, "rowid"_id, kRowOne, error);
}

std::unique_ptr<ZIVPBMeasurementConfig> ZIVDatabase::queryMeasurementConfigWithError(foundation::Error* error) {
  // Reads the first row the query returns. A failed query, no row, or empty bytes all give
  // nullptr.
  auto rows = store_->recordsForQuery("SELECT remote_config_data FROM app_metadata LIMIT 1"_sql, {}, error);
  if (!rows || rows->empty()) return nullptr;
  const auto* bytes = zivBytesAt(rows->front(), "remote_config_data");
  // Missing or empty bytes give nullptr without setting `error`. Only bytes that fail to decode
  // set error code 2.
  if (!bytes || bytes->empty()) return nullptr;
  auto config = ZIVPBMeasurementConfig::fromBuffer(*bytes);
  // The null config is still returned after the error is set.
  if (!config) setErrorOut(error, 2, "Remote config data is corrupted");
  return config;
}

std::optional<double> ZIVDatabase::lastRemoteConfigUpdateTimestamp(foundation::Error* error) {
  // Nothing when the query fails. Otherwise the stored number is converted to a double.
  auto number = store_->numberForQuery("SELECT remote_config_timestamp FROM app_metadata LIMIT 1"_sql, {}, error);
  if (!number) return std::nullopt;
  return zivNumberToDouble(*number);
}

// Forwards the effect to the store, which owns when it runs.
void ZIVDatabase::runAfterCommit(std::function<void()> effect) { store_->runAfterCommit(std::move(effect)); }

}  // namespace analytics
