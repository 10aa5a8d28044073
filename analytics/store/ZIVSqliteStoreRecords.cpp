/*
 * Answers questions about tables and reads and writes their rows, building SQL from ZIVSqlText
 * pieces in which table and column names are spliced in and values are bound as parameters. Each
 * public method first checks its arguments and that the database is open, setting an error with a
 * numeric code through checkOrSetError and returning empty or false when a check fails. Writes go
 * through runWrite. Reads go through readRowsForQuery, which steps a leased statement and hands
 * each row to a callback; recordsForQuery builds records on top of it. numberForQuery steps its
 * own lease. A lease is released when it leaves scope, and that resets a cached statement for its
 * next user.
 */
#include <cctype>
#include <string_view>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVSqliteStore.h"
#include "analytics/store/ZIVSqliteStoreLease.h"
#include "analytics/store/ZIVStoreLog.h"
#include "platform/sqlite/Statement.h"

// The store's records: introspection, writes of records and reads of rows.

namespace analytics {
namespace {

// Upper-cases each of the first six characters and compares them with SELECT. So "select * from t"
// passes, while " SELECT" with a leading blank or a query starting with WITH fails. Text shorter
// than six characters fails before any character is read.
bool startsWithSelect(const std::string& text) {
  static constexpr std::string_view kSelect = "SELECT";
  if (text.size() < kSelect.size()) return false;
  for (size_t i = 0; i < kSelect.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != kSelect[i]) return false;
  }
  return true;
}

}  // namespace

// --- Introspection.

std::optional<bool> ZIVSqliteStore::tableExists(ZIVIdentifier table, foundation::Error* error) {
  // The name is bound as a value rather than spliced into the SQL. Only tables match, so a view or
  // index with that name gives false. A failed query gives nullopt with the error set, which
  // callers must tell apart from false (table missing).
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for table exists")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Table exists failed. Database not open.")) return {};
  auto rows = recordsForQuery("SELECT name FROM sqlite_master WHERE type='table' AND name=?"_sql, {table.text()},
                              error);
  if (!rows) return std::nullopt;
  return !rows->empty();
}

std::optional<std::vector<std::string>> ZIVSqliteStore::readTableInfo(ZIVIdentifier table, bool withTypes,
                                                                      std::map<std::string, std::string>* types,
                                                                      const char* operation,
                                                                      foundation::Error* error) {
  auto lease = statementForQuery("PRAGMA table_info("_sql + ZIVSqlText(table) + ")"_sql, {}, error);
  if (!lease) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    auto result = step(lease->statement());
    if (result == sqlite::StepResult::Done) break;
    if (result == sqlite::StepResult::Failed) {
      setDatabaseError(error, operation);
      return std::nullopt;
    }
    std::string name = lease->statement().columnText(1);
    if (name.empty()) continue;
    if (withTypes) {
      std::string type = lease->statement().columnText(2);
      if (type.empty()) continue;
      (*types)[name] = type;
    }
    names.push_back(name);
  }
  return names;
}

std::optional<std::vector<std::string>> ZIVSqliteStore::columnsForTableWithName(ZIVIdentifier table,
                                                                                foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for get columns")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Get table columns failed. Database not open.")) return {};
  // Gives names only. An unknown table gives an empty list rather than an error.
  return readTableInfo(table, false, nullptr, "get table columns", error);
}

std::optional<std::map<std::string, std::string>> ZIVSqliteStore::columnInfoForTableWithName(
    ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for column info")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Get table column info failed. Database not open.")) return {};
  std::map<std::string, std::string> types;
  // The name list is dropped. Only the map filled through the pointer is returned, keyed by name
  // with the type as declared, e.g. {"count": "INTEGER"}.
  if (!readTableInfo(table, true, &types, "get table column info", error)) return std::nullopt;
  return types;
}

// --- Records.

std::optional<int64_t> ZIVSqliteStore::rowCountForTableWithName(ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for row count")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Row count failed. Database not open.")) return {};
  // count(1) counts every row and is never NULL, so numberForQuery gives an Integer here. The text
  // has no WHERE, so it is cached per table.
  auto number = numberForQuery("SELECT count(1) FROM "_sql + ZIVSqlText(table), {}, error);
  if (!number) return std::nullopt;
  return zivNumberToInt64(*number);
}

