#include "platform/coredata/SQLiteStore.h"

#include <sqlite3.h>

#include <map>
#include <set>

#include "platform/coredata/CoreDataError.h"
#include "platform/coredata/ManagedObject.h"

namespace coredata {

namespace {

constexpr const char* kMetadataTable = "_Metadata";

std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += (c == '\'') ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string quoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

const char* sqlType(AttributeType type) {
  switch (type) {
    case AttributeType::Integer:
    case AttributeType::Boolean:
    case AttributeType::Date: return "INTEGER";
    case AttributeType::Double: return "REAL";
    case AttributeType::String:
    case AttributeType::Decimal: return "TEXT";
    case AttributeType::Binary: return "BLOB";
  }
  return "";
}

// RAII for statements prepared for one use.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

// The columns of one root entity's table and how each entity of the hierarchy maps to them.
struct SQLiteStore::Table {
  struct Column {
    std::string name;
    const char* type;
  };
  struct EntityMap {
    std::vector<int> attributeOfColumn;  // attribute index per column, -1 when not the entity's
    std::vector<int> linkOfColumn;       // to-one slot per column, -1 when not the entity's
  };
  const EntityDescription* root = nullptr;
  bool hasEntityColumn = false;
  std::vector<Column> columns;  // without "id" and "entity"
  std::map<const EntityDescription*, EntityMap> entities;
  std::map<std::string, const EntityDescription*, std::less<>> entityByName;
  std::string insertSQL, updateSQL, deleteSQL;
  sqlite3_stmt* insertStmt = nullptr;
  sqlite3_stmt* updateStmt = nullptr;
  sqlite3_stmt* deleteStmt = nullptr;

  ~Table() {
    sqlite3_finalize(insertStmt);
    sqlite3_finalize(updateStmt);
    sqlite3_finalize(deleteStmt);
  }

