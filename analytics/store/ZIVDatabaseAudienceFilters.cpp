// Audience filters (tables event_filters, property_filters) and each audience's filter
// results (table audience_filter_values).
#include <set>

#include "analytics/config/ZIVError.h"
#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/sqlite/Statement.h"

namespace analytics {
namespace {

// When zivBytesAt finds nothing for the column (a null pointer), the result is an empty byte
// array, so a missing or NULL results column reads the same as an empty one.
ZIVBytes bytesAt(const ZIVRecord& row, const std::string& column) {
  const auto* bytes = zivBytesAt(row, column);
  return bytes ? *bytes : ZIVBytes{};
}

// An INTEGER column as a record read would give it to zivInt32At: an integer or a
// double truncated, anything else 0.
int32_t filterRowInt32At(const sqlite::Statement& statement, int column) {
  // Example: a stored 7 gives 7 and a stored 7.9 goes through int64 to 7, while text, a blob or
  // NULL give 0. An integer outside the int32 range is narrowed by the cast, not rejected.
  switch (statement.columnType(column)) {
    case sqlite::ColumnType::Integer: return static_cast<int32_t>(statement.columnInt64(column));
    case sqlite::ColumnType::Float: return static_cast<int32_t>(static_cast<int64_t>(statement.columnDouble(column)));
    default: return 0;
  }
}

// A blob column copied out; none (nothing stored, or an empty blob after its line) reads
// as no bytes.
ZIVBytes filterRowBytesAt(const sqlite::Statement& statement, int column) {
  // The span blobAtColumn returns is copied here, so the result does not depend on the statement
  // once the row callback returns.
  auto bytes = ZIVSqliteStore::blobAtColumn(statement, column);
  return bytes ? ZIVBytes(bytes->begin(), bytes->end()) : ZIVBytes{};
}

std::optional<ZIVFilterResult> filterResultFromRow(const ZIVRecord& row, foundation::Error* error) {
  // An empty record fails with code 3 and no result. Otherwise the audience ID comes through
  // zivInt32At and both result columns go through bytesAt, so missing blobs become empty arrays.
  if (!checkOrSetError(!row.empty(), error, 3, "Received empty dictionary for getting filter result")) return {};
  return ZIVFilterResult::initWithAudienceID(zivInt32At(row, "audience_id"), bytesAt(row, "current_results"),
                                             bytesAt(row, "previous_results"));
}

// The texts of one filter table's writes.
struct FilterTable {
  // Used as the target table for updateFilters' upsert; the delete paths pass their table
  // identifiers separately and take only emptyArrayToDelete from here.
  ZIVIdentifier table;
  // The column that holds the filtered name; it differs between the two tables (event_name or
  // property_name).
  ZIVIdentifier nameColumn;
  // The four texts are the error messages: the first three are reported by updateFilters, and
  // emptyArrayToDelete by deleteEventFilters and deletePropertyFilters.
  const char* emptyArrayToUpdate;
  const char* emptyName;
  const char* emptyData;
  const char* emptyArrayToDelete;
};

// The event table's entry, whose name column is event_name.
const FilterTable kEventFilterTable = {"event_filters"_id,
                                       "event_name"_id,
                                       "Received empty event filters to update",
                                       "Received event filter with empty event name for getting dictionary "
                                       "representation",
                                       "Received event filter with empty data for getting dictionary representation",
                                       "Received empty event filters to delete"};
// The property table's entry, whose name column is property_name; the rest mirrors
// kEventFilterTable.
const FilterTable kPropertyFilterTable = {
    "property_filters"_id,
    "property_name"_id,
    "Received empty property filters to update",
    "Received property filter with empty property name for getting dictionary representation",
    "Received property filter with empty data for getting dictionary representation",
    "Received empty property filters to delete"};

}  // namespace

std::optional<std::map<int32_t, ZIVFilterResult>> ZIVDatabase::allFilterResults(foundation::Error* error) {
  // Each row is turned into a result by filterResultFromRow, so an empty record makes the whole
  // read fail with code 3.
  auto results = allDataTypesFromTableWithName<ZIVFilterResult>("audience_filter_values"_id, -1, error,
                                                                filterResultFromRow);
  // A failed read is not "no results": the caller gets nothing and the error.
  if (!results) return std::nullopt;
  std::map<int32_t, ZIVFilterResult> byAudience;
  // If two results share an audience ID, insert_or_assign keeps the later one in read order.
  for (auto& result : *results) byAudience.insert_or_assign(result.audienceID(), std::move(result));
  return byAudience;
}

std::optional<ZIVFilterResult> ZIVDatabase::filterResultForAudienceID(int32_t audienceID, foundation::Error* error) {
  static const ZIVSqlText kQuery =
      "SELECT audience_id, current_results, previous_results FROM audience_filter_values WHERE audience_id = ?"_sql;
  std::optional<ZIVFilterResult> found;
  // The key is bound as an int64 parameter. Only the first row is turned into a result; any
  // further row with the same ID is skipped, and the callback still returns true for it.
  const bool read = store_->readRowsForQuery(kQuery, {int64_t{audienceID}}, error, [&](const sqlite::Statement& row) {
    if (!found) {
      // One column after the other, as a record read logs them.
      ZIVBytes current = filterRowBytesAt(row, 1);
      ZIVBytes previous = filterRowBytesAt(row, 2);
      found = ZIVFilterResult::initWithAudienceID(filterRowInt32At(row, 0), std::move(current), std::move(previous));
    }
    return true;
  });
  // A read that succeeds without any row leaves found empty, so the caller also gets nullopt for
  // an audience with no stored results.
  if (!read) return std::nullopt;
  return found;
}

bool ZIVDatabase::updateFilterResults(const std::vector<ZIVFilterResult>& results, foundation::Error* error) {
  // The text upsertRecord makes for these columns, made once.
  static const ZIVSqlText kUpsert =
      "INSERT OR REPLACE INTO audience_filter_values (audience_id, current_results, previous_results) VALUES (?, ?, "
      "?);"_sql;
  // An empty list fails with code 1 before anything is written.
  if (!checkOrSetError(!results.empty(), error, 1, "Received empty filter results to update")) return false;
  for (const auto& result : results) {
    // Every result must carry current results. If one lacks them, the loop stops there with code
    // 3, and results earlier in the list have already been written, since this method opens no
    // transaction.
    if (!checkOrSetError(!result.currentResults().empty(), error, 3,
                         "Received filter result with empty data for getting dictionary representation")) {
      return false;
    }
    // Empty previous results are stored as NULL, not as an empty blob. On the way back both
    // bytesAt and filterRowBytesAt read NULL as no bytes, so the round trip gives the same empty
    // array.
    ZIVSqlValue previous = ZIVSqlNull{};
    if (!result.previousResults().empty()) previous = result.previousResults();
    // The three values follow the column order in kUpsert: audience ID, then current results, then
    // previous results.
    if (!store_->upsertWithText(kUpsert, {int64_t{result.audienceID()}, result.currentResults(), std::move(previous)},
                              error)) {
      return false;
    }
  }
  return true;
}

bool ZIVDatabase::deleteFilterResults(const std::vector<ZIVFilterResult>& results, foundation::Error* error) {
  if (!checkOrSetError(!results.empty(), error, 1, "Received empty filter results to delete")) return false;
  // The set drops repeated audience IDs and sorts them. Example: results for audiences 5, 3 and 5
  // bind {3, 5} into "audience_id IN (?, ?)".
  std::set<int32_t> distinct;
  for (const auto& result : results) distinct.insert(result.audienceID());
  ZIVSqlValues ids(distinct.begin(), distinct.end());
  // Only success matters here; the count of deleted rows that deleteRecordsFromTableWithName may
  // return is dropped.
  return store_
      ->deleteRecordsFromTableWithName("audience_filter_values"_id,
                                       "audience_id IN ("_sql + ZIVSqlText::placeholders(ids.size()) + ")"_sql, ids,
                                       error)
      .has_value();
}

std::optional<std::vector<int32_t>> ZIVDatabase::allAudienceIDs(foundation::Error* error) {
  auto rows = store_->recordsForQuery(
      "SELECT audience_id FROM event_filters UNION SELECT audience_id FROM property_filters"_sql, {}, error);
  if (!rows) return std::nullopt;
  std::vector<int32_t> ids;
  for (const auto& row : *rows) {
    auto id = zivNumberAsInt64(row, "audience_id");
    // A row whose audience_id is not a number fails the whole call with code 1, even if other IDs
    // were already read.
    if (!checkOrSetError(id.has_value(), error, 1, "Received nil audience ID for querying all audience IDs")) {
      return std::nullopt;
    }
    // The int64 read is narrowed to int32 by the cast; values outside that range are not checked.
    ids.push_back(static_cast<int32_t>(*id));
  }
  return ids;
}

namespace {

// Every row of one filter table whose name column holds `name`, in table order.
bool readAudienceFilterRows(ZIVSqliteStore& store, const ZIVSqlText& query, const std::string& name,
                    const ZIVDatabase::AudienceFilterRowReader& reader, foundation::Error* error) {
  // Columns 0, 1 and 2 must be audience_id, filter_id and data, in that order, in both callers'
  // queries. A NULL data column reaches the reader as an empty span.
  return store.readRowsForQuery(query, {name}, error, [&](const sqlite::Statement& row) {
    reader({filterRowInt32At(row, 0), filterRowInt32At(row, 1),
            ZIVSqliteStore::blobAtColumn(row, 2).value_or(std::span<const uint8_t>{})});
    return true;
  });
}

}  // namespace

bool ZIVDatabase::readEventFilterRows(const std::string& eventName, const AudienceFilterRowReader& row,
                                      foundation::Error* error) {
  static const ZIVSqlText kQuery = "SELECT audience_id, filter_id, data FROM event_filters WHERE event_name = ?"_sql;
  // An empty event name is rejected with code 1 before any query runs.
  if (!checkOrSetError(!eventName.empty(), error, 1, "Received empty event name for getting event filters")) {
    return false;
  }
  return readAudienceFilterRows(*store_, kQuery, eventName, row, error);
}

bool ZIVDatabase::readPropertyFilterRows(const std::string& propertyName, const AudienceFilterRowReader& row,
                                         foundation::Error* error) {
  static const ZIVSqlText kQuery =
      "SELECT audience_id, filter_id, data FROM property_filters WHERE property_name = ?"_sql;
  // An empty property name is rejected in the same way, with code 1 and no query.
  if (!checkOrSetError(!propertyName.empty(), error, 1, "Received empty property name for getting property filters")) {
    return false;
  }
  return readAudienceFilterRows(*store_, kQuery, propertyName, row, error);
}

ZIVAudienceFilterFlags eventFilterFlagsOf(const ZIVPBEventFilter& message) {
  namespace slot = event_filter_slot;
  // The three flags are read from the message in the order session scoped, dynamic, sequence,
  // which must match the field order of ZIVAudienceFilterFlags.
  return {NanoGetBool(&message, slot::kSessionScoped), NanoGetBool(&message, slot::kDynamic),
          NanoGetBool(&message, slot::kSequence)};
}

ZIVAudienceFilterFlags propertyFilterFlagsOf(const ZIVPBPropertyFilter& message) {
  namespace slot = property_filter_slot;
  return {NanoGetBool(&message, slot::kSessionScoped), NanoGetBool(&message, slot::kDynamic),
          NanoGetBool(&message, slot::kSequence)};
}

// Stored bytes that do not parse as an event filter give value-initialized flags rather than an
// error, so one bad row does not stop a read.
ZIVAudienceFilterFlags eventFilterFlagsFromData(std::span<const uint8_t> data) {
  auto message = ZIVPBEventFilter::fromBuffer(data);
  return message ? eventFilterFlagsOf(*message) : ZIVAudienceFilterFlags{};
}

// The property counterpart of eventFilterFlagsFromData: unparseable bytes give value-initialized
// flags.
ZIVAudienceFilterFlags propertyFilterFlagsFromData(std::span<const uint8_t> data) {
  auto message = ZIVPBPropertyFilter::fromBuffer(data);
  return message ? propertyFilterFlagsOf(*message) : ZIVAudienceFilterFlags{};
}

namespace {

// The rows `readRows` hands over as records, each with the flags of its message.
template <class Filter, class ReadRows>
std::optional<std::vector<Filter>> filtersOfName(const ReadRows& readRows, const std::string& name,
                                                 ZIVAudienceFilterFlags (*flagsFromData)(std::span<const uint8_t>),
                                                 foundation::Error* error) {
  std::vector<Filter> filters;
  const bool read = readRows(
      name,
      [&](const ZIVDatabase::AudienceFilterRow& row) {
        // The name stored in each filter is the requested one, not read from a column. The data
        // span is copied into the filter, and the flags are decoded from the same bytes.
        filters.push_back(Filter::initWithAudienceID(row.audienceID, row.filterID, name,
                                                     ZIVBytes(row.data.begin(), row.data.end()), flagsFromData(row.data)));
      },
      error);
  // A read that fails part way discards the filters gathered so far rather than returning a
  // partial list.
  if (!read) return std::nullopt;
  return filters;
}

}  // namespace

std::optional<std::vector<ZIVEventFilter>> ZIVDatabase::eventFiltersForEventName(const std::string& eventName,
                                                                                 foundation::Error* error) {
  // The lambda gives the member function the shape filtersOfName calls, so both tables share one
  // template.
  return filtersOfName<ZIVEventFilter>(
      [this](const std::string& name, const AudienceFilterRowReader& row, foundation::Error* e) {
        return readEventFilterRows(name, row, e);
      },
      eventName, eventFilterFlagsFromData, error);
}

std::optional<std::vector<ZIVPropertyFilter>> ZIVDatabase::propertyFiltersForPropertyName(
    const std::string& propertyName, foundation::Error* error) {
  return filtersOfName<ZIVPropertyFilter>(
      [this](const std::string& name, const AudienceFilterRowReader& row, foundation::Error* e) {
        return readPropertyFilterRows(name, row, e);
      },
      propertyName, propertyFilterFlagsFromData, error);
}

std::optional<std::map<int32_t, std::vector<int32_t>>> ZIVDatabase::allSessionScopedFilters(
    foundation::Error* error) {
  // UNION drops duplicate (audience_id, filter_id) pairs, so a pair present in both tables is
  // listed once. Only rows stored with session_scoped 1 match, as updateFilters writes them.
  auto rows = store_->recordsForQuery(
      "SELECT audience_id, filter_id FROM event_filters WHERE session_scoped = 1 UNION SELECT audience_id, filter_id "
      "FROM property_filters WHERE session_scoped = 1"_sql,
      {}, error);
  if (!rows) return std::nullopt;
  std::map<int32_t, std::vector<int32_t>> filters;
  // Groups filter IDs by audience. Example: rows (1,10), (1,11) and (2,10) give {1: [10, 11], 2:
  // [10]}.
  for (const auto& row : *rows) filters[zivInt32At(row, "audience_id")].push_back(zivInt32At(row, "filter_id"));
  return filters;
}

namespace {

template <class Filter>
bool updateFilters(ZIVSqliteStore& store, const FilterTable& texts, const std::vector<Filter>& filters,
                   foundation::Error* error) {
  // An empty list fails with code 1.
  if (!checkOrSetError(!filters.empty(), error, 1, texts.emptyArrayToUpdate)) return false;
  for (const auto& filter : filters) {
    // Each filter needs a non-empty name and data, or it fails with code 3. The first bad filter
    // stops the loop, and filters before it are already written.
    if (!checkOrSetError(!filter.filteredName().empty(), error, 3, texts.emptyName) ||
        !checkOrSetError(!filter.data().empty(), error, 3, texts.emptyData)) {
      return false;
    }
    // session_scoped is written as 0 or 1 so that allSessionScopedFilters' "session_scoped = 1"
    // matches.
    if (!store.upsertRecord({{"audience_id"_id, int64_t{filter.audienceID()}},
                             {"filter_id"_id, int64_t{filter.filterID()}},
                             {texts.nameColumn, filter.filteredName()},
                             {"data"_id, filter.data()},
                             {"session_scoped"_id, int64_t{filter.isSessionScoped() ? 1 : 0}}},
                            texts.table, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ZIVDatabase::updateEventFilters(const std::vector<ZIVEventFilter>& filters, foundation::Error* error) {
  return updateFilters(*store_, kEventFilterTable, filters, error);
}

bool ZIVDatabase::updatePropertyFilters(const std::vector<ZIVPropertyFilter>& filters, foundation::Error* error) {
  return updateFilters(*store_, kPropertyFilterTable, filters, error);
}

bool ZIVDatabase::inOneTransaction(const std::function<bool()>& work, foundation::Error* error) {
  // Transactions do not nest: inside the caller's, its commit or rollback covers the work.
  if (store_->isInTransaction()) return work();
  // Outside a transaction the work gets its own, and its boolean result is what
  // performTransactionWithError reports.
  return store_->performTransactionWithError(error, work);
}

namespace {

// One bound delete per filter: a single statement joining many keys would grow past
// SQLite's expression depth (about a thousand terms).
bool deleteFilters(ZIVSqliteStore& store, ZIVIdentifier table, const std::vector<const ZIVAudienceFilter*>& filters,
                   foundation::Error* error) {
  // Each filter is matched on both audience_id and filter_id. A delete that matches no row still
  // counts as success, because only has_value is checked.
  for (const auto* filter : filters) {
    if (!store
             .deleteRecordsFromTableWithName(table, "audience_id = ? AND filter_id = ?"_sql,
                                             {int64_t{filter->audienceID()}, int64_t{filter->filterID()}}, error)
             .has_value()) {
      return false;
    }
  }
  return true;
}

template <class Filter>
std::vector<const ZIVAudienceFilter*> pointersTo(const std::vector<Filter>& filters) {
  std::vector<const ZIVAudienceFilter*> pointers;
  for (const auto& filter : filters) pointers.push_back(&filter);
  return pointers;
}

}  // namespace

bool ZIVDatabase::deleteFiltersInOneTransaction(ZIVIdentifier table,
                                                const std::vector<const ZIVAudienceFilter*>& filters,
                                                foundation::Error* error) {
  // The deletes report into this separate error, so the transaction's own error in the caller's
  // slot can be replaced by it below. A non-empty domain means a delete set it.
  foundation::Error workError;
  bool done = inOneTransaction([&] { return deleteFilters(*store_, table, filters, &workError); }, error);
  // The failed delete's own error says more than "Transaction failed".
  if (!done && error && !workError.domain.empty()) *error = workError;
  return done;
}

bool ZIVDatabase::deleteEventFilters(const std::vector<ZIVEventFilter>& filters, foundation::Error* error) {
  // The empty-list check runs before a transaction is opened, with code 1 and the event table's
  // text.
  if (!checkOrSetError(!filters.empty(), error, 1, kEventFilterTable.emptyArrayToDelete)) return false;
  return deleteFiltersInOneTransaction("event_filters"_id, pointersTo(filters), error);
}

bool ZIVDatabase::deletePropertyFilters(const std::vector<ZIVPropertyFilter>& filters, foundation::Error* error) {
  // Same check with the property table's text.
  if (!checkOrSetError(!filters.empty(), error, 1, kPropertyFilterTable.emptyArrayToDelete)) return false;
  return deleteFiltersInOneTransaction("property_filters"_id, pointersTo(filters), error);
}

bool ZIVDatabase::deleteAllEventFilters(foundation::Error* error) {
  // No checks: every row of the table is removed.
  return store_->deleteAllRecordsFromTableWithName("event_filters"_id, error);
}

bool ZIVDatabase::deleteAllPropertyFilters(foundation::Error* error) {
  return store_->deleteAllRecordsFromTableWithName("property_filters"_id, error);
}

}  // namespace analytics