std::optional<int64_t> ZIVSqliteStore::rowCountForTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                                const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for row count")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Row count failed. Database not open.")) return {};
  // Only the value is bound. The placeholder makes this text cacheable even though it contains
  // WHERE.
  auto number = numberForQuery("SELECT count(1) FROM "_sql + ZIVSqlText(table) + " WHERE "_sql + ZIVSqlText(column) +
                                   "=?"_sql,
                               {value}, error);
  if (!number) return std::nullopt;
  return zivNumberToInt64(*number);
}

// Builds INSERT OR REPLACE, so a row matching an existing primary or unique key replaces that row.
// For example, a record {a: 1, b: "x"} for table t gives INSERT OR REPLACE INTO t (a, b) VALUES
// (?, ?); with [1, "x"] bound, where a, b and t are rendered by ZIVSqlText.
bool ZIVSqliteStore::upsertRecord(const ZIVColumnValues& record, ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!record.empty(), error, 1, "Received empty record for upsert")) return false;
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for upsert")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Upsert record failed. Database not open.")) return false;
  std::vector<ZIVSqlText> columns;
  ZIVSqlValues values;
  // Columns and values are filled in the same loop, so the nth placeholder binds the nth column's
  // value.
  for (const auto& [column, value] : record) {
    columns.emplace_back(column);
    values.push_back(value);
  }
  auto sql = "INSERT OR REPLACE INTO "_sql + ZIVSqlText(table) + " ("_sql + ZIVSqlText::joined(columns, ", "_sql) +
             ") VALUES ("_sql;
  // One "?" is made per value, keeping the placeholder count equal to the number of bound values.
  std::vector<ZIVSqlText> marks(values.size(), "?"_sql);
  sql += ZIVSqlText::joined(marks, ", "_sql) + ");"_sql;
  // Cached: this is the path every stored event takes.
  return upsertWithText(sql, values, error);
}

// Runs caller-built text through the statement cache. The text must carry one placeholder per
// value, in order.
bool ZIVSqliteStore::upsertWithText(const ZIVSqlText& sql, const ZIVSqlValues& values, foundation::Error* error) {
  if (!checkOrSetError(isOpen(), error, 2, "Upsert record failed. Database not open.")) return false;
  return runWrite(sql, values, false, "execute statement", error);
}

// Every column in record is set, and value is bound last for the WHERE column. With record {a: 1,
// b: 2} and key id = 7, the bound list is [1, 2, 7].
bool ZIVSqliteStore::updateRecord(const ZIVColumnValues& record, ZIVIdentifier table, ZIVIdentifier column,
                                  const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!record.empty(), error, 1, "Empty record for update")) return false;
  if (!checkOrSetError(!table.text().empty(), error, 1, "Empty table name for update")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Empty column name for update")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Update record failed. Database not open.")) return false;
  std::vector<ZIVSqlText> sets;
  ZIVSqlValues values;
  for (const auto& [name, v] : record) {
    sets.push_back(ZIVSqlText(name) + "=?"_sql);
    values.push_back(v);
  }
  // Appended after the SET values because the WHERE placeholder comes last in the text.
  values.push_back(value);
  auto sql = "UPDATE "_sql + ZIVSqlText(table) + " SET "_sql + ZIVSqlText::joined(sets, ","_sql) + " WHERE "_sql +
             ZIVSqlText(column) + "=?"_sql;
  // Cached: the day's counts are updated for every event.
  return runWrite(sql, values, false, "execute statement", error);
}

// Has no WHERE, so every row of the table gets the value.
bool ZIVSqliteStore::updateAllRecordsInTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                     const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Empty table name for update")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Empty column name for update")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Update record failed. Database not open.")) return false;
  return runWrite("UPDATE "_sql + ZIVSqlText(table) + " SET "_sql + ZIVSqlText(column) + "=?"_sql, {value}, false,
                  "update all records value", error);
}

