#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/coredata/LinkMap.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/Value.h"
#include "platform/base/Error.h"

namespace sqlite {
class Database;
class Statement;
}  // namespace sqlite

namespace coredata {

class ManagedObject;

// The SQLite file behind a context (the platform's SQLite persistent store).
//
// Layout: one table per root entity, named as the entity, with an INTEGER PRIMARY KEY
// AUTOINCREMENT "id" (keys are never reused), an "entity" column naming each row's entity
// when the root has sub-entities, one column per attribute of the root and of all its
// descendants, and one INTEGER column per to-one that holds a link (named as the
// relationship; to-many sides are derived and not stored). Decimals are stored as their
// canonical text, dates as INTEGER microseconds since 1970, binary values as BLOBs. The
// table "_Metadata" keeps the model's name and version number.
//
// Opening never changes a file it cannot understand: a file that is not an SQLite
// database, a database without our metadata, one of another model or of a newer model
// version is refused with an error and left as it was. A store of an older version is
// migrated by adding the tables and columns it lacks, in one transaction.
//
// The connection is opened in full-mutex mode with the rollback journal and full sync, so
// a save either reaches the disk whole or not at all, also when the process is killed.
// Owned by the context it is attached to; not for concurrent use.
class SQLiteStore {
 public:
  struct Options {
    // How long a statement waits for a lock held by another connection before failing.
    int busyTimeoutMilliseconds = 1000;
    // The most pages the file may grow to once it is open (SQLite's max_page_count, never
    // below the file's size then): a save that needs more fails as on a full disk ("database
    // or disk is full"). Nothing: no limit beyond SQLite's own.
    std::optional<int64_t> maximumPageCount;
  };

