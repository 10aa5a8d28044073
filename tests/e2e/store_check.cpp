// Judges a store as the browser suites judge it after a restart, a kill or a flow that
// must leave the data whole: SQLite's own integrity check, then that no row lacks its owner.
//
//   e2e_store_check STORE
//
// An owner is what the model deletes its rows with: the to-one link whose other end
// cascades its deletion (an expense's trip, a payer's expense, a trip member's trip and
// member, ...), and the trip member of a payer or a participant, who is someone's share and
// whom the screens never let go while they pay or take part. A row whose owner link is
// empty, or names a row that is not there, is a fault.
//
// Prints nothing and exits 0 for a sound store. Exits 1 with one line per fault on standard
// output ("TripMember 7 has no trip (defaultWeight=1 member=3)"); 2 when the store cannot be
// read (the reason on standard error). Opens the file read-only.

#include <cstdio>
#include <string>
#include <vector>

#include "model/TallifyModel.h"
#include "platform/coredata/EntityDescription.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/Identifier.h"

namespace {

using coredata::EntityDescription;
using coredata::RelationshipDescription;
using sqlite::quoteIdentifier;

struct OwnerLink {
  const EntityDescription* holder;
  const RelationshipDescription* link;
};

// The shares of an expense name their trip member as strongly as their expense, though
// removing a trip member only cuts the link (the screens refuse it while it is used).
constexpr const char* kShareMembers[][2] = {{"Payer", "tripMember"}, {"Participant", "tripMember"}};

std::vector<OwnerLink> ownerLinks(const coredata::ManagedObjectModel& model) {
  std::vector<OwnerLink> links;
  for (const EntityDescription* entity : model.entities()) {
    for (const RelationshipDescription* r : entity->relationships()) {
      if (r->entity != entity || r->isToMany || !r->holdsForeignKey || !r->inverse) continue;
      if (r->inverse->deleteRule == coredata::DeleteRule::Cascade) links.push_back({entity, r});
    }
  }
  for (const auto& [entityName, linkName] : kShareMembers) {
    const EntityDescription* entity = model.entityNamed(entityName);
    const RelationshipDescription* r = entity ? entity->relationshipNamed(linkName) : nullptr;
    if (r) links.push_back({entity, r});
  }
  return links;
}

// `entity` and the entities below it, as an SQL list of texts, for a table's "entity"
// column; "" when its table holds one entity only.
std::string kindsOf(const EntityDescription& entity) {
  if (entity.rootEntity()->subentities().empty()) return {};
  std::vector<const EntityDescription*> family{&entity};
  for (size_t i = 0; i < family.size(); ++i) {
    for (const EntityDescription* child : family[i]->subentities()) family.push_back(child);
  }
  std::string list;
  for (const EntityDescription* e : family) {
    std::string quoted = "'";
    for (char c : e->name()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    list += (list.empty() ? "" : ", ") + quoted + "'";
  }
  return "(" + list + ")";
}

// The rows of the holder without their owner: "SELECT * ..." of the holder's table.
std::string orphansSQL(const OwnerLink& owner) {
  const std::string table = quoteIdentifier(owner.holder->rootEntity()->name());
  const std::string link = "h." + quoteIdentifier(owner.link->name);
  std::string ownerExists = "SELECT 1 FROM " + quoteIdentifier(owner.link->destination->rootEntity()->name()) +
                            " o WHERE o.\"id\" = " + link;
  if (auto kinds = kindsOf(*owner.link->destination); !kinds.empty()) ownerExists += " AND o.\"entity\" IN " + kinds;
  std::string sql = "SELECT * FROM " + table + " h WHERE (" + link + " IS NULL OR NOT EXISTS (" + ownerExists + "))";
  if (auto kinds = kindsOf(*owner.holder); !kinds.empty()) sql += " AND h.\"entity\" IN " + kinds;
  return sql + " ORDER BY h.\"id\"";
}

// "TripMember 7 has no trip (defaultWeight=1 member=3)": the row's id and its other values.
std::string describe(const OwnerLink& owner, const sqlite::Statement& row) {
  std::string id, values;
  bool linked = false;
  for (int i = 0; i < row.columnCount(); ++i) {
    const std::string name = sqlite3_column_name(row.handle(), i);
    if (name == owner.link->name) linked = !row.isNull(i);
    if (name == "id") {
      id = row.columnText(i);
    } else if (!row.isNull(i) && name != "entity") {
      std::string value = row.columnType(i) == sqlite::ColumnType::Blob ? "<bytes>" : row.columnText(i);
      if (value.size() > 40) value = value.substr(0, 40) + "...";
      values += (values.empty() ? "" : " ") + name + "=" + value;
    }
  }
  return owner.holder->name() + " " + id + (linked ? " names a missing " : " has no ") + owner.link->name + " (" +
         values + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_store_check STORE\n");
    return 2;
  }
  sqlite::Database::Options options;
  options.flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
  // The program may be writing beside the check.
  options.busyTimeoutMilliseconds = 10000;
  foundation::Error error;
  auto db = sqlite::Database::open(argv[1], options, &error);
  if (!db) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], error.description().c_str());
    return 2;
  }
  if (!db->checkIntegrity(&error)) {
    std::fprintf(stdout, "integrity check: %s\n", error.description().c_str());
    return 1;
  }
  int faults = 0;
  for (const OwnerLink& owner : ownerLinks(*tallify::TallifyModel::shared())) {
    auto rows = db->prepare(orphansSQL(owner), &error);
    if (!rows) {
      std::fprintf(stderr, "cannot read %s: %s\n", owner.holder->name().c_str(), error.description().c_str());
      return 2;
    }
    const bool read = rows.forEachRow(
        [&](const sqlite::Statement& row) {
          std::fprintf(stdout, "%s\n", describe(owner, row).c_str());
          ++faults;
        },
        &error);
    if (!read) {
      std::fprintf(stderr, "cannot read %s: %s\n", owner.holder->name().c_str(), error.description().c_str());
      return 2;
    }
  }
  return faults == 0 ? 0 : 1;
}
