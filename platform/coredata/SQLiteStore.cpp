#include "platform/coredata/SQLiteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

#include "platform/coredata/CoreDataError.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/foundation/FileManager.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/Identifier.h"
#include "platform/sqlite/SQLiteError.h"
#include "platform/sqlite/Statement.h"
#include "platform/sqlite/Transaction.h"

namespace coredata {

using sqlite::quoteIdentifier;
using sqlite::StepResult;

namespace {

// Whether a folder on the way to `path` (from the root of the file system) is a symbolic
// link: its resolved path differs. False when that cannot be told (a missing folder, which
// fails the open anyway).
bool folderIsLinked(const std::filesystem::path& path) {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::absolute(path, failed).lexically_normal().parent_path();
  if (failed) return false;
  const std::filesystem::path resolved = std::filesystem::canonical(folder, failed);
  return !failed && resolved != folder;
}

constexpr const char* kMetadataTable = "_Metadata";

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
  std::vector<std::string> linkColumns;  // the columns of link-holding to-ones
  std::map<std::string, size_t> columnIndex;  // by column name
  std::map<const EntityDescription*, EntityMap> entities;
  std::map<std::string, const EntityDescription*, std::less<>> entityByName;
  std::string insertSQL, updateSQL, deleteSQL;
  sqlite::Statement insertStmt, updateStmt, deleteStmt;  // prepared on first use

  // The table of `root`'s family; nullptr with `*error` filled when two of its entities
  // give one column name different types.
  static std::unique_ptr<Table> map(const EntityDescription* root, foundation::Error* error) {
    auto table = std::make_unique<Table>();
    table->root = root;
    std::vector<const EntityDescription*> family{root};
    for (size_t i = 0; i < family.size(); ++i) {
      for (auto* child : family[i]->subentities()) family.push_back(child);
    }
    table->hasEntityColumn = family.size() > 1;
    for (const EntityDescription* e : family) {
      table->entityByName[e->name()] = e;
      for (auto* a : e->attributes()) {
        if (!table->addColumn(a->name, sqlType(a->type), error)) return nullptr;
      }
      for (auto* r : e->relationships()) {
        if (!r->holdsForeignKey) continue;
        if (!table->addColumn(r->name, "INTEGER", error)) return nullptr;
        if (std::find(table->linkColumns.begin(), table->linkColumns.end(), r->name) == table->linkColumns.end()) {
          table->linkColumns.push_back(r->name);
        }
      }
    }
    for (const EntityDescription* e : family) table->mapEntity(e);
    table->writeStatements();
    return table;
  }

  // Adds the column unless the family has it already; false when it has it with another type.
  bool addColumn(const std::string& name, const char* type, foundation::Error* error) {
    auto it = columnIndex.find(name);
    if (it == columnIndex.end()) {
      columnIndex[name] = columns.size();
      columns.push_back({name, type});
    } else if (columns[it->second].type != std::string(type)) {
      if (error) *error = makeError(kPersistentStoreIncompatibleSchemaError, "Conflicting column " + name);
      return false;
    }
    return true;
  }

  void mapEntity(const EntityDescription* e) {
    EntityMap map;
    map.attributeOfColumn.assign(columns.size(), -1);
    map.linkOfColumn.assign(columns.size(), -1);
    for (auto* a : e->attributes()) map.attributeOfColumn[columnIndex.at(a->name)] = static_cast<int>(a->index);
    for (auto* r : e->relationships()) {
      if (r->holdsForeignKey) map.linkOfColumn[columnIndex.at(r->name)] = static_cast<int>(r->slot);
    }
    entities[e] = std::move(map);
  }

  void writeStatements() {
    std::string name = quoteIdentifier(root->name());
    std::string cols = "\"id\"", marks = "?", sets;
    if (hasEntityColumn) {
      cols += ", \"entity\"";
      marks += ", ?";
    }
    for (const auto& c : columns) {
      cols += ", " + quoteIdentifier(c.name);
      marks += ", ?";
      sets += (sets.empty() ? "" : ", ") + quoteIdentifier(c.name) + " = ?";
    }
    insertSQL = "INSERT INTO " + name + " (" + cols + ") VALUES (" + marks + ")";
    updateSQL = sets.empty() ? "" : "UPDATE " + name + " SET " + sets + " WHERE \"id\" = ?";
    deleteSQL = "DELETE FROM " + name + " WHERE \"id\" = ?";
  }