  std::string createSQL() const {
    std::string sql = "CREATE TABLE " + quoteName(root->name()) + " (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT";
    if (hasEntityColumn) sql += ", \"entity\" TEXT";
    for (const auto& c : columns) sql += ", " + quoteName(c.name) + " " + c.type;
    return sql + ")";
  }
};

std::unique_ptr<SQLiteStore> SQLiteStore::open(const std::filesystem::path& path,
                                               std::shared_ptr<const ManagedObjectModel> model,
                                               const Options& options, foundation::Error* error) {
  std::unique_ptr<SQLiteStore> store(new SQLiteStore());
  store->path_ = path;
  store->model_ = std::move(model);
  int rc = sqlite3_open_v2(path.c_str(), &store->db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = store->sqliteError(kPersistentStoreOpenError, "The store could not be opened.");
    return nullptr;
  }
  sqlite3_extended_result_codes(store->db_, 1);
  sqlite3_busy_timeout(store->db_, options.busyTimeoutMilliseconds);
  // The first read fails on a file that is not a database; nothing is written before it.
  if (sqlite3_exec(store->db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = store->sqliteError(kPersistentStoreOpenError, "The store file is not a readable database.");
    return nullptr;
  }
  // Neither pragma writes to the file.
  if (!store->exec("PRAGMA synchronous=FULL", error, kPersistentStoreOpenError) ||
      !store->exec("PRAGMA foreign_keys=OFF", error, kPersistentStoreOpenError) ||
      !store->prepareSchema(error) || !store->readNextKeys(error)) {
    return nullptr;
  }
  return store;
}

SQLiteStore::~SQLiteStore() {
  tables_.clear();  // finalizes the cached statements before the connection closes
  if (db_) sqlite3_close_v2(db_);
}

foundation::Error SQLiteStore::sqliteError(int64_t code, const std::string& what) const {
  std::map<std::string, std::string> info{{"path", path_.string()}};
  if (db_) {
    info["sqliteErrorCode"] = std::to_string(sqlite3_extended_errcode(db_));
    info["sqliteErrorMessage"] = sqlite3_errmsg(db_);
  }
  return makeError(code, what, std::move(info));
}

bool SQLiteStore::exec(const std::string& sql, foundation::Error* error, int64_t code) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  if (error) *error = sqliteError(code, "The store could not run: " + sql);
  return false;
}

bool SQLiteStore::prepareSchema(foundation::Error* error) {
  // The tables the model wants.
  for (const EntityDescription* root : model_->rootEntities()) {
    auto table = std::make_unique<Table>();
    table->root = root;
    std::vector<const EntityDescription*> family{root};
    for (size_t i = 0; i < family.size(); ++i) {
      for (auto* child : family[i]->subentities()) family.push_back(child);
    }
    table->hasEntityColumn = family.size() > 1;
    std::map<std::string, std::pair<size_t, const char*>> columnIndex;
    auto column = [&](const std::string& name, const char* type) -> int {
      auto it = columnIndex.find(name);
      if (it != columnIndex.end()) return it->second.second == std::string(type) ? static_cast<int>(it->second.first) : -2;
      columnIndex[name] = {table->columns.size(), type};
      table->columns.push_back({name, type});
      return static_cast<int>(table->columns.size() - 1);
    };
    for (const EntityDescription* e : family) {
      table->entityByName[e->name()] = e;
      for (auto* a : e->attributes()) {
        if (column(a->name, sqlType(a->type)) == -2) {
          if (error) *error = makeError(kPersistentStoreIncompatibleSchemaError, "Conflicting column " + a->name);
          return false;
        }
      }
      for (auto* r : e->relationships()) {
        if (r->holdsForeignKey && column(r->name, "INTEGER") == -2) {
          if (error) *error = makeError(kPersistentStoreIncompatibleSchemaError, "Conflicting column " + r->name);
          return false;
        }
      }
    }
    for (const EntityDescription* e : family) {
      Table::EntityMap map;
      map.attributeOfColumn.assign(table->columns.size(), -1);
      map.linkOfColumn.assign(table->columns.size(), -1);
      for (auto* a : e->attributes()) map.attributeOfColumn[columnIndex[a->name].first] = static_cast<int>(a->index);
      for (auto* r : e->relationships()) {
        if (r->holdsForeignKey) map.linkOfColumn[columnIndex[r->name].first] = static_cast<int>(r->slot);
      }
      table->entities[e] = std::move(map);
    }
    std::string name = quoteName(root->name());
    std::string cols = "\"id\"", marks = "?", sets;
    if (table->hasEntityColumn) {
      cols += ", \"entity\"";
      marks += ", ?";
    }
    for (const auto& c : table->columns) {
      cols += ", " + quoteName(c.name);
      marks += ", ?";
      sets += (sets.empty() ? "" : ", ") + quoteName(c.name) + " = ?";
    }
    table->insertSQL = "INSERT INTO " + name + " (" + cols + ") VALUES (" + marks + ")";
    table->updateSQL = sets.empty() ? "" : "UPDATE " + name + " SET " + sets + " WHERE \"id\" = ?";
    table->deleteSQL = "DELETE FROM " + name + " WHERE \"id\" = ?";
    tables_.push_back(std::move(table));
  }

  // What the file holds. The first read fails on a file that is not a database.
  std::set<std::string> existing;
  {
    Statement s;
    if (sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s.stmt, nullptr) !=
        SQLITE_OK) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store file is not a readable database.");
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
      existing.insert(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0)));
    }
    if (rc != SQLITE_DONE) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store file is not a readable database.");
      return false;
    }
  }

  std::string version = std::to_string(model_->versionNumber());
  if (existing.empty()) {
    std::string sql = "BEGIN IMMEDIATE; CREATE TABLE " + quoteName(kMetadataTable) +
                      " (\"key\" TEXT PRIMARY KEY, \"value\" TEXT); INSERT INTO " + quoteName(kMetadataTable) +
                      " VALUES ('modelName', " + literal(model_->name()) + "), ('modelVersion', " + literal(version) + ");";
    for (const auto& t : tables_) sql += t->createSQL() + ";";
    sql += "COMMIT;";
    if (!exec(sql, error, kPersistentStoreOpenError)) {
      exec("ROLLBACK", nullptr, 0);
      return false;
    }
    return true;
  }

  if (!existing.count(kMetadataTable)) {
    if (error) {
      *error = makeError(kPersistentStoreIncompatibleSchemaError, "The file is not a store of this application.",
                         {{"path", path_.string()}});
    }
    return false;
  }
  std::map<std::string, std::string> metadata;
  {
    Statement s;
    std::string sql = "SELECT \"key\", \"value\" FROM " + quoteName(kMetadataTable);
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store metadata cannot be read.");
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
      auto text = [&](int i) {
        auto* p = sqlite3_column_text(s.stmt, i);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
      };
      metadata[text(0)] = text(1);
    }
    if (rc != SQLITE_DONE) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store metadata cannot be read.");
      return false;
    }
  }
  int64_t storedVersion = 0;
  try {
    storedVersion = std::stoll(metadata["modelVersion"]);
  } catch (...) {
    storedVersion = -1;
  }
  if (metadata["modelName"] != model_->name() || storedVersion < 1 || storedVersion > model_->versionNumber()) {
    if (error) {
      *error = makeError(kPersistentStoreIncompatibleVersionError,
                         "The model used to open the store is incompatible with the one used to create the store.",
                         {{"path", path_.string()},
                          {"storeModel", metadata["modelName"] + " " + metadata["modelVersion"]},
                          {"model", model_->name() + " " + version}});
    }
    return false;
  }

  // Lightweight migration: add what an older version lacks.
  std::string migration;
  for (const auto& t : tables_) {
    if (!existing.count(t->root->name())) {
      migration += t->createSQL() + ";";
      continue;
    }
    std::set<std::string> have;
    Statement s;
    std::string sql = "PRAGMA table_info(" + quoteName(t->root->name()) + ")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store tables cannot be read.");
      return false;
    }
    while (sqlite3_step(s.stmt) == SQLITE_ROW) have.insert(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1)));
    if (!have.count("id")) {
      if (error) *error = makeError(kPersistentStoreIncompatibleSchemaError, "Table without keys: " + t->root->name());
      return false;
    }
    if (t->hasEntityColumn && !have.count("entity")) {
      migration += "ALTER TABLE " + quoteName(t->root->name()) + " ADD COLUMN \"entity\" TEXT;";
    }
    for (const auto& c : t->columns) {
      if (!have.count(c.name)) {
        migration += "ALTER TABLE " + quoteName(t->root->name()) + " ADD COLUMN " + quoteName(c.name) + " " + c.type + ";";
      }
    }
  }
  if (!migration.empty() || storedVersion != model_->versionNumber()) {
    std::string sql = "BEGIN IMMEDIATE;" + migration + "UPDATE " + quoteName(kMetadataTable) + " SET \"value\" = " +
                      literal(version) + " WHERE \"key\" = 'modelVersion'; COMMIT;";
    if (!exec(sql, error, kPersistentStoreOpenError)) {
      exec("ROLLBACK", nullptr, 0);
      return false;
    }
  }
  return true;
}