// Reads the column info first and accepts the column only if its declared type, upper-cased, is
// exactly INTEGER, so a column declared INT or BIGINT is refused. The condition is spliced, and
// its placeholders bind after the amount: column hits, amount 3, condition "day=?" and params
// ["mon"] bind [3, "mon"].
bool ZIVSqliteStore::increaseColumn(ZIVIdentifier column, int64_t amount, ZIVIdentifier table,
                                    const ZIVSqlText& condition, const ZIVSqlValues& parameterValues,
                                    foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Empty table name for increase column")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Empty column name for increase column")) return false;
  if (!checkOrSetError(!condition.empty(), error, 1, "Empty condition for increase column")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Increase column failed. Database not open.")) return false;
  // An unknown table gives an empty map, so the lookup below fails with "Invalid column or table
  // name".
  auto info = columnInfoForTableWithName(table, error);
  if (!info) return false;
  auto found = info->find(column.text());
  if (!checkOrSetError(found != info->end(), error, 1, "Invalid column or table name")) return false;
  if (!checkOrSetError(zivUpperASCII(found->second) == "INTEGER", error, 1, "Column type is not integer.")) return false;
  // The amount is bound (first), then the condition's values.
  ZIVSqlValues values{amount};
  values.insert(values.end(), parameterValues.begin(), parameterValues.end());
  return runWrite("UPDATE "_sql + ZIVSqlText(table) + " SET "_sql + ZIVSqlText(column) + " = "_sql +
                      ZIVSqlText(column) + " + ? WHERE "_sql + condition,
                  values, false, "increase records value", error);
}

// fresh is true here, so the statement is prepared for this call and finalized after it rather
// than taken from the cache.
bool ZIVSqliteStore::deleteRecordFromTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                   const ZIVSqlValue& value, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for delete record")) return false;
  if (!checkOrSetError(!column.text().empty(), error, 1, "Received empty column for delete record")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Delete record failed. Database not open.")) return false;
  return runWrite("DELETE FROM "_sql + ZIVSqlText(table) + " WHERE "_sql + ZIVSqlText(column) + "=?"_sql, {value},
                  true, "delete record", error);
}

// The condition is spliced and parameterValues fill its placeholders. On success the result is
// database_->changes(), read right after the DELETE stepped, e.g. 4 when four rows matched.
std::optional<int64_t> ZIVSqliteStore::deleteRecordsFromTableWithName(ZIVIdentifier table,
                                                                      const ZIVSqlText& condition,
                                                                      const ZIVSqlValues& parameterValues,
                                                                      foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for delete record")) return {};
  if (!checkOrSetError(!condition.empty(), error, 1, "Received empty condition for delete record")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Delete records with condition failed. Database not open.")) return {};
  if (!runWrite("DELETE FROM "_sql + ZIVSqlText(table) + " WHERE "_sql + condition, parameterValues, false,
                "delete records with condition", error)) {
    return std::nullopt;
  }
  return database_->changes();
}

bool ZIVSqliteStore::deleteAllRecordsFromTableWithName(ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for delete all records")) {
    return false;
  }
  if (!checkOrSetError(isOpen(), error, 2, "Delete all records failed. Database not open.")) return false;
  // SQLite empties a whole table without reporting its rows to the update hook.
  noteUnnamedChange();
  return runWrite("DELETE FROM "_sql + ZIVSqlText(table), {}, false, "delete all records", error);
}