  std::string createSQL() const {
    std::string sql = "CREATE TABLE " + quoteIdentifier(root->name()) + " (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT";
    if (hasEntityColumn) sql += ", \"entity\" TEXT";
    for (const auto& c : columns) sql += ", " + quoteIdentifier(c.name) + " " + c.type;
    return sql + ")";
  }
};

std::unique_ptr<SQLiteStore> SQLiteStore::open(const std::filesystem::path& path,
                                               std::shared_ptr<const ManagedObjectModel> model,
                                               const Options& options, foundation::Error* error) {
  std::unique_ptr<SQLiteStore> store(new SQLiteStore());
  store->path_ = path;
  store->model_ = std::move(model);
  sqlite::Database::Options databaseOptions;  // read-write, created when missing, full mutex
  databaseOptions.busyTimeoutMilliseconds = options.busyTimeoutMilliseconds;
  // A link on the way would let whoever made it hold the user's data.
  databaseOptions.flags |= SQLITE_OPEN_NOFOLLOW;
  foundation::Error cause;
  // Asked before the file is made, which would be made where the link leads.
  if (folderIsLinked(path)) {
    cause = foundation::Error{foundation::kPOSIXErrorDomain, ELOOP, std::strerror(ELOOP), {}};
    store->fail(error, kPersistentStoreOpenError, "A folder on the store's path is a symbolic link.", cause);
    return nullptr;
  }
  // SQLite would create the file with the umask's mode (often 0644) and its journal alike;
  // making it first (SQLite takes an empty file as a new database) keeps both private.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0 || ((info.st_mode & 0077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0)) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    cause = foundation::Error{foundation::kPOSIXErrorDomain, code, std::strerror(code), {}};
    store->fail(error, kPersistentStoreOpenError,
                code == ELOOP ? "The store file is a symbolic link." : "The store file could not be made private.",
                cause);
    return nullptr;
  }
  ::close(fd);
  store->db_ = sqlite::Database::open(path, databaseOptions, &cause);
  if (!store->db_) {
    store->fail(error, kPersistentStoreOpenError, "The store could not be opened.", cause);
    return nullptr;
  }
  // The first read fails on a file that is not a database; nothing is written before it.
  if (!store->db_->exec("SELECT count(*) FROM sqlite_master", &cause)) {
    store->fail(error, kPersistentStoreOpenError, "The store file is not a readable database.", cause);
    return nullptr;
  }
  // Neither pragma writes to the file.
  if (!store->exec("PRAGMA synchronous=FULL", error, kPersistentStoreOpenError) ||
      !store->exec("PRAGMA foreign_keys=OFF", error, kPersistentStoreOpenError) ||
      !store->prepareSchema(error) || !store->readNextKeys(error)) {
    return nullptr;
  }
  if (options.maximumPageCount &&
      !store->exec("PRAGMA max_page_count=" + std::to_string(*options.maximumPageCount), error,
                   kPersistentStoreOpenError)) {
    return nullptr;
  }
  return store;
}

// The tables' cached statements are finalized before the connection closes (member order).
SQLiteStore::~SQLiteStore() = default;

bool SQLiteStore::fail(foundation::Error* error, int64_t code, const std::string& what,
                       const foundation::Error& cause) const {
  if (!error) return false;
  std::map<std::string, std::string> info{{"path", path_.string()}};
  for (const char* key : {sqlite::kExtendedCodeKey, sqlite::kMessageKey, sqlite::kSystemErrnoKey}) {
    if (auto it = cause.userInfo.find(key); it != cause.userInfo.end()) info[key] = it->second;
  }
  // A system call of this layer's own failed: its errno is the cause's code.
  if (cause.domain == foundation::kPOSIXErrorDomain) info[sqlite::kSystemErrnoKey] = std::to_string(cause.code);
  *error = makeError(code, what, std::move(info));
  return false;
}

bool SQLiteStore::exec(const std::string& sql, foundation::Error* error, int64_t code) {
  foundation::Error cause;
  return db_->exec(sql, &cause) || fail(error, code, "The store could not run: " + sql, cause);
}

bool SQLiteStore::prepareSchema(foundation::Error* error) {
  std::set<std::string> existing;
  if (!mapTables(error) || !readExistingTables(&existing, error)) return false;
  if (existing.empty()) return createSchema(error);
  int64_t storedVersion = 0;
  return checkMetadata(existing, &storedVersion, error) && migrate(existing, storedVersion, error);
}

