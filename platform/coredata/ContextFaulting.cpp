// How the context reads objects in from its store: rows become objects (or complete
// faults), links become objects or faults, and relationships that the store derives from
// other rows' links are read when first followed.

#include <algorithm>
#include <iterator>
#include <map>

#include "platform/coredata/ContextTable.h"
#include "platform/coredata/PredicateSQL.h"
#include "platform/sqlite/Identifier.h"

namespace coredata {

// Entry points on the object ---------------------------------------------------------------

void ManagedObject::fulfillFault() const {
  if (context_) context_->fulfillFault(const_cast<ManagedObject&>(*this));
}

void ManagedObject::loadToOne(size_t slot) const {
  if (context_) context_->loadToOne(const_cast<ManagedObject&>(*this), slot);
}

void ManagedObject::loadToMany(size_t slot) const {
  if (context_) context_->loadToMany(const_cast<ManagedObject&>(*this), slot);
}

// Rows ---------------------------------------------------------------------------------------

bool ManagedObjectContext::readRows(size_t tableIndex, const SQLiteStore::Condition& condition,
                                    std::vector<ManagedObject*>* objects, foundation::Error* error) {
  // Rows are gathered first: making objects of them may read other rows.
  std::vector<SQLiteStore::Row> rows;
  bool ok = store_->readRows(tableIndex, condition, [&](SQLiteStore::Row& row) { rows.push_back(std::move(row)); },
                             error);
  if (!ok) return false;
  objects->reserve(objects->size() + rows.size());
  for (auto& row : rows) objects->push_back(objectForRow(row));
  return true;
}

ManagedObject* ManagedObjectContext::objectForRow(SQLiteStore::Row& row) {
  Table& table = tables_[row.entity->tableIndex()];
  ManagedObject* object = table.find(row.key);
  if (!object) {
    object = makeRegistered(*row.entity, row.key, false).get();
    object->stored_ = true;
    fillFromRow(*object, row);
  } else if (object->fault_) {
    fillFromRow(*object, row);
  }
  // What is in memory already is newer than the row, or the same.
  return object;
}

void ManagedObjectContext::fillFromRow(ManagedObject& object, SQLiteStore::Row& row) {
  if (row.entity != object.entity_) {
    markGone(object);  // the key now names an object of another kind: not the one we knew
    return;
  }
  object.fault_ = false;
  object.values_ = std::move(row.values);
  const EntityDescription& entity = *object.entity_;
  for (size_t slot = 0; slot < entity.toOneCount(); ++slot) {
    const RelationshipDescription& rel = *entity.toOneRelationship(slot);
    if (!rel.holdsForeignKey) continue;
    object.toOne_[slot] = row.links[slot] ? objectWithKey(*rel.destination, row.links[slot]) : nullptr;
    object.toOneLoaded_[slot] = true;
  }
}

void ManagedObjectContext::markGone(ManagedObject& object) {
  object.fault_ = false;
  object.deleted_ = true;
  object.stored_ = false;
  std::fill(object.values_.begin(), object.values_.end(), Value());
  std::fill(object.toOne_.begin(), object.toOne_.end(), nullptr);
  for (auto& set : object.toMany_) set.clear();
  std::fill(object.toOneLoaded_.begin(), object.toOneLoaded_.end(), true);
  std::fill(object.toManyLoaded_.begin(), object.toManyLoaded_.end(), true);
}

ManagedObject* ManagedObjectContext::objectWithKey(const EntityDescription& entity, int64_t key) {
  ManagedObject* object = tables_[entity.tableIndex()].find(key);
  if (!object && !entity.subentities().empty()) {
    // Which entity the key names is in its row: read it now.
    std::vector<ManagedObject*> found;
    if (readRows(entity.tableIndex(), {"\"id\" = ?", {key}}, &found, nullptr) && !found.empty()) {
      object = found.front();
    }
  } else if (!object && !entity.isAbstract()) {
    std::shared_ptr<ManagedObject> fault = makeRegistered(entity, key, false);
    fault->stored_ = true;
    fault->fault_ = true;
    return fault.get();
  }
  // A link to a missing row or to an object of another entity reads as none.
  return object && object->entity_->isKindOfEntity(entity) ? object : nullptr;
}

void ManagedObjectContext::fulfillFault(ManagedObject& object) {
  if (!object.fault_ || !store_) return;
  std::vector<ManagedObject*> found;
  // A store that cannot be read now (another connection holds it locked) leaves the fault
  // as it is, reading as empty, and the next read tries again.
  if (!readRows(object.entity_->tableIndex(), {"\"id\" = ?", {object.id_.key()}}, &found, nullptr)) return;
  // Its row is gone (another context deleted it), or the key names another entity's row.
  if (object.fault_) markGone(object);
}

// Relationships --------------------------------------------------------------------------

bool ManagedObjectContext::readKeys(size_t tableIndex, const std::vector<int64_t>& keys) {
  // Few statement texts, so few prepared statements: a batch is padded to the next of
  // these sizes by repeating its last key (IN ignores the repeats).
  constexpr size_t kBatchSizes[] = {1, 8, 64, 512};
  constexpr size_t kLargest = kBatchSizes[std::size(kBatchSizes) - 1];
  std::vector<int64_t> missing;
  for (int64_t key : keys) {
    const ManagedObject* o = tables_[tableIndex].find(key);
    if (!o || o->fault_) missing.push_back(key);
  }
  bool ok = true;
  for (size_t first = 0; first < missing.size(); first += kLargest) {
    const size_t count = std::min(kLargest, missing.size() - first);
    const size_t size = *std::find_if(std::begin(kBatchSizes), std::end(kBatchSizes), [&](size_t s) { return s >= count; });
    SQLiteStore::Condition condition{size == 1 ? "\"id\" = ?" : "\"id\" IN (?", std::vector<SQLiteStore::Parameter>(size)};
    for (size_t i = 0; i < size; ++i) {
      if (i > 0) condition.sql += ",?";
      condition.parameters[i] = missing[first + std::min(i, count - 1)];
    }
    if (size > 1) condition.sql += ")";
    std::vector<ManagedObject*> read;
    if (!readRows(tableIndex, condition, &read, nullptr)) ok = false;
  }
  return ok;
}

// The objects whose link `holderLink` points at `object`, in ascending ObjectID order: the
// stored holders whose link in memory still points here, and the changed objects whose new
// link does.
std::vector<ManagedObject*> ManagedObjectContext::readHolders(const ManagedObject& object,
                                                             const RelationshipDescription& holderLink, bool* complete) {
  *complete = true;
  std::vector<int64_t> keys;
  if (object.stored_) {
    const size_t table = holderLink.entity->tableIndex();
    if (store_->keysLinkingTo(table, holderLink.name, object.id_.key(), &keys, nullptr)) {
      // The store cannot be read now: what memory holds, read again later.
      if (!readKeys(table, keys)) *complete = false;
    } else {
      keys.clear();
      *complete = false;  // the store cannot be read now: what memory holds, read again later
    }
  }
  return holdersAmong(object, holderLink, keys);
}

// The holders of `object` among the rows of `keys` (those whose stored link points at it,
// read in), and among the changed objects.
std::vector<ManagedObject*> ManagedObjectContext::holdersAmong(const ManagedObject& object,
                                                              const RelationshipDescription& holderLink,
                                                              const std::vector<int64_t>& keys) const {
  std::vector<ManagedObject*> holders;
  auto holds = [&](const ManagedObject* o) {
    return !o->deleted_ && !o->fault_ && o->entity_->isKindOfEntity(*holderLink.entity) &&
           o->toOne_[holderLink.slot] == &object;
  };
  const Table& table = tables_[holderLink.entity->tableIndex()];
  for (int64_t key : keys) {
    // A row that is gone, or could not be read, left no object or a fault.
    ManagedObject* o = table.find(key);
    if (o && !o->fault_ && holds(o)) holders.push_back(o);
  }
  const size_t fromStore = holders.size();
  for (const auto& o : saveList_) {
    if (holds(o.get())) holders.push_back(o.get());
  }
  auto byID = [](const ManagedObject* a, const ManagedObject* b) { return a->id_ < b->id_; };
  std::sort(holders.begin() + static_cast<std::ptrdiff_t>(fromStore), holders.end(), byID);
  std::inplace_merge(holders.begin(), holders.begin() + static_cast<std::ptrdiff_t>(fromStore), holders.end(), byID);
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  return holders;
}

std::vector<ManagedObject*> ManagedObjectContext::ownersToPrefetch(const std::vector<ManagedObject*>& objects,
                                                                  std::string_view relationship,
                                                                  const RelationshipDescription** toMany) const {
  std::vector<ManagedObject*> owners;
  *toMany = nullptr;
  for (ManagedObject* o : objects) {
    if (!o || o->context_ != this || !o->stored_ || o->deleted_) continue;
    const RelationshipDescription* rel = o->entity_->relationshipNamed(relationship);
    if (!rel || !rel->isToMany || o->toManyLoaded_[rel->slot]) continue;
    if (*toMany && (*toMany)->inverse != rel->inverse) continue;  // one holder table per call
    *toMany = rel;
    owners.push_back(o);
  }
  return owners;
}

void ManagedObjectContext::prefetchToMany(const std::vector<ManagedObject*>& objects,
                                          std::string_view relationship) const {
  if (!store_) return;
  store_->dropStaleLinkMaps();
  const RelationshipDescription* toMany = nullptr;
  std::vector<ManagedObject*> owners = ownersToPrefetch(objects, relationship, &toMany);
  if (owners.empty()) return;
  const RelationshipDescription& holderLink = *toMany->inverse;
  const size_t table = holderLink.entity->tableIndex();
  if (store_->hasLinkMaps(table)) {
    // The holders' keys of every set from the maps, read in batches; following each set
    // afterwards finds its rows in memory.
    std::vector<int64_t> keys;
    for (ManagedObject* o : owners) {
      if (!store_->keysLinkingTo(table, holderLink.name, o->id_.key(), &keys, nullptr)) return;
    }
    std::sort(keys.begin(), keys.end());
    if (!reader().readKeys(table, keys)) return;
    for (ManagedObject* o : owners) {
      const size_t slot = o->entity_->relationshipNamed(relationship)->slot;
      if (!o->toManyLoaded_[slot]) reader().loadToMany(*o, slot);
    }
    return;
  }
  // Without maps, SQLite picks the holders out in one pass over the table: far less than
  // making the maps of a large table, for the few sets a screen walks.
  reader().readHoldersOf(owners, *toMany);
}

void ManagedObjectContext::prefetchToMany(
    const std::vector<std::pair<std::vector<ManagedObject*>, std::string_view>>& sets) const {
  if (!store_) return;
  store_->dropStaleLinkMaps();
  // The sets to read, by the table of their members, in the order given.
  std::map<size_t, OwnerSets> byTable;
  for (const auto& [objects, relationship] : sets) {
    const RelationshipDescription* toMany = nullptr;
    std::vector<ManagedObject*> owners = ownersToPrefetch(objects, relationship, &toMany);
    if (owners.empty()) continue;
    const size_t table = toMany->inverse->entity->tableIndex();
    if (store_->hasLinkMaps(table)) {
      prefetchToMany(owners, relationship);  // the maps answer each set by key
    } else {
      byTable[table].emplace_back(std::move(owners), toMany);
    }
  }
  for (const auto& [table, owners] : byTable) reader().readHoldersOf(owners);
}

bool ManagedObjectContext::readHoldersOf(const std::vector<ManagedObject*>& owners,
                                         const RelationshipDescription& toMany) {
  return readHoldersOf(OwnerSets{{owners, &toMany}});
}

bool ManagedObjectContext::readHoldersOf(const OwnerSets& sets) {
  const size_t table = sets.front().second->inverse->entity->tableIndex();
  constexpr size_t kBatchSizes[] = {8, 64, 512, 4096};
  constexpr size_t kLargest = kBatchSizes[std::size(kBatchSizes) - 1];
  // Each set's owners' holders' keys, by owner.
  std::vector<std::map<int64_t, std::vector<int64_t>>> keysByOwner(sets.size());
  // One statement per round, holding the round's batch of each set that has one: usually
  // one round, so the table is passed over once for every set.
  for (size_t first = 0;; first += kLargest) {
    SQLiteStore::Condition condition;
    for (const auto& [owners, toMany] : sets) {
      if (first >= owners.size()) continue;
      const size_t count = std::min(kLargest, owners.size() - first);
      const size_t size = *std::find_if(std::begin(kBatchSizes), std::end(kBatchSizes), [&](size_t s) { return s >= count; });
      // The range first: most rows of a large table fail it at the cost of two comparisons
      // (a trip's expenses were made together), before the lookup in the list.
      const std::string column = sqlite::quoteIdentifier(toMany->inverse->name);
      condition.sql += std::string(condition.sql.empty() ? "(" : " OR (") + column + " BETWEEN ? AND ? AND " + column + " IN (?";
      const size_t bounds = condition.parameters.size();
      condition.parameters.resize(bounds + 2);
      int64_t lowest = owners[first]->id_.key(), highest = lowest;
      for (size_t i = 0; i < size; ++i) {
        if (i > 0) condition.sql += ",?";
        const int64_t key = owners[first + std::min(i, count - 1)]->id_.key();
        lowest = std::min(lowest, key);
        highest = std::max(highest, key);
        condition.parameters.emplace_back(key);
      }
      condition.parameters[bounds] = lowest;
      condition.parameters[bounds + 1] = highest;
      condition.sql += "))";
    }
    if (condition.sql.empty()) break;
    // Rows are gathered first: making objects of them may read other rows.
    std::vector<SQLiteStore::Row> rows;
    if (!store_->readRows(table, condition, [&](SQLiteStore::Row& row) { rows.push_back(std::move(row)); }, nullptr)) {
      return false;  // the store cannot be read now: each set is read when followed
    }
    for (auto& row : rows) {
      for (size_t s = 0; s < sets.size(); ++s) {
        const RelationshipDescription& holderLink = *sets[s].second->inverse;
        if (row.entity->isKindOfEntity(*holderLink.entity)) keysByOwner[s][row.links[holderLink.slot]].push_back(row.key);
      }
      objectForRow(row);
    }
  }
  static const std::vector<int64_t> kNone;
  for (size_t s = 0; s < sets.size(); ++s) {
    const RelationshipDescription& toMany = *sets[s].second;
    for (ManagedObject* o : sets[s].first) {
      if (o->toManyLoaded_[toMany.slot]) continue;  // reading made it gone
      auto keys = keysByOwner[s].find(o->id_.key());
      if (keys != keysByOwner[s].end() && sets.size() > 1) {
        // A row met in two rounds was noted twice.
        std::sort(keys->second.begin(), keys->second.end());
        keys->second.erase(std::unique(keys->second.begin(), keys->second.end()), keys->second.end());
      }
      o->toMany_[toMany.slot] = holdersAmong(*o, *toMany.inverse, keys == keysByOwner[s].end() ? kNone : keys->second);
      o->toManyLoaded_[toMany.slot] = true;
    }
  }
  return true;
}

bool ManagedObjectContext::readLinkedSet(const EntityDescription& entity, const LinkEquality& link,
                                         std::vector<ManagedObject*>* candidates) {
  const RelationshipDescription* rel = entity.relationshipNamed(link.column);
  if (!rel || !rel->holdsForeignKey || !rel->inverse || !rel->inverse->isToMany) return false;
  ManagedObject* owner = objectWithKey(*rel->destination, link.key);
  if (!owner || !owner->stored_ || owner->deleted_ || owner->toManyLoaded_[rel->inverse->slot]) return false;
  if (!readHoldersOf({owner}, *rel->inverse) || !owner->toManyLoaded_[rel->inverse->slot]) return false;
  const auto& members = owner->toMany_[rel->inverse->slot];
  candidates->insert(candidates->end(), members.begin(), members.end());
  return true;
}

void ManagedObjectContext::loadToOne(ManagedObject& object, size_t slot) {
  const RelationshipDescription& rel = *object.entity_->toOneRelationship(slot);
  if (rel.holdsForeignKey) {
    fulfillFault(object);
    return;
  }
  // The other side holds the link; the first holder wins, as when the link was made.
  bool complete = false;
  std::vector<ManagedObject*> holders = readHolders(object, *rel.inverse, &complete);
  if (object.toOneLoaded_[slot]) return;  // reading made the object gone
  object.toOne_[slot] = holders.empty() ? nullptr : holders.front();
  object.toOneLoaded_[slot] = complete;
}

void ManagedObjectContext::loadToMany(ManagedObject& object, size_t slot) {
  const RelationshipDescription& rel = *object.entity_->toManyRelationship(slot);
  bool complete = false;
  std::vector<ManagedObject*> holders = readHolders(object, *rel.inverse, &complete);
  if (object.toManyLoaded_[slot]) return;
  object.toMany_[slot] = std::move(holders);
  object.toManyLoaded_[slot] = complete;
}

}  // namespace coredata
