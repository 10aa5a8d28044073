// The upload queue: bundles stored gzip-compressed until an upload succeeds, and the
// periodic sweep of stale bundles and raw events.
#include <cmath>
#include <limits>
#include <span>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVStoreLog.h"
#include "analytics/store/ZIVStoreSettings.h"
#include "platform/sqlite/Statement.h"
#include "platform/vorareutilities/ZUZGzip.h"

namespace analytics {
namespace {

// Retry ceiling: the largest int32, held as int64 because it is bound against retry_count.
constexpr int64_t kMaxRetryCount = std::numeric_limits<int32_t>::max();

// Binds the IDs in the same order as their placeholders. The extra reserved slot is for the
// trailing value that callers append: the LIMIT, or the retry ceiling.
ZIVSqlValues rowIDValues(const std::vector<int64_t>& rowIDs) {
  ZIVSqlValues values;
  values.reserve(rowIDs.size() + 1);
  for (int64_t id : rowIDs) values.emplace_back(std::in_place_type<int64_t>, id);
  return values;
}

// "rowid IN (?,?,?)" for the ids, which are bound.
std::optional<ZIVSqlText> rowIDCondition(const std::vector<int64_t>& rowIDs, foundation::Error* error) {
  // An empty list is refused with error code 3 before any SQL is built. For example, three IDs
  // give "rowid IN (?,?,?)".
  if (!checkOrSetError(!rowIDs.empty(), error, 3, "Received empty row IDs to process")) return std::nullopt;
  return "rowid IN ("_sql + ZIVSqlText::placeholders(rowIDs.size()) + ")"_sql;
}

}  // namespace

bool ZIVDatabase::insertBundle(const ZIVPBMeasurementBundle& bundle, bool isRealtime, foundation::Error* error) {
  // The bundle must encode to non-empty bytes, or it is refused with error code 1.
  auto encoded = bundle.protoBuffer();
  if (!checkOrSetError(encoded && !encoded->empty(), error, 1, "Failed to insert nil bundle")) return false;
  auto appID = NanoGetString(&bundle, bundle_slot::kAppID);
  if (!checkOrSetError(appID && !appID->empty(), error, 1, "Failed to insert bundle without App ID")) return false;
  // The end time is in milliseconds and must be at least 1, or the bundle is refused with error
  // code 1.
  int64_t endTime = NanoGetInt64(&bundle, bundle_slot::kEndTime);
  if (!checkOrSetError(endTime >= 1, error, 1, "Failed to insert bundle without valid timestamp")) return false;
  // The sweep answers false when not due and true after it runs. Since `!` on the optional tests
  // only presence, only a failed sweep stops the insert.
  if (!maybeDeleteStaleData(error)) return false;  // nothing means the sweep failed
  // Milliseconds to seconds: 1500 becomes 1.5. This is the value stored in bundle_end_timestamp
  // and compared by the stale sweep.
  double endSeconds = static_cast<double>(endTime) / 1000.0;
  // A bundle whose end time lies beyond the maximum queue age from now, in either direction, is
  // only logged and is still stored.
  if (std::fabs(now() - endSeconds) > ZIVStoreSettings::current()->maxQueueTime()) {
    zivLog(kZIVStoringBundleOutsideMax);
  }
  // Rows hold gzip-compressed bytes. A failed or empty compression is refused with error code 2.
  auto compressed = vorare::zuz_dataByGzippingData(*encoded);
  if (!checkOrSetError(compressed && !compressed->empty(), error, 2, "Failed to compress bundle")) return false;
  zivLog(kZIVSavingBundle, {std::to_string(compressed->size())});
  // The retry count encoded in the bundle seeds the retry_count column. From then on the column is
  // what the reads apply back onto the bundle.
  ZIVColumnValues row = {{"bundle_end_timestamp"_id, endSeconds},
                         {"data"_id, std::move(*compressed)},
                         {"is_realtime"_id, int64_t{isRealtime ? 1 : 0}},
                         {"retry_count"_id, int64_t{NanoGetInt32(&bundle, bundle_slot::kRetryCount)}}};
  return store_->upsertRecord(row, "queue"_id, error);
}

namespace {

// What the reads below take from a queue row, from a record or from the current row of a
// statement (its blob read in place, without a copy).
struct QueueRow {
  // Set only on the record path. Statement rows always leave it false.
  bool empty = false;
  // Points into the record or into the statement's current row, so it must not outlive them.
  std::optional<std::span<const uint8_t>> data;
  std::optional<int64_t> retryCount;
  std::optional<int64_t> rowID;
};

// Only references the record's bytes, so the record must outlive the returned row.
QueueRow queueRowOfRecord(const ZIVRecord& record) {
  QueueRow row;
  row.empty = record.empty();
  if (const auto* data = zivBytesAt(record, "data")) row.data = std::span<const uint8_t>(*data);
  if (const auto* retries = zivInt64At(record, "retry_count")) row.retryCount = *retries;
  if (const auto* rowID = zivInt64At(record, "rowid")) row.rowID = *rowID;
  return row;
}

// The columns of queueRowsForUploadQuery, in its order.
constexpr int kRowIDColumn = 0;
// Must match the "rowid, data, retry_count" order in queueRowsForUploadQuery.
constexpr int kDataColumn = 1;
constexpr int kRetryCountColumn = 2;

// The row ID and retry count are taken only from integer columns. A NULL leaves them unset.
QueueRow queueRowOfStatement(const sqlite::Statement& statement) {
  QueueRow row;
  row.data = ZIVSqliteStore::blobAtColumn(statement, kDataColumn);
  if (statement.columnType(kRetryCountColumn) == sqlite::ColumnType::Integer) {
    row.retryCount = statement.columnInt64(kRetryCountColumn);
  }
  if (statement.columnType(kRowIDColumn) == sqlite::ColumnType::Integer) row.rowID = statement.columnInt64(kRowIDColumn);
  return row;
}

// The inflated bytes of a queue row's bundle; nothing, with `error`, when the row holds
// none or they do not inflate.
std::optional<std::vector<uint8_t>> inflatedBundleOfRow(const QueueRow& row, foundation::Error* error) {
  // An empty record is refused with error code 3. Statement rows never trip this check.
  if (!checkOrSetError(!row.empty, error, 3, "Cannot process empty rowData")) return std::nullopt;
  if (!checkOrSetError(row.data && !row.data->empty(), error, 3, "Cannot decompress an empty bundle data")) return {};
  foundation::Error inflateError;
  // Inflation is capped at kMaxInflatedBundleSize. An empty result also counts as failure,
  // reported with error code 2 and the inflater's description.
  auto inflated = vorare::zuz_dataByInflatingGzippedData(*row.data, ZIVDatabase::kMaxInflatedBundleSize, &inflateError);
  if (!inflated || inflated->empty()) {
    setErrorOut(error, 2, inflateError.localizedDescription);
    return std::nullopt;
  }
  return inflated;
}

std::optional<ZIVDatabase::BundleAndRowID> bundleAndRowIDOfRow(const QueueRow& row, foundation::Error* error) {
  auto inflated = inflatedBundleOfRow(row, error);
  if (!inflated) return std::nullopt;
  auto bundle = ZIVPBMeasurementBundle::fromBuffer(*inflated);
  if (!checkOrSetError(bundle != nullptr, error, 2, "Unable to parse bundle from decompressed data")) return {};
  // The column's retry count overrides the one in the bundle, so increments made in the database
  // reach the upload.
  if (row.retryCount) setBundleRetryCount(*bundle, *row.retryCount);
  // A row without a row ID gives nothing, even after it has decoded.
  if (!row.rowID) return std::nullopt;
  return ZIVDatabase::BundleAndRowID(std::move(bundle), *row.rowID);
}

std::optional<ZIVDatabase::SplitBundleAndRowID> splitBundleAndRowIDOfRow(const QueueRow& row,
                                                                       foundation::Error* error) {
  auto inflated = inflatedBundleOfRow(row, error);
  if (!inflated) return std::nullopt;
  // The inflated buffer is moved into the split bundle rather than copied.
  auto bundle = SplitBundle::fromBuffer(std::move(*inflated));
  if (!checkOrSetError(bundle.has_value(), error, 2, "Unable to parse bundle from decompressed data")) return {};
  if (row.retryCount) setBundleRetryCount(bundle->fields(), *row.retryCount);
  if (!row.rowID) return std::nullopt;
  return ZIVDatabase::SplitBundleAndRowID(std::move(*bundle), *row.rowID);
}

// A size that cannot be computed counts as 0, so that bundle never stops the read.
size_t encodedSizeOf(const std::unique_ptr<ZIVPBMeasurementBundle>& bundle) {
  return bundle->encodedSize().value_or(0);
}
size_t encodedSizeOf(const SplitBundle& bundle) { return bundle.encodedSize().value_or(0); }

// Steps through the queue rows an upload reads, oldest first, one row at a time, and hands
// each bundle that fits under `sizeLimit` to `take` as it is read (the first always fits);
// the read stops at the first bundle that does not fit, or once the total has reached the
// limit, so that it holds no more than the limit's bundles and one row. A row that does
// not inflate or decode is skipped and its row ID added to `unreadableRowIDs`.
template <class Read, class Take>
bool takeQueueRows(ZIVSqliteStore& store, const ZIVSqlText& query, const ZIVSqlValues& values, int64_t sizeLimit,
                   std::vector<int64_t>* unreadableRowIDs, const Read& read, const Take& take,
                   foundation::Error* error) {
  // The running size of the taken bundles. With a limit of 100 and sizes 60, 30, 50: 60 is taken
  // (the first always is), then 30 (90 is still under the limit), and 50 stops the read because
  // 140 is over.
  int64_t total = 0;
  bool any = false;
  // Returning false from this callback ends the read early. A first bundle of 120 under a limit of
  // 100 is still taken, and reading stops there.
  return store.readRowsForQuery(query, values, error, [&](const sqlite::Statement& statement) {
    const QueueRow row = queueRowOfStatement(statement);
    foundation::Error rowError;
    auto pair = read(row, &rowError);
    if (!pair) {
      // Unreadable rows add nothing to the total, and their rowError is dropped.
      if (unreadableRowIDs && row.rowID) unreadableRowIDs->push_back(*row.rowID);
      return true;
    }
    const auto size = static_cast<int64_t>(encodedSizeOf(pair->first));
    // Checked before taking, so the bundle that would pass the limit is never handed to `take`.
    if (any && total + size > sizeLimit) return false;
    total += size;
    any = true;
    take(std::move(*pair));
    return total < sizeLimit;
  });
}

}  // namespace

std::optional<ZIVDatabase::BundleAndRowID> ZIVDatabase::bundleAndRowIDFromRow(const ZIVRecord& row,
                                                                             foundation::Error* error) {
  // The record path for callers that already hold a queue record. It shares the same decoding as
  // the upload read.
  return bundleAndRowIDOfRow(queueRowOfRecord(row), error);
}

std::pair<ZIVSqlText, ZIVSqlValues> ZIVDatabase::queueRowsForUploadQuery(int64_t countLimit,
                                                                         const std::vector<int64_t>& excludedRowIDs) {
  // The columns must stay in the order of kRowIDColumn, kDataColumn and kRetryCountColumn.
  ZIVSqlText query = "SELECT rowid, data, retry_count FROM queue"_sql;
  ZIVSqlValues values;
  if (!excludedRowIDs.empty()) {
    // For example, excluded {4, 9} with limit 5 gives "... WHERE rowid NOT IN (?,?) ORDER BY
    // bundle_end_timestamp ASC LIMIT ?" with the values 4, 9, 5.
    query += " WHERE rowid NOT IN ("_sql + ZIVSqlText::placeholders(excludedRowIDs.size()) + ")"_sql;
    values = rowIDValues(excludedRowIDs);
  }
  // Oldest end time first. The LIMIT value is always the last one bound.
  query += " ORDER BY bundle_end_timestamp ASC LIMIT ?"_sql;
  values.emplace_back(std::in_place_type<int64_t>, countLimit);
  return {std::move(query), std::move(values)};
}

std::optional<std::vector<ZIVDatabase::BundleAndRowID>> ZIVDatabase::queryBundlesWithCountLimit(
    int64_t countLimit, int64_t sizeLimit, foundation::Error* error) {
  // No exclusions, and unreadable rows are not reported.
  return queryBundlesWithCountLimit(countLimit, sizeLimit, {}, nullptr, error);
}

std::optional<std::vector<ZIVDatabase::BundleAndRowID>> ZIVDatabase::queryBundlesWithCountLimit(
    int64_t countLimit, int64_t sizeLimit, const std::vector<int64_t>& excludedRowIDs,
    std::vector<int64_t>* unreadableRowIDs, foundation::Error* error) {
  auto [query, values] = queueRowsForUploadQuery(countLimit, excludedRowIDs);
  std::vector<BundleAndRowID> taken;
  // If the read fails, everything already taken is discarded and nothing is returned.
  if (!takeQueueRows(*store_, query, values, sizeLimit, unreadableRowIDs, bundleAndRowIDOfRow,
                     [&](BundleAndRowID bundle) { taken.push_back(std::move(bundle)); }, error)) {
    return std::nullopt;
  }
  return taken;
}

bool ZIVDatabase::visitBundlesWithCountLimit(int64_t countLimit, int64_t sizeLimit,
                                             const std::vector<int64_t>& excludedRowIDs,
                                             std::vector<int64_t>* unreadableRowIDs,
                                             const std::function<void(SplitBundleAndRowID bundle)>& take,
                                             foundation::Error* error) {
  auto [query, values] = queueRowsForUploadQuery(countLimit, excludedRowIDs);
  // Hands each split bundle to `take` as it is read, instead of collecting them into a vector.
  return takeQueueRows(*store_, query, values, sizeLimit, unreadableRowIDs, splitBundleAndRowIDOfRow, take, error);
}

std::optional<std::vector<ZIVDatabase::BundleAndRowID>> ZIVDatabase::queryBundlesWithRowIDs(
    const std::vector<int64_t>& rowIDs, foundation::Error* error) {
  auto condition = rowIDCondition(rowIDs, error);
  if (!condition) return std::nullopt;
  // There is no ORDER BY, so bundles come back in whatever order the query yields them.
  auto rows = store_->recordsForQuery("SELECT rowid, data, retry_count FROM queue WHERE "_sql + *condition,
                                      rowIDValues(rowIDs), error);
  if (!rows) return std::nullopt;
  std::vector<BundleAndRowID> bundles;
  for (const auto& row : *rows) {
    foundation::Error rowError;
    // Rows that do not decode are skipped silently, so fewer bundles than IDs may come back.
    if (auto pair = bundleAndRowIDFromRow(row, &rowError)) bundles.push_back(std::move(*pair));
  }
  return bundles;
}

bool ZIVDatabase::deleteBundlesWithRowIDs(const std::vector<int64_t>& rowIDs, foundation::Error* error) {
  auto condition = rowIDCondition(rowIDs, error);
  if (!condition) return false;
  // Success means the delete ran. The number of rows removed is not used.
  return store_->deleteRecordsFromTableWithName("queue"_id, *condition, rowIDValues(rowIDs), error).has_value();
}

bool ZIVDatabase::incrementRetryCounterForBundlesWithIDs(const std::vector<int64_t>& rowIDs,
                                                         foundation::Error* error) {
  // An empty list is refused with error code 1.
  if (!checkOrSetError(!rowIDs.empty(), error, 1, "Failed to increment retry counter")) return false;
  // A probe run with a null error: it only decides whether to log, and its failure is ignored.
  auto atLimit =
      booleanQuery("SELECT EXISTS (SELECT 1 FROM queue WHERE retry_count = ? LIMIT 1)"_sql, {kMaxRetryCount}, nullptr);
  if (atLimit.value_or(false)) {
    zivLog(kZIVNumberUploadRetriesExceeds);
  }
  auto condition = rowIDCondition(rowIDs, error);
  if (!condition) return false;
  auto values = rowIDValues(rowIDs);
  // The ceiling is appended after the IDs to fill the last placeholder. Rows already at the
  // ceiling are not incremented, so retry_count never passes the int32 maximum.
  values.emplace_back(std::in_place_type<int64_t>, kMaxRetryCount);
  return store_->increaseColumn("retry_count"_id, 1, "queue"_id, *condition + " AND retry_count < ?"_sql, values,
                                error);
}

std::optional<bool> ZIVDatabase::maybeDeleteStaleData(foundation::Error* error) {
  // With an interval of 3600, a last sweep at 1000 and now at 4000, the gap of 3000 is not over
  // the interval, so the call answers false. Because fabs is used, the clock moving back by more
  // than the interval also triggers a sweep.
  double current = now();
  double last = persistedConfig_ ? persistedConfig_->lastDeleteStaleBundlesTimestamp() : 0.0;
  auto settings = ZIVStoreSettings::current();
  if (std::fabs(current - last) <= settings->databaseDeleteStaleBundlesInterval()) return false;
  double maxAge = settings->maxQueueTime();
  // Raw events are swept first, then bundles. If either fails, the result is nothing and the
  // timestamp is left as it was, so the next call tries again.
  if (!deleteStaleRawEventsDataOlderThanMaxAge(maxAge, error)) return std::nullopt;
  if (!deleteStaleBundlesOlderThanMaxAge(maxAge, error)) return std::nullopt;
  // Without a persisted config, last stays 0.0, so every later call sweeps again.
  if (persistedConfig_) persistedConfig_->setLastDeleteStaleBundlesTimestamp(current);
  return true;
}

bool ZIVDatabase::deleteStaleBundlesOlderThanMaxAge(double maxAge, foundation::Error* error) {
  // A negative age is refused with error code 1.
  if (!checkOrSetError(maxAge >= 0, error, 1, "Cannot delete stale bundles after negative time period")) return false;
  return store_
      ->deleteRecordsFromTableWithName("queue"_id, "abs(bundle_end_timestamp - cast(? as REAL)) > cast(? as REAL)"_sql,
                                       {now(), maxAge}, error)
      .has_value();
}

std::optional<bool> ZIVDatabase::isQueuedBundleTableEmpty(foundation::Error* error) {
  // True when the queue has no rows. Nothing when the query fails.
  return booleanQuery("SELECT NOT EXISTS (SELECT 1 FROM queue LIMIT 1)"_sql, {}, error);
}

std::optional<bool> ZIVDatabase::containsRealtimeBundlesWithError(foundation::Error* error) {
  // True when at least one queued bundle is marked realtime.
  return booleanQuery("SELECT EXISTS (SELECT 1 FROM queue WHERE is_realtime = 1 LIMIT 1)"_sql, {}, error);
}

std::optional<double> ZIVDatabase::queryLatestBundleTime(foundation::Error* error) {
  // The latest bundle end time in seconds, as written by insertBundle.
  auto number = store_->numberForQuery("SELECT MAX(bundle_end_timestamp) FROM queue"_sql, {}, error);
  if (!number) return std::nullopt;
  return zivNumberToDouble(*number);
}

}  // namespace analytics