// The tables the model wants: one per root entity, with the columns of its whole family.
bool SQLiteStore::mapTables(foundation::Error* error) {
  for (const EntityDescription* root : model_->rootEntities()) {
    auto table = Table::map(root, error);
    if (!table) return false;
    tables_.push_back(std::move(table));
  }
  return true;
}

// The names of the tables the file holds.
bool SQLiteStore::readExistingTables(std::set<std::string>* names, foundation::Error* error) {
  foundation::Error cause;
  sqlite::Statement s = db_->prepare("SELECT name FROM sqlite_master WHERE type = 'table'", &cause);
  bool read = s && s.forEachRow([&](const sqlite::Statement& row) { names->insert(row.columnText(0)); }, &cause);
  return read || fail(error, kPersistentStoreOpenError, "The store file is not a readable database.", cause);
}

// A new store: the metadata and every table, in one transaction.
bool SQLiteStore::createSchema(foundation::Error* error) {
  foundation::Error cause;
  sqlite::Transaction transaction(*db_);
  if (!transaction.begin(sqlite::Transaction::Mode::Immediate, &cause)) {
    return fail(error, kPersistentStoreOpenError, "The store could not run: BEGIN IMMEDIATE", cause);
  }
  std::string metadata = quoteIdentifier(kMetadataTable);
  if (!exec("CREATE TABLE " + metadata + " (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)", error,
            kPersistentStoreOpenError)) {
    return false;
  }
  std::string sql = "INSERT INTO " + metadata + " VALUES ('modelName', ?), ('modelVersion', ?)";
  sqlite::Statement insert = db_->prepare(sql, &cause);
  if (insert) {
    insert.bindText(1, model_->name());
    insert.bindText(2, std::to_string(model_->versionNumber()));
  }
  if (!insert || !insert.run(&cause)) return fail(error, kPersistentStoreOpenError, "The store could not run: " + sql, cause);
  for (const auto& t : tables_) {
    if (!exec(t->createSQL(), error, kPersistentStoreOpenError)) return false;
  }
  return transaction.commit(&cause) ||
         fail(error, kPersistentStoreOpenError, "The store could not run: COMMIT", cause);
}

// The metadata must name this model at this or an older version (returned in
// `*storedVersion`); a file without it is not one of our stores.
bool SQLiteStore::checkMetadata(const std::set<std::string>& existing, int64_t* storedVersion,
                                foundation::Error* error) {
  if (!existing.count(kMetadataTable)) {
    if (error) {
      *error = makeError(kPersistentStoreIncompatibleSchemaError, "The file is not a store of this application.",
                         {{"path", path_.string()}});
    }
    return false;
  }
  std::map<std::string, std::string> metadata;
  foundation::Error cause;
  sqlite::Statement s = db_->prepare("SELECT \"key\", \"value\" FROM " + quoteIdentifier(kMetadataTable), &cause);
  bool read = s && s.forEachRow(
                       [&](const sqlite::Statement& row) { metadata[row.columnText(0)] = row.columnText(1); }, &cause);
  if (!read) return fail(error, kPersistentStoreOpenError, "The store metadata cannot be read.", cause);
  try {
    *storedVersion = std::stoll(metadata["modelVersion"]);
  } catch (...) {
    *storedVersion = -1;
  }
  if (metadata["modelName"] != model_->name() || *storedVersion < 1 || *storedVersion > model_->versionNumber()) {
    if (error) {
      *error = makeError(kPersistentStoreIncompatibleVersionError,
                         "The model used to open the store is incompatible with the one used to create the store.",
                         {{"path", path_.string()},
                          {"storeModel", metadata["modelName"] + " " + metadata["modelVersion"]},
                          {"model", model_->name() + " " + std::to_string(model_->versionNumber())}});
    }
    return false;
  }
  return true;
}