  // Opens the store at `path`, creating the file and the tables when there is no file or
  // an empty one (the folder must exist). The file is the owner's alone: created 0600, and
  // an existing one with wider modes is narrowed to that; SQLite gives its journal the
  // store's mode. No symbolic link is followed, neither the file nor any folder of `path`
  // (give the folder's resolved path): one is a failure. nullptr with `*error` filled on
  // failure.
  [[nodiscard]] static std::unique_ptr<SQLiteStore> open(const std::filesystem::path& path,
                                                         std::shared_ptr<const ManagedObjectModel> model,
                                                         const Options& options, foundation::Error* error);
  ~SQLiteStore();
  SQLiteStore(const SQLiteStore&) = delete;
  SQLiteStore& operator=(const SQLiteStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // One stored object as read.
  struct Row {
    const EntityDescription* entity = nullptr;
    int64_t key = 0;
    std::vector<Value> values;   // by attribute index of `entity`
    std::vector<int64_t> links;  // by to-one slot of `entity`: the target's key, 0 for none
  };
  // A value bound to a condition's parameter.
  using Parameter = std::variant<int64_t, std::string>;
  // A condition on the rows of one table, in SQL over its columns (named as the entity's
  // attributes and link-holding to-ones; "id" is the key), with its "?" parameters.
  struct Condition {
    std::string sql;
    std::vector<Parameter> parameters;
  };
  // Calls `sink` for every row of the root entity's table with that table index that meets
  // `condition` (every row when it is empty), in ascending key order. The sink may move the
  // row's vectors out. False with `*error` filled when the table cannot be read or a row is
  // not understood (the sink may have seen some rows by then).
  [[nodiscard]] bool readRows(size_t tableIndex, const Condition& condition, const std::function<void(Row&)>& sink,
                              foundation::Error* error);

  // The key (appended to `*keys`) and the stored values of `columns` (appended to
  // `*values`, row after row) of every row of the table with that table index whose link
  // column `link` holds one of `targets` (ascending keys), in ascending key order, making
  // no object. A column is an attribute of the table's root entity (a value
  // of its type, None when NULL) or one of its link-holding to-ones (the target's key as an
  // Integer, None for no link). The table is read once, picking out ranges of the targets
  // in SQL and the targets themselves here: the file has no index of its link columns.
  // False with `*error` filled when the table of an entity family (an "entity" column), an
  // unknown column, or a table that cannot be read is asked for.
  [[nodiscard]] bool readValuesLinkingTo(size_t tableIndex, const std::vector<std::string>& columns,
                                         const std::string& link, const std::vector<int64_t>& targets,
                                         std::vector<int64_t>* keys, std::vector<Value>* values,
                                         foundation::Error* error);

  // The keys, ascending, of the rows of the table with that table index whose link column
  // `column` holds `key`. Answered from maps of the table's link columns kept in memory:
  // made by one read of the table on first use (the file has no index of them, and gets
  // none: its layout stays as it is), updated with what this connection's saves write,
  // and all dropped when another connection has written to the file since. False with `*error`
  // filled when the table cannot be read.
  [[nodiscard]] bool keysLinkingTo(size_t tableIndex, const std::string& column, int64_t key,
                                   std::vector<int64_t>* keys, foundation::Error* error);

  // Whether the maps of the table with that table index are made (and not dropped since).
  bool hasLinkMaps(size_t tableIndex) const { return linkMaps_.count(tableIndex) != 0; }

  // Drops the link maps when another connection has written to the file since they were
  // made; one small read. keysLinkingTo notices such writes only as of this connection's
  // latest read, so the context calls this before each fetch it answers through a map.
  void dropStaleLinkMaps();

  // The smallest key never used in the table of the root entity with that table index;
  // nothing when the table has held the largest key there is, so it can give no other.
  std::optional<int64_t> nextKey(size_t tableIndex) const { return nextKeys_[tableIndex]; }

  // Writes in one transaction: the rows of `deleted` are removed, those of `inserted`
  // added (with their ObjectID keys), those of `updated` rewritten from the objects'
  // current attributes and links. On failure nothing is written, and false is returned
  // with `*error` filled.
  [[nodiscard]] bool save(const std::vector<const ManagedObject*>& inserted,
                          const std::vector<const ManagedObject*>& updated,
                          const std::vector<const ManagedObject*>& deleted, foundation::Error* error);

 private:
  struct Table;
  SQLiteStore() = default;

  // Opening, in order: the tables the model wants, what the file holds, then either a new
  // schema for an empty file or the metadata check and the migration of an older store.
  [[nodiscard]] bool prepareSchema(foundation::Error* error);
  [[nodiscard]] bool mapTables(foundation::Error* error);
  [[nodiscard]] bool readExistingTables(std::set<std::string>* names, foundation::Error* error);
  [[nodiscard]] bool createSchema(foundation::Error* error);
  [[nodiscard]] bool checkMetadata(const std::set<std::string>& existing, int64_t* storedVersion,
                                   foundation::Error* error);
  [[nodiscard]] bool migrate(const std::set<std::string>& existing, int64_t storedVersion, foundation::Error* error);
  [[nodiscard]] bool readNextKeys(foundation::Error* error);
  // SQLite's count of commits to the file, as of this connection's latest read or write.
  int dataVersion() const;
  void dropLinkMapsIfOthersWrote();
  // After a commit: the written rows' links (none for `deleted` rows) into the maps made.
  void updateLinkMaps(const std::vector<const ManagedObject*>& written, bool deleted);

  // Runs `sql`; on failure fills `*error` with `code` and returns false.
  [[nodiscard]] bool exec(const std::string& sql, foundation::Error* error, int64_t code);
  // Fills `*error` (when given) with an error of this layer that keeps what SQLite reported
  // in `cause`, or the errno of a system call's (kPOSIXErrorDomain) as SQLite's would be
  // kept; returns false.
  bool fail(foundation::Error* error, int64_t code, const std::string& what, const foundation::Error& cause) const;
  // `cache`, prepared from `sql` on first use, reset and with its binds cleared; nullptr
  // with `*cause` filled when it does not compile.
  [[nodiscard]] sqlite::Statement* cachedStatement(const std::string& sql, sqlite::Statement& cache,
                                                   foundation::Error* cause);
  // The read prepared from `sql`, kept in `reads_`, as cachedStatement gives it.
  [[nodiscard]] sqlite::Statement* readStatement(const std::string& sql, foundation::Error* cause);
  void bindRow(sqlite::Statement& statement, const Table& table, const ManagedObject& object, int first);
  // The value of the attribute of type `type` in column `col` of the current row of `s`,
  // None when NULL; false with `*error` filled when a stored decimal cannot be read.
  [[nodiscard]] bool decodeValue(AttributeType type, const sqlite::Statement& s, int col, Value* value,
                                 foundation::Error* error) const;
  // Reads the current row of `s` (columns as readRows selects them) into `*row`.
  [[nodiscard]] bool decodeRow(const Table& table, const sqlite::Statement& s, Row* row, foundation::Error* error) const;

  std::filesystem::path path_;
  std::shared_ptr<const ManagedObjectModel> model_;
  std::unique_ptr<sqlite::Database> db_;  // destroyed after the tables' statements
  std::vector<std::unique_ptr<Table>> tables_;
  std::vector<std::optional<int64_t>> nextKeys_;
  // Per table index, per link column: the rows linking to each key.
  std::map<size_t, std::map<std::string, LinkMap, std::less<>>> linkMaps_;
  // The file's data version (it changes with other connections' commits) the maps were made at.
  int mapsDataVersion_ = -1;
  std::unique_ptr<sqlite::Statement> dataVersionStmt_;
  // Reads prepared once per distinct text; finalized before the connection closes.
  std::map<std::string, std::unique_ptr<sqlite::Statement>> reads_;
};

}  // namespace coredata