// Accepts only text starting with SELECT, then steps the leased statement and calls row with the
// statement positioned on each result row. row returning false stops reading early and still
// counts as success. False comes only from a failed check, a failed prepare or bind, or a failed
// step. The lease's destructor resets a cached statement on every return path.
bool ZIVSqliteStore::readRowsForQuery(const ZIVSqlText& query, const ZIVSqlValues& parameterValues,
                                      foundation::Error* error, const RowReader& row) {
  if (!checkOrSetError(!query.empty(), error, 1, "Received empty query for records for query")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Query records failed. Database not open.")) return false;
  if (!checkOrSetError(startsWithSelect(query.str()), error, 1, "Received invalid select query")) return false;
  auto lease = statementForQuery(query, parameterValues, error);
  if (!lease) return false;
  auto& statement = lease->statement();
  for (;;) {
    auto result = step(statement);
    if (result == sqlite::StepResult::Done) return true;
    if (result == sqlite::StepResult::Failed) {
      setDatabaseError(error, "query records");
      return false;
    }
    // row must read the columns it needs before returning, because the next step moves the
    // statement to the following row.
    if (!row(statement)) return true;
  }
}

// The type check comes first, so a column of another storage class is never converted to a blob.
// The span points into memory SQLite owns for the current row and lasts only until the statement
// is stepped, reset or finalized, so callers copy it before moving on. A zero-length blob can come
// back as a null pointer, so an empty blob is logged as a nil column and gives nullopt.
std::optional<std::span<const uint8_t>> ZIVSqliteStore::blobAtColumn(const sqlite::Statement& statement, int column) {
  if (statement.columnType(column) != sqlite::ColumnType::Blob) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement.handle(), column));
  const int size = sqlite3_column_bytes(statement.handle(), column);
  if (!bytes || size <= 0) {
    const char* name = sqlite3_column_name(statement.handle(), column);
    zivLog(kZIVValueNilColumn, {std::string(name ? name : "")});
    return std::nullopt;
  }
  return std::span<const uint8_t>(bytes, static_cast<size_t>(size));
}

// Turns each row into a ZIVRecord keyed by column name. A column without a name, or whose value
// cannot be read (an empty blob), is logged and left out. filter receives the number of records
// kept so far and the new record, so a filter of index < 10 stops reading at the eleventh row.
// When filter returns false, reading stops, and the records already kept are returned.
std::optional<std::vector<ZIVRecord>> ZIVSqliteStore::recordsForQuery(const ZIVSqlText& query,
                                                                      const ZIVSqlValues& parameterValues,
                                                                      foundation::Error* error,
                                                                      const RecordFilter& filter) {
  std::vector<ZIVRecord> records;
  size_t read = 0;
  const bool done = readRowsForQuery(query, parameterValues, error, [&](const sqlite::Statement& statement) {
    ++read;
    ZIVRecord record;
    for (int column = 0; column < statement.columnCount(); ++column) {
      const char* name = sqlite3_column_name(statement.handle(), column);
      if (!name) {
        zivLog(kZIVFailedGetColumnName);
        continue;
      }
      auto value = valueAtColumn(column, statement);
      if (!value) {
        zivLog(kZIVValueNilColumn, {std::string(name)});
        continue;
      }
      record[name] = std::move(*value);
    }
    // The record the filter turns down is discarded, not kept.
    if (filter && !filter(records.size(), record)) return false;
    records.push_back(std::move(record));
    return true;
  });
  if (!done) return std::nullopt;
  // Logs when rows were read but the filter kept none of them.
  if (read > 0 && records.empty()) zivLog(kZIVDatabaseContainsRecordsAll);
  return records;
}

// Reads only column 0 of the first row. Unlike readRowsForQuery, the text is not required to start
// with SELECT. A NULL result, such as max() over an empty table, gives nullopt without setting
// error. Text or blob results fail with "not numeric".
std::optional<ZIVSqlNumber> ZIVSqliteStore::numberForQuery(const ZIVSqlText& query,
                                                           const ZIVSqlValues& parameterValues,
                                                           foundation::Error* error) {
  if (!checkOrSetError(!query.empty(), error, 1, "Received empty query to get numeric result")) return {};
  if (!checkOrSetError(isOpen(), error, 2, "Query numeric result failed. Database not open.")) return {};
  auto lease = statementForQuery(query, parameterValues, error);
  if (!lease) return std::nullopt;
  auto& statement = lease->statement();
  // Done without a row counts as a failure here, just like Failed.
  if (step(statement) != sqlite::StepResult::Row) {
    setDatabaseError(error, "query numeric result");
    return std::nullopt;
  }
  switch (statement.columnType(0)) {
    case sqlite::ColumnType::Null: return std::nullopt;
    case sqlite::ColumnType::Integer: return ZIVSqlNumber(statement.columnInt64(0));
    case sqlite::ColumnType::Float: return ZIVSqlNumber(statement.columnDouble(0));
    default: setErrorOut(error, 1, "Found result that was not numeric"); return std::nullopt;
  }
}

}  // namespace analytics