bool SQLiteStore::readNextKeys(foundation::Error* error) {
  nextKeys_.assign(tables_.size(), 1);
  for (size_t i = 0; i < tables_.size(); ++i) {
    std::string name = tables_[i]->root->name();
    std::string sql = "SELECT max(\"id\") FROM " + quoteName(name) +
                      " UNION ALL SELECT seq FROM sqlite_sequence WHERE name = ?";
    Statement s;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store keys cannot be read.");
      return false;
    }
    sqlite3_bind_text(s.stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
      if (sqlite3_column_type(s.stmt, 0) != SQLITE_NULL) {
        nextKeys_[i] = std::max<int64_t>(nextKeys_[i], sqlite3_column_int64(s.stmt, 0) + 1);
      }
    }
    if (rc != SQLITE_DONE) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store keys cannot be read.");
      return false;
    }
  }
  return true;
}

bool SQLiteStore::readAll(const std::function<void(Row&)>& sink, foundation::Error* error) {
  Row row;
  for (const auto& t : tables_) {
    std::string sql = "SELECT \"id\"";
    if (t->hasEntityColumn) sql += ", \"entity\"";
    for (const auto& c : t->columns) sql += ", " + quoteName(c.name);
    sql += " FROM " + quoteName(t->root->name()) + " ORDER BY \"id\"";
    Statement s;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store cannot be read.");
      return false;
    }
    const int first = t->hasEntityColumn ? 2 : 1;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
      row.key = sqlite3_column_int64(s.stmt, 0);
      const EntityDescription* entity = t->root;
      if (t->hasEntityColumn) {
        auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
        auto it = name ? t->entityByName.find(std::string_view(name)) : t->entityByName.end();
        if (it == t->entityByName.end() || it->second->isAbstract()) {
          if (error) {
            *error = makeError(kPersistentStoreIncompatibleSchemaError, "A row of an unknown entity.",
                               {{"path", path_.string()}, {"table", t->root->name()}});
          }
          return false;
        }
        entity = it->second;
      }
      row.entity = entity;
      const Table::EntityMap& map = t->entities.at(entity);
      row.values.assign(entity->attributes().size(), Value());
      row.links.assign(entity->toOneCount(), 0);
      for (size_t c = 0; c < t->columns.size(); ++c) {
        int col = first + static_cast<int>(c);
        if (sqlite3_column_type(s.stmt, col) == SQLITE_NULL) continue;
        if (int slot = map.linkOfColumn[c]; slot >= 0) {
          row.links[static_cast<size_t>(slot)] = sqlite3_column_int64(s.stmt, col);
          continue;
        }
        int index = map.attributeOfColumn[c];
        if (index < 0) continue;
        Value& v = row.values[static_cast<size_t>(index)];
        switch (entity->attributes()[static_cast<size_t>(index)]->type) {
          case AttributeType::Integer: v = Value(static_cast<int64_t>(sqlite3_column_int64(s.stmt, col))); break;
          case AttributeType::Boolean: v = Value(sqlite3_column_int64(s.stmt, col) != 0); break;
          case AttributeType::Double: v = Value(sqlite3_column_double(s.stmt, col)); break;
          case AttributeType::Date:
            v = Value(foundation::Date::fromMicrosecondsSince1970(sqlite3_column_int64(s.stmt, col)));
            break;
          case AttributeType::String:
            v = Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, col)),
                                  static_cast<size_t>(sqlite3_column_bytes(s.stmt, col))));
            break;
          case AttributeType::Decimal: {
            std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, col)),
                                  static_cast<size_t>(sqlite3_column_bytes(s.stmt, col)));
            auto d = foundation::Decimal::parse(text);
            if (!d) {
              if (error) {
                *error = makeError(kPersistentStoreOpenError, "A stored decimal cannot be read.",
                                   {{"path", path_.string()}, {"value", std::string(text)}});
              }
              return false;
            }
            v = Value(*d);
            break;
          }
          case AttributeType::Binary: {
            auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s.stmt, col));
            v = Value(Bytes(p, p + sqlite3_column_bytes(s.stmt, col)));
            break;
          }
        }
      }
      sink(row);
    }
    if (rc != SQLITE_DONE) {
      if (error) *error = sqliteError(kPersistentStoreOpenError, "The store cannot be read.");
      return false;
    }
  }
  return true;
}