// Lightweight migration: adds the tables and columns an older version lacks and records
// the model's version, in one transaction; a store that lacks nothing is left untouched.
bool SQLiteStore::migrate(const std::set<std::string>& existing, int64_t storedVersion, foundation::Error* error) {
  std::vector<std::string> migration;
  foundation::Error cause;
  for (const auto& t : tables_) {
    std::string name = quoteIdentifier(t->root->name());
    if (!existing.count(t->root->name())) {
      migration.push_back(t->createSQL());
      continue;
    }
    std::set<std::string> have;
    sqlite::Statement s = db_->prepare("PRAGMA table_info(" + name + ")", &cause);
    bool read = s && s.forEachRow([&](const sqlite::Statement& row) { have.insert(row.columnText(1)); }, &cause);
    if (!read) return fail(error, kPersistentStoreOpenError, "The store tables cannot be read.", cause);
    if (!have.count("id")) {
      if (error) *error = makeError(kPersistentStoreIncompatibleSchemaError, "Table without keys: " + t->root->name());
      return false;
    }
    if (t->hasEntityColumn && !have.count("entity")) {
      migration.push_back("ALTER TABLE " + name + " ADD COLUMN \"entity\" TEXT");
    }
    for (const auto& c : t->columns) {
      if (!have.count(c.name)) {
        migration.push_back("ALTER TABLE " + name + " ADD COLUMN " + quoteIdentifier(c.name) + " " + c.type);
      }
    }
  }
  if (migration.empty() && storedVersion == model_->versionNumber()) return true;

  sqlite::Transaction transaction(*db_);
  if (!transaction.begin(sqlite::Transaction::Mode::Immediate, &cause)) {
    return fail(error, kPersistentStoreOpenError, "The store could not run: BEGIN IMMEDIATE", cause);
  }
  for (const auto& sql : migration) {
    if (!exec(sql, error, kPersistentStoreOpenError)) return false;
  }
  std::string sql = "UPDATE " + quoteIdentifier(kMetadataTable) + " SET \"value\" = ? WHERE \"key\" = 'modelVersion'";
  sqlite::Statement update = db_->prepare(sql, &cause);
  if (update) update.bindText(1, std::to_string(model_->versionNumber()));
  if (!update || !update.run(&cause)) return fail(error, kPersistentStoreOpenError, "The store could not run: " + sql, cause);
  return transaction.commit(&cause) ||
         fail(error, kPersistentStoreOpenError, "The store could not run: COMMIT", cause);
}

bool SQLiteStore::readNextKeys(foundation::Error* error) {
  nextKeys_.assign(tables_.size(), 1);
  foundation::Error cause;
  for (size_t i = 0; i < tables_.size(); ++i) {
    std::string name = tables_[i]->root->name();
    sqlite::Statement s = db_->prepare("SELECT max(\"id\") FROM " + quoteIdentifier(name) +
                                           " UNION ALL SELECT seq FROM sqlite_sequence WHERE name = ?",
                                       &cause);
    if (s) s.bindText(1, name);
    bool read = s && s.forEachRow(
                         [&](const sqlite::Statement& row) {
                           if (row.isNull(0) || !nextKeys_[i]) return;
                           // A hand-edited file may hold the largest key: nothing comes after it.
                           const int64_t used = row.columnInt64(0);
                           nextKeys_[i] = used == std::numeric_limits<int64_t>::max()
                                              ? std::nullopt
                                              : std::optional(std::max(*nextKeys_[i], used + 1));
                         },
                         &cause);
    if (!read) return fail(error, kPersistentStoreOpenError, "The store keys cannot be read.", cause);
  }
  return true;
}

bool SQLiteStore::decodeRow(const Table& t, const sqlite::Statement& s, Row* row, foundation::Error* error) const {
  row->key = s.columnInt64(0);
  const EntityDescription* entity = t.root;
  if (t.hasEntityColumn) {
    auto it = s.isNull(1) ? t.entityByName.end() : t.entityByName.find(s.columnText(1));
    if (it == t.entityByName.end() || it->second->isAbstract()) {
      if (error) {
        *error = makeError(kPersistentStoreIncompatibleSchemaError, "A row of an unknown entity.",
                           {{"path", path_.string()}, {"table", t.root->name()}});
      }
      return false;
    }
    entity = it->second;
  }
  row->entity = entity;
  const int first = t.hasEntityColumn ? 2 : 1;
  const Table::EntityMap& map = t.entities.at(entity);
  row->values.assign(entity->attributes().size(), Value());
  row->links.assign(entity->toOneCount(), 0);
  for (size_t c = 0; c < t.columns.size(); ++c) {
    int col = first + static_cast<int>(c);
    if (s.isNull(col)) continue;
    if (int slot = map.linkOfColumn[c]; slot >= 0) {
      row->links[static_cast<size_t>(slot)] = s.columnInt64(col);
      continue;
    }
    int index = map.attributeOfColumn[c];
    if (index < 0) continue;
    if (!decodeValue(entity->attributes()[static_cast<size_t>(index)]->type, s, col,
                     &row->values[static_cast<size_t>(index)], error)) {
      return false;
    }
  }
  return true;
}

