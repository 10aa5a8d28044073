// The schema upkeep of ZIVSqliteStore: tables are created when missing, validated against
// their column lists, given their missing add-on columns, and rebuilt when a column's
// declared type changed. There is no schema version: the lists are the version.
#include <set>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVSqliteStore.h"
#include "analytics/store/ZIVStoreLog.h"

namespace analytics {
namespace {

using AddOns = std::vector<std::pair<ZIVIdentifier, ZIVSqlText>>;

std::string firstWord(std::string_view declaration) {
  auto blank = declaration.find(' ');
  return std::string(declaration.substr(0, blank));
}

}  // namespace

// Joins each name and declaration pair into CREATE TABLE IF NOT EXISTS and makes one ALTER TABLE
// ... ADD COLUMN per add-on. Entries for which isPrimaryKeyConstraint() holds go into the CREATE
// text but not into the required names, since they name no column. Elementary [(id, "INTEGER"),
// (day, "TEXT"), key entry] thus require [id, day].
bool ZIVSqliteStore::ensureTableWithName(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                         const ZIVColumnInfoList& addOnColumnInfo, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for ensure table")) return false;
  if (!checkOrSetError(!elementaryColumnInfo.empty(), error, 1,
                       "Received empty elementary column info for ensure table")) {
    return false;
  }
  std::vector<ZIVSqlText> pieces;
  std::vector<ZIVIdentifier> required;
  for (const auto& column : elementaryColumnInfo) {
    pieces.push_back(ZIVSqlText(column.name) + " "_sql + ZIVSqlText(column.declaration));
    if (!column.name.isPrimaryKeyConstraint()) required.push_back(column.name);
  }
  auto createSQL = "CREATE TABLE IF NOT EXISTS "_sql + ZIVSqlText(table) + " ( "_sql +
                   ZIVSqlText::joined(pieces, ", "_sql) + ");"_sql;
  AddOns addOns;
  for (const auto& column : addOnColumnInfo) {
    addOns.emplace_back(column.name, "ALTER TABLE "_sql + ZIVSqlText(table) + " ADD COLUMN "_sql +
                                         ZIVSqlText(column.name) + " "_sql + ZIVSqlText(column.declaration));
  }
  // Add-ons are passed as name and ALTER pairs, so validation can run an ALTER only for a column
  // it finds missing.
  return ensureTableWithName(table, createSQL, required, addOns, error);
}

// Creates the table only when tableExists reports it missing, then validates it in either case. A
// nullopt from validation, such as a table that still has no columns, becomes false.
bool ZIVSqliteStore::ensureTableWithName(ZIVIdentifier table, const ZIVSqlText& createSQL,
                                         const std::vector<ZIVIdentifier>& requiredColumnNames,
                                         const AddOns& addOnColumns, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for ensure table")) return false;
  if (!checkOrSetError(!requiredColumnNames.empty(), error, 1, "Received no table columns for ensure table")) {
    return false;
  }
  if (!checkOrSetError(!createSQL.empty(), error, 1, "Received empty create statement for ensure table")) return false;
  if (!checkOrSetError(isOpen(), error, 2, "Ensure table failed. Database not open.")) return false;
  // A failed lookup stops here, before any CREATE runs.
  auto exists = tableExists(table, error);
  if (!exists) return false;
  if (!*exists && !executeSQL(createSQL, error)) return false;
  auto valid = validateTableWithName(table, requiredColumnNames, addOnColumns, error);
  return valid.value_or(false);
}

// Every required name must be present, or the result is false with code 2. Each missing add-on is
// added through its ALTER. Any other column left over is allowed only if it can hold NULL: a
// leftover column marked NOT NULL fails validation, whatever its default.
std::optional<bool> ZIVSqliteStore::validateTableWithName(ZIVIdentifier table,
                                                          const std::vector<ZIVIdentifier>& requiredColumnNames,
                                                          const AddOns& addOnColumns, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for validate table")) return {};
  if (!checkOrSetError(!requiredColumnNames.empty(), error, 1, "Received no table columns for validate table")) {
    return {};
  }
  if (!checkOrSetError(isOpen(), error, 2, "Validate table failed. Database not open.")) return {};
  // A missing table gives an empty list and so nullopt as well.
  auto columns = columnsForTableWithName(table, error);
  if (!columns || columns->empty()) return std::nullopt;
  // Starts as every present column. Each match erases its name, so what remains are the columns
  // neither list names.
  std::set<std::string> extra(columns->begin(), columns->end());
  for (const auto& name : requiredColumnNames) {
    // erase returns how many names it removed, so 0 means the required column is absent.
    if (!extra.erase(name.text())) {
      setErrorOut(error, 2, "Table is missing required columns");
      return false;
    }
  }
  // In list order: the order of the columns is part of the file format.
  for (const auto& [name, alter] : addOnColumns) {
    // An add-on that is already present is only erased from extra, and its ALTER is not run.
    if (extra.erase(name.text())) continue;
    if (!executeSQL(alter, error)) return false;
  }
  if (!extra.empty()) {
    auto rows = recordsForQuery("SELECT name, \"notnull\" FROM pragma_table_info(?)"_sql, {table.text()}, error);
    if (!rows) return false;
    for (const auto& row : *rows) {
      const auto* name = zivTextAt(row, "name");
      const auto* notNull = zivInt64At(row, "notnull");
      // A row missing either value is passed over rather than counted against the table.
      if (name && extra.count(*name) && notNull && *notNull != 0) {
        setErrorOut(error, 2, "Table contains unknown non-optional columns");
        return false;
      }
    }
  }
  return true;
}

bool ZIVSqliteStore::ensureTableWithName(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                         const ZIVColumnInfoList& addOnColumnInfo,
                                         const ZIVColumnInfoList& modifyColumnInfo, foundation::Error* error) {
  // Looked at and changed in one transaction: another process opening the same file at
  // the same time does the same upkeep, and between this connection's look and its change
  // it could add the very column found missing here (this ALTER would then fail on the
  // duplicate) or be half-way through a rebuild. The lock is tried once, waiting up to
  // the busy timeout (another process's upkeep is short): a file held longer fails the
  // open, as any of its statements would, and is kept for a later one.
  if (isInTransaction()) return upkeepOfTable(table, elementaryColumnInfo, addOnColumnInfo, modifyColumnInfo, error);
  // A table upkeep that is already inside a transaction skips this check and the BEGIN below.
  if (!checkOrSetError(isOpen(), error, 2, "Ensure table failed. Database not open.")) return false;
  // Sent through database_->exec rather than executeSQL, so it neither goes through prepareSQL nor
  // calls noteUnnamedChange.
  if (!database_->exec("BEGIN EXCLUSIVE TRANSACTION")) {
    setDatabaseError(error, "begin transaction");
    return false;
  }
  if (!upkeepOfTable(table, elementaryColumnInfo, addOnColumnInfo, modifyColumnInfo, error)) {
    // A failed rollback is only logged. error keeps the upkeep's own failure.
    if (!rollbackTransaction()) zivLog(kZIVFailedRollbackTransaction);
    return false;
  }
  // A failed commit can leave the transaction either still open or already ended, so it is rolled
  // back only if it is still open.
  if (endTransaction()) return true;
  setDatabaseError(error, "end transaction");
  if (isInTransaction()) (void)rollbackTransaction();
  return false;
}

// Ensures the table first. Then, if any declarations are to change, it rewrites both column lists
// with those declarations, matched by name, with the last match winning. Elementary [(count,
// "TEXT")] with modify [(count, "INTEGER")] becomes [(count, "INTEGER")].
// ensureSchemaOfTableWithName rebuilds the table only if the stored types then differ.
bool ZIVSqliteStore::upkeepOfTable(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                   const ZIVColumnInfoList& addOnColumnInfo, const ZIVColumnInfoList& modifyColumnInfo,
                                   foundation::Error* error) {
  if (!ensureTableWithName(table, elementaryColumnInfo, addOnColumnInfo, error)) return false;
  // Without changes the table as ensured is final, and no type comparison is made.
  if (modifyColumnInfo.empty()) return true;
  auto rewrite = [&](const ZIVColumnInfoList& list) {
    ZIVColumnInfoList rewritten;
    for (const auto& column : list) {
      ZIVColumnInfo copy = column;
      for (const auto& modified : modifyColumnInfo) {
        if (modified.name == column.name) copy.declaration = modified.declaration;
      }
      rewritten.push_back(copy);
    }
    return rewritten;
  };
  // The table-level PRIMARY KEY pair is kept in the rebuilt table.
  return ensureSchemaOfTableWithName(table, rewrite(elementaryColumnInfo), rewrite(addOnColumnInfo), error);
}

bool ZIVSqliteStore::ensureSchemaOfTableWithName(ZIVIdentifier table, const ZIVColumnInfoList& elementaryColumnInfo,
                                                 const ZIVColumnInfoList& addOnColumnInfo, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for ensure table schema")) {
    return false;
  }
  if (!checkOrSetError(!elementaryColumnInfo.empty(), error, 1, "Received empty column info for ensure table schema")) {
    return false;
  }
  auto current = columnInfoForTableWithName(table, error);
  if (!current) return false;
  if (!checkOrSetError(!current->empty(), error, 2, "Table does not exist for ensure table schema")) return false;
  std::map<std::string, std::string> expected;
  for (const auto& column : elementaryColumnInfo) {
    if (column.name.isPrimaryKeyConstraint() || column.declaration.text().empty()) continue;
    expected[column.name.text()] = firstWord(column.declaration.text());
  }
  for (const auto& column : addOnColumnInfo) {
    if (column.declaration.text().empty()) continue;
    expected[column.name.text()] = std::string(column.declaration.text());
  }
  // Any difference, including an extra or missing column, leads to the rebuild below.
  if (*current == expected) return true;
  const ZIVIdentifier old = table.appending("_old"_id);
  // The rebuild steps run in order: rename to <table>_old, create the new table with its add-ons,
  // copy, then drop the old one. && stops at the first step that fails, and each step writes its
  // details to the local stepError.
  return performTransactionWithError(error, [&] {
    foundation::Error stepError;
    return renameTable(table, old, &stepError) &&
           ensureTableWithName(table, elementaryColumnInfo, addOnColumnInfo, &stepError) &&
           copyContentsFromTable(old, table, &stepError) && dropTableWithName(old, &stepError);
  });
}