sqlite3_stmt* SQLiteStore::statement(std::string& sql, sqlite3_stmt*& cache, foundation::Error* error,
                                     int64_t code) {
  if (!cache && sqlite3_prepare_v2(db_, sql.c_str(), -1, &cache, nullptr) != SQLITE_OK) {
    if (error) *error = sqliteError(code, "The store could not prepare: " + sql);
    sqlite3_finalize(cache);
    cache = nullptr;
    return nullptr;
  }
  sqlite3_reset(cache);
  sqlite3_clear_bindings(cache);
  return cache;
}

bool SQLiteStore::bindRow(sqlite3_stmt* stmt, const Table& table, const ManagedObject& object, int first) {
  const Table::EntityMap& map = table.entities.at(&object.entity());
  for (size_t c = 0; c < table.columns.size(); ++c) {
    int col = first + static_cast<int>(c);
    int rc = SQLITE_OK;
    if (int slot = map.linkOfColumn[c]; slot >= 0) {
      ManagedObject* target = object.primitiveToOne(static_cast<size_t>(slot));
      rc = target ? sqlite3_bind_int64(stmt, col, target->objectID().key()) : sqlite3_bind_null(stmt, col);
    } else if (int index = map.attributeOfColumn[c]; index >= 0) {
      const Value& v = object.primitiveValue(static_cast<size_t>(index));
      if (v.isNone()) {
        rc = sqlite3_bind_null(stmt, col);
      } else {
        switch (object.entity().attributes()[static_cast<size_t>(index)]->type) {
          case AttributeType::Integer:
          case AttributeType::Boolean: rc = sqlite3_bind_int64(stmt, col, v.integer().value_or(0)); break;
          case AttributeType::Double: rc = sqlite3_bind_double(stmt, col, v.doubleValue().value_or(0)); break;
          case AttributeType::Date:
            rc = sqlite3_bind_int64(stmt, col, v.date() ? v.date()->microsecondsSince1970() : 0);
            break;
          case AttributeType::String:
            rc = v.string() ? sqlite3_bind_text(stmt, col, v.string()->data(), static_cast<int>(v.string()->size()),
                                                SQLITE_TRANSIENT)
                            : sqlite3_bind_null(stmt, col);
            break;
          case AttributeType::Decimal: {
            auto d = v.decimal();
            if (d) {
              std::string text = d->canonicalText();
              rc = sqlite3_bind_text(stmt, col, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else {
              rc = sqlite3_bind_null(stmt, col);
            }
            break;
          }
          case AttributeType::Binary: {
            const Bytes* b = v.data();
            rc = b ? sqlite3_bind_blob(stmt, col, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT)
                   : sqlite3_bind_null(stmt, col);
            break;
          }
        }
      }
    }
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

bool SQLiteStore::save(const std::vector<const ManagedObject*>& inserted,
                       const std::vector<const ManagedObject*>& updated,
                       const std::vector<const ManagedObject*>& deleted, foundation::Error* error) {
  if (!exec("BEGIN IMMEDIATE", error, kPersistentStoreSaveError)) return false;
  auto fail = [&](const std::string& what) {
    if (error) *error = sqliteError(kPersistentStoreSaveError, what);
    exec("ROLLBACK", nullptr, 0);
    return false;
  };
  auto run = [&](sqlite3_stmt* stmt) { return sqlite3_step(stmt) == SQLITE_DONE; };

  for (const ManagedObject* o : deleted) {
    Table& t = *tables_[o->entity().tableIndex()];
    sqlite3_stmt* stmt = statement(t.deleteSQL, t.deleteStmt, error, kPersistentStoreSaveError);
    if (!stmt || sqlite3_bind_int64(stmt, 1, o->objectID().key()) != SQLITE_OK || !run(stmt)) {
      return fail("The store could not delete " + o->objectID().description() + ".");
    }
  }
  for (const ManagedObject* o : inserted) {
    Table& t = *tables_[o->entity().tableIndex()];
    sqlite3_stmt* stmt = statement(t.insertSQL, t.insertStmt, error, kPersistentStoreSaveError);
    bool ok = stmt && sqlite3_bind_int64(stmt, 1, o->objectID().key()) == SQLITE_OK;
    if (ok && t.hasEntityColumn) {
      ok = sqlite3_bind_text(stmt, 2, o->entity().name().c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }
    if (!ok || !bindRow(stmt, t, *o, t.hasEntityColumn ? 3 : 2) || !run(stmt)) {
      return fail("The store could not insert " + o->objectID().description() + ".");
    }
  }
  for (const ManagedObject* o : updated) {
    Table& t = *tables_[o->entity().tableIndex()];
    if (t.updateSQL.empty()) continue;
    sqlite3_stmt* stmt = statement(t.updateSQL, t.updateStmt, error, kPersistentStoreSaveError);
    int keyIndex = static_cast<int>(t.columns.size()) + 1;
    if (!stmt || !bindRow(stmt, t, *o, 1) || sqlite3_bind_int64(stmt, keyIndex, o->objectID().key()) != SQLITE_OK ||
        !run(stmt)) {
      return fail("The store could not update " + o->objectID().description() + ".");
    }
  }
  if (!exec("COMMIT", error, kPersistentStoreSaveError)) {
    exec("ROLLBACK", nullptr, 0);
    return false;
  }
  return true;
}

}  // namespace coredata