bool SQLiteStore::decodeValue(AttributeType type, const sqlite::Statement& s, int col, Value* value,
                              foundation::Error* error) const {
  Value& v = *value;
  if (s.isNull(col)) {
    v = Value();
    return true;
  }
  switch (type) {
    case AttributeType::Integer: v = Value(s.columnInt64(col)); break;
    case AttributeType::Boolean: v = Value(s.columnInt64(col) != 0); break;
    case AttributeType::Double: v = Value(s.columnDouble(col)); break;
    case AttributeType::Date: v = Value(foundation::Date::fromMicrosecondsSince1970(s.columnInt64(col))); break;
    case AttributeType::String: v = Value(s.columnText(col)); break;
    case AttributeType::Decimal: {
      std::string text = s.columnText(col);
      auto d = foundation::Decimal::parse(text);
      if (!d) {
        if (error) {
          *error = makeError(kPersistentStoreOpenError, "A stored decimal cannot be read.",
                             {{"path", path_.string()}, {"value", text}});
        }
        return false;
      }
      v = Value(*d);
      break;
    }
    case AttributeType::Binary: v = Value(s.columnBlob(col)); break;
  }
  return true;
}

namespace {

// At most this many key ranges in one statement, padded to one of a few counts (by
// repeating the last range) so that few statement texts are prepared.
constexpr size_t kRangeCounts[] = {1, 2, 4, 8};

// The ranges [first, last] that cover `keys` (ascending): the runs of neighbouring keys,
// kept apart only at the widest gaps between runs, so that there are at most the largest
// count of them. Keys entered for many trips in turn make thousands of runs: the gaps are
// chosen in one selection, not by closing the narrowest one at a time.
std::vector<std::pair<int64_t, int64_t>> coveringRanges(const std::vector<int64_t>& keys) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int64_t key : keys) {
    if (!runs.empty() && key <= runs.back().second + 1) {
      runs.back().second = std::max(runs.back().second, key);
    } else {
      runs.emplace_back(key, key);
    }
  }
  constexpr size_t kMost = kRangeCounts[std::size(kRangeCounts) - 1];
  if (runs.size() <= kMost) return runs;
  // Gap i lies between runs i and i + 1; the kMost - 1 widest stay open.
  std::vector<size_t> gaps(runs.size() - 1);
  std::iota(gaps.begin(), gaps.end(), size_t{0});
  auto width = [&](size_t i) { return runs[i + 1].first - runs[i].second; };
  std::nth_element(gaps.begin(), gaps.begin() + (kMost - 1), gaps.end(),
                   [&](size_t a, size_t b) { return width(a) != width(b) ? width(a) > width(b) : a < b; });
  std::vector<bool> open(runs.size() - 1, false);
  for (size_t i = 0; i < kMost - 1; ++i) open[gaps[i]] = true;
  std::vector<std::pair<int64_t, int64_t>> ranges{runs.front()};
  for (size_t i = 1; i < runs.size(); ++i) {
    if (open[i - 1]) {
      ranges.push_back(runs[i]);
    } else {
      ranges.back().second = runs[i].second;
    }
  }
  return ranges;
}

}  // namespace