// Has no IF EXISTS, so dropping a missing table fails.
bool ZIVSqliteStore::dropTableWithName(ZIVIdentifier table, foundation::Error* error) {
  if (!checkOrSetError(!table.text().empty(), error, 1, "Received empty table name for drop table")) return false;
  return executeSQL("DROP TABLE "_sql + ZIVSqlText(table), error);
}

// Equal names are refused before any SQL runs.
bool ZIVSqliteStore::renameTable(ZIVIdentifier oldName, ZIVIdentifier newName, foundation::Error* error) {
  if (!checkOrSetError(!oldName.text().empty(), error, 1, "Received empty old name for rename table")) return false;
  if (!checkOrSetError(!newName.text().empty(), error, 1, "Received empty new name for rename table")) return false;
  if (!checkOrSetError(!(oldName == newName), error, 1, "Received duplicate name for rename table")) return false;
  return executeSQL("ALTER TABLE "_sql + ZIVSqlText(oldName) + " RENAME TO "_sql + ZIVSqlText(newName), error);
}

// Equal names are refused, since copying a table into itself would duplicate its rows.
bool ZIVSqliteStore::copyContentsFromTable(ZIVIdentifier source, ZIVIdentifier destination, foundation::Error* error) {
  if (!checkOrSetError(!source.text().empty(), error, 1, "Received empty source name for copy table")) return false;
  if (!checkOrSetError(!destination.text().empty(), error, 1, "Received empty destination name for copy table")) {
    return false;
  }
  if (!checkOrSetError(!(source == destination), error, 1, "Received duplicate name for copy table")) return false;
  // SELECT * copies by column position, not by name, so both tables must have the same columns in
  // the same order.
  return executeSQL("INSERT INTO "_sql + ZIVSqlText(destination) + " SELECT * FROM "_sql + ZIVSqlText(source), error);
}

}  // namespace analytics