bool SQLiteStore::readValuesLinkingTo(size_t tableIndex, const std::vector<std::string>& columns,
                                      const std::string& link, const std::vector<int64_t>& targets,
                                      std::vector<int64_t>* keys, std::vector<Value>* values,
                                      foundation::Error* error) {
  const Table& t = *tables_.at(tableIndex);
  auto unsupported = [&](const std::string& what) {
    if (error) *error = makeError(kPersistentStoreOpenError, what, {{"path", path_.string()}, {"table", t.root->name()}});
    return false;
  };
  if (t.hasEntityColumn) return unsupported("Stored values are read from tables of one entity only.");
  if (std::find(t.linkColumns.begin(), t.linkColumns.end(), link) == t.linkColumns.end()) {
    return unsupported("No link column " + link + ".");
  }
  // How each column asked for is read: a link's key, or an attribute of its type.
  const Table::EntityMap& map = t.entities.at(t.root);
  std::vector<std::optional<AttributeType>> types;
  for (const auto& name : columns) {
    auto c = t.columnIndex.find(name);
    if (c == t.columnIndex.end()) return unsupported("No column " + name + ".");
    const int attribute = map.attributeOfColumn[c->second];
    if (attribute >= 0) {
      types.emplace_back(t.root->attributes()[static_cast<size_t>(attribute)]->type);
    } else if (map.linkOfColumn[c->second] >= 0) {
      types.emplace_back(std::nullopt);
    } else {
      return unsupported("No column " + name + ".");
    }
  }
  if (targets.empty()) return true;
  const auto ranges = coveringRanges(targets);
  const size_t count = *std::find_if(std::begin(kRangeCounts), std::end(kRangeCounts),
                                     [&](size_t n) { return n >= ranges.size(); });
  const std::string linkName = quoteIdentifier(link);
  std::string sql = "SELECT \"id\", " + linkName;
  for (const auto& name : columns) sql += ", " + quoteIdentifier(name);
  sql += " FROM " + quoteIdentifier(t.root->name()) + " WHERE ";
  for (size_t i = 0; i < count; ++i) sql += (i ? " OR " : "") + linkName + " BETWEEN ? AND ?";
  sql += " ORDER BY \"id\"";
  foundation::Error cause;
  sqlite::Statement* s = readStatement(sql, &cause);
  if (!s) return fail(error, kPersistentStoreOpenError, "The store cannot be read.", cause);
  for (size_t i = 0; i < count; ++i) {
    const auto& range = ranges[std::min(i, ranges.size() - 1)];
    s->bindInt64(static_cast<int>(2 * i + 1), range.first);
    s->bindInt64(static_cast<int>(2 * i + 2), range.second);
  }
  StepResult result;
  while ((result = s->step(&cause)) == StepResult::Row) {
    // The ranges may hold keys between the targets.
    if (!std::binary_search(targets.begin(), targets.end(), s->columnInt64(1))) continue;
    // One flat list of values: a row costs no allocation of its own.
    keys->push_back(s->columnInt64(0));
    for (size_t c = 0; c < columns.size(); ++c) {
      const int col = static_cast<int>(c) + 2;
      Value& value = values->emplace_back();
      if (!types[c]) {
        if (!s->isNull(col)) value = Value(s->columnInt64(col));
      } else if (!decodeValue(*types[c], *s, col, &value, error)) {
        s->reset();
        return false;
      }
    }
  }
  // A statement left open would hold the read lock against other connections' writes.
  s->reset();
  if (result != StepResult::Done) return fail(error, kPersistentStoreOpenError, "The store cannot be read.", cause);
  return true;
}

bool SQLiteStore::readRows(size_t tableIndex, const Condition& condition, const std::function<void(Row&)>& sink,
                           foundation::Error* error) {
  const Table& t = *tables_.at(tableIndex);
  std::string sql = "SELECT \"id\"";
  if (t.hasEntityColumn) sql += ", \"entity\"";
  for (const auto& c : t.columns) sql += ", " + quoteIdentifier(c.name);
  sql += " FROM " + quoteIdentifier(t.root->name());
  if (!condition.sql.empty()) sql += " WHERE " + condition.sql;
  sql += " ORDER BY \"id\"";
  foundation::Error cause;
  sqlite::Statement* s = readStatement(sql, &cause);
  if (!s) return fail(error, kPersistentStoreOpenError, "The store cannot be read.", cause);
  for (size_t i = 0; i < condition.parameters.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    if (const auto* number = std::get_if<int64_t>(&condition.parameters[i])) {
      s->bindInt64(index, *number);
    } else {
      s->bindText(index, std::get<std::string>(condition.parameters[i]));
    }
  }
  Row row;
  StepResult result;
  while ((result = s->step(&cause)) == StepResult::Row) {
    if (!decodeRow(t, *s, &row, error)) {
      s->reset();
      return false;
    }
    sink(row);
  }
  // A statement left open would hold the read lock against other connections' writes.
  s->reset();
  if (result != StepResult::Done) return fail(error, kPersistentStoreOpenError, "The store cannot be read.", cause);
  return true;
}

int SQLiteStore::dataVersion() const {
  int version = 0;
  sqlite3_file_control(db_->handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

// The version is the one SQLite noted when this connection's latest read or write began;
// it changes with every commit, this connection's own included (save() keeps the maps of
// the tables it did not write across its own).
void SQLiteStore::dropLinkMapsIfOthersWrote() {
  const int version = dataVersion();
  if (version == mapsDataVersion_) return;
  linkMaps_.clear();
  mapsDataVersion_ = version;
}

void SQLiteStore::dropStaleLinkMaps() {
  if (linkMaps_.empty()) return;
  // A statement that reads the file's header begins a read, which brings the version up
  // to date with other connections' commits.
  foundation::Error ignored;
  if (!dataVersionStmt_) dataVersionStmt_ = std::make_unique<sqlite::Statement>();
  if (sqlite::Statement* s = cachedStatement("PRAGMA data_version", *dataVersionStmt_, &ignored)) {
    static_cast<void>(s->step(&ignored));
    s->reset();
  }
  dropLinkMapsIfOthersWrote();
}

bool SQLiteStore::keysLinkingTo(size_t tableIndex, const std::string& column, int64_t key,
                                std::vector<int64_t>* keys, foundation::Error* error) {
  dropLinkMapsIfOthersWrote();
  auto found = linkMaps_.find(tableIndex);
  if (found == linkMaps_.end()) {
    // One read fills the maps of every link column of the table: following one link of
    // its rows is usually followed by following the others.
    const Table& t = *tables_.at(tableIndex);
    std::vector<LinkMap> maps(t.linkColumns.size());
    const int64_t keysBelow = nextKeys_[tableIndex].value_or(std::numeric_limits<int64_t>::max());
    for (auto& map : maps) map.reserve(static_cast<size_t>(keysBelow));
    std::string sql = "SELECT \"id\"";
    for (const auto& c : t.linkColumns) sql += ", " + quoteIdentifier(c);
    sql += " FROM " + quoteIdentifier(t.root->name()) + " ORDER BY \"id\"";
    foundation::Error cause;
    sqlite::Statement s = db_->prepare(sql, &cause);
    bool read = s && s.forEachRow(
                         [&](const sqlite::Statement& row) {
                           const int64_t id = row.columnInt64(0);
                           // NULL reads as 0, which names no row: the map leaves it out.
                           for (size_t c = 0; c < maps.size(); ++c) maps[c].add(row.columnInt64(static_cast<int>(c) + 1), id);
                         },
                         &cause);
    if (!read) return fail(error, kPersistentStoreOpenError, "The store cannot be read.", cause);
    std::map<std::string, LinkMap, std::less<>> byColumn;
    for (size_t c = 0; c < maps.size(); ++c) {
      maps[c].finish();
      byColumn.emplace(t.linkColumns[c], std::move(maps[c]));
    }
    found = linkMaps_.emplace(tableIndex, std::move(byColumn)).first;
  }
  auto map = found->second.find(column);
  if (map != found->second.end()) map->second.rowsLinkingTo(key, keys);
  return true;
}

sqlite::Statement* SQLiteStore::readStatement(const std::string& sql, foundation::Error* cause) {
  auto& cached = reads_[sql];
  if (!cached) cached = std::make_unique<sqlite::Statement>();
  return cachedStatement(sql, *cached, cause);
}

sqlite::Statement* SQLiteStore::cachedStatement(const std::string& sql, sqlite::Statement& cache,
                                                foundation::Error* cause) {
  if (!cache) cache = db_->prepare(sql, cause);
  if (!cache) return nullptr;
  cache.reset();
  cache.clearBindings();
  return &cache;
}

namespace {

// The key a link column stores for the object's to-one in `slot`; 0 (NULL) for none. A
// target whose row turned out to be gone is no link.
int64_t storedLink(const ManagedObject& object, size_t slot) {
  const ManagedObject* target = object.primitiveToOne(slot);
  return target && !target->isDeleted() ? target->objectID().key() : 0;
}

}  // namespace

// Binds the object's attributes and links to the table's columns, from parameter `first`
// on; the statement's binds were cleared, so what is absent (or not the entity's) stays
// NULL. A failed bind is kept by the statement and reported when it runs.
void SQLiteStore::bindRow(sqlite::Statement& statement, const Table& table, const ManagedObject& object, int first) {
  const Table::EntityMap& map = table.entities.at(&object.entity());
  for (size_t c = 0; c < table.columns.size(); ++c) {
    int col = first + static_cast<int>(c);
    if (int slot = map.linkOfColumn[c]; slot >= 0) {
      if (const int64_t target = storedLink(object, static_cast<size_t>(slot))) statement.bindInt64(col, target);
      continue;
    }
    int index = map.attributeOfColumn[c];
    if (index < 0) continue;
    const Value& v = object.primitiveValue(static_cast<size_t>(index));
    if (v.isNone()) continue;
    switch (object.entity().attributes()[static_cast<size_t>(index)]->type) {
      case AttributeType::Integer:
      case AttributeType::Boolean: statement.bindInt64(col, v.integer().value_or(0)); break;
      case AttributeType::Double: statement.bindDouble(col, v.doubleValue().value_or(0)); break;
      case AttributeType::Date: statement.bindInt64(col, v.date() ? v.date()->microsecondsSince1970() : 0); break;
      case AttributeType::String:
        if (const std::string* text = v.string()) statement.bindText(col, *text);
        break;
      case AttributeType::Decimal:
        if (auto d = v.decimal()) statement.bindText(col, d->canonicalText());
        break;
      case AttributeType::Binary:
        if (const Bytes* bytes = v.data()) statement.bindBlob(col, *bytes);
        break;
    }
  }
}

bool SQLiteStore::save(const std::vector<const ManagedObject*>& inserted,
                       const std::vector<const ManagedObject*>& updated,
                       const std::vector<const ManagedObject*>& deleted, foundation::Error* error) {
  foundation::Error cause;
  // Rolls back whatever was written when a step below returns early.
  sqlite::Transaction transaction(*db_);
  if (!transaction.begin(sqlite::Transaction::Mode::Immediate, &cause)) {
    return fail(error, kPersistentStoreSaveError, "The store could not run: BEGIN IMMEDIATE", cause);
  }
  dropLinkMapsIfOthersWrote();
  for (const ManagedObject* o : deleted) {
    Table& t = *tables_[o->entity().tableIndex()];
    sqlite::Statement* s = cachedStatement(t.deleteSQL, t.deleteStmt, &cause);
    if (s) s->bindInt64(1, o->objectID().key());
    if (!s || !s->run(&cause)) {
      return fail(error, kPersistentStoreSaveError, "The store could not delete " + o->objectID().description() + ".",
                  cause);
    }
  }
  for (const ManagedObject* o : inserted) {
    Table& t = *tables_[o->entity().tableIndex()];
    sqlite::Statement* s = cachedStatement(t.insertSQL, t.insertStmt, &cause);
    if (s) {
      s->bindInt64(1, o->objectID().key());
      if (t.hasEntityColumn) s->bindText(2, o->entity().name());
      bindRow(*s, t, *o, t.hasEntityColumn ? 3 : 2);
    }
    if (!s || !s->run(&cause)) {
      return fail(error, kPersistentStoreSaveError, "The store could not insert " + o->objectID().description() + ".",
                  cause);
    }
  }
  for (const ManagedObject* o : updated) {
    Table& t = *tables_[o->entity().tableIndex()];
    if (t.updateSQL.empty()) continue;
    sqlite::Statement* s = cachedStatement(t.updateSQL, t.updateStmt, &cause);
    if (s) {
      bindRow(*s, t, *o, 1);
      s->bindInt64(static_cast<int>(t.columns.size()) + 1, o->objectID().key());
    }
    if (!s || !s->run(&cause)) {
      return fail(error, kPersistentStoreSaveError, "The store could not update " + o->objectID().description() + ".",
                  cause);
    }
  }
  if (!transaction.commit(&cause)) {
    // The next use of a written table's maps reads them anew.
    for (const auto* list : {&deleted, &inserted, &updated}) {
      for (const ManagedObject* o : *list) linkMaps_.erase(o->entity().tableIndex());
    }
    return fail(error, kPersistentStoreSaveError, "The store could not run: COMMIT", cause);
  }
  mapsDataVersion_ = dataVersion();  // this commit's own
  updateLinkMaps(deleted, true);
  updateLinkMaps(inserted, false);
  updateLinkMaps(updated, false);
  return true;
}

// The maps of the tables written now hold what the rows were written with: a large table's
// maps stay, rather than being read again after each save that touches one of its rows.
void SQLiteStore::updateLinkMaps(const std::vector<const ManagedObject*>& written, bool deleted) {
  for (const ManagedObject* o : written) {
    const size_t tableIndex = o->entity().tableIndex();
    auto maps = linkMaps_.find(tableIndex);
    if (maps == linkMaps_.end()) continue;
    const Table& t = *tables_[tableIndex];
    const Table::EntityMap& entityMap = t.entities.at(&o->entity());
    bool kept = true;
    for (auto& [column, map] : maps->second) {
      const int slot = entityMap.linkOfColumn[t.columnIndex.at(column)];
      const int64_t target = deleted || slot < 0 ? 0 : storedLink(*o, static_cast<size_t>(slot));
      kept = map.set(o->objectID().key(), target) && kept;
    }
    if (!kept) linkMaps_.erase(maps);  // read anew on next use
  }
}

}  // namespace coredata
