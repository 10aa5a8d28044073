#include "platform/coredata/ManagedObjectContext.h"

#include <algorithm>
#include <numeric>

#include "platform/coredata/ContextTable.h"
#include "platform/coredata/CoreDataError.h"
#include "platform/coredata/PredicateSQL.h"
#include "platform/coredata/SQLiteStore.h"

namespace coredata {

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(std::shared_ptr<const ManagedObjectModel> model) {
  return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(std::move(model)));
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)), tables_(model_->rootEntities().size()) {}

ManagedObjectContext::~ManagedObjectContext() {
  // Objects may outlive the context in someone's shared_ptr: leave them detached, with no
  // pointers into the graph that is going away.
  for (auto& table : tables_) {
    for (auto& [key, object] : table.objects) letGo(*object);
  }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::makeRegistered(const EntityDescription& entity, int64_t key,
                                                                    bool complete) {
  std::shared_ptr<ManagedObject> object = entity.makeObject();
  object->entity_ = &entity;
  object->context_ = this;
  object->id_ = ObjectID(&entity, key);
  object->values_.resize(entity.attributes().size());
  object->toOne_.assign(entity.toOneCount(), nullptr);
  object->toMany_.resize(entity.toManyCount());
  // An object that has no row has nothing left to read; one made for a row reads its
  // relationships on demand.
  object->toOneLoaded_.assign(entity.toOneCount(), complete);
  object->toManyLoaded_.assign(entity.toManyCount(), complete);
  tables_[entity.tableIndex()].objects[key] = object;
  // What is read in for one turn need not stay after it.
  if (!complete) releaseWanted_ = true;
  return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(std::string_view entityName) {
  const EntityDescription* entity = model_->entityNamed(entityName);
  return entity ? insertNewObject(*entity) : nullptr;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(const EntityDescription& entity) {
  if (&entity.model() != model_.get() || entity.isAbstract()) return nullptr;
  Table& table = tables_[entity.tableIndex()];
  std::shared_ptr<ManagedObject> object = makeRegistered(entity, table.nextKey++, true);
  object->inserted_ = true;
  addToSaveList(*object);
  noteInserted(*object);
  registerUndo([id = object->id_](ManagedObjectContext& context) { context.undoInsert(id); });
  return object;
}

ManagedObject* ManagedObjectContext::registeredObject(const ObjectID& id) const {
  if (id.isNull() || &id.entity()->model() != model_.get()) return nullptr;
  if (ManagedObject* object = tables_[id.entity()->tableIndex()].find(id.key())) return object;
  if (!store_) return nullptr;
  std::vector<ManagedObject*> found;
  SQLiteStore::Condition byKey{"\"id\" = ?", {id.key()}};
  if (!reader().readRows(id.entity()->tableIndex(), byKey, &found, nullptr) || found.empty()) return nullptr;
  return found.front()->entity_->isKindOfEntity(*id.entity()) ? found.front() : nullptr;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ObjectID& id) const {
  ManagedObject* object = registeredObject(id);
  return object ? object->shared_from_this() : nullptr;
}

size_t ManagedObjectContext::registeredObjectCount() const {
  size_t count = 0;
  for (const auto& table : tables_) {
    for (const auto& [key, object] : table.objects) count += object->context_ == this;
  }
  return count;
}

// Changes ------------------------------------------------------------------------------


bool ManagedObjectContext::hasChanges() const {
  for (const auto& o : saveList_) {
    if (o->deleted_ ? o->stored_ : (o->inserted_ || o->updated_)) return true;
  }
  return false;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  for (const auto& o : saveList_) {
    if (o->inserted_ && !o->deleted_) out.push_back(o);
  }
  return out;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  for (const auto& o : saveList_) {
    if (o->stored_ && o->updated_ && !o->deleted_) out.push_back(o);
  }
  return out;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  for (const auto& o : saveList_) {
    if (o->stored_ && o->deleted_) out.push_back(o);
  }
  return out;
}

void ManagedObjectContext::letGo(ManagedObject& object) {
  object.context_ = nullptr;
  object.inSaveList_ = false;
  // Nothing is read for it any more: what was not read stays empty.
  object.fault_ = false;
  std::fill(object.toOne_.begin(), object.toOne_.end(), nullptr);
  for (auto& set : object.toMany_) set.clear();
  std::fill(object.toOneLoaded_.begin(), object.toOneLoaded_.end(), true);
  std::fill(object.toManyLoaded_.begin(), object.toManyLoaded_.end(), true);
  tablesNeedCompaction_ = true;
}

void ManagedObjectContext::compactTables() {
  if (!tablesNeedCompaction_) return;
  tablesNeedCompaction_ = false;
  for (auto& table : tables_) {
    std::erase_if(table.objects, [this](const auto& entry) { return entry.second->context_ != this; });
  }
}

size_t ManagedObjectContext::releaseUnheldObjects() {
  if (!store_ || processing_) return 0;
  compactTables();
  // Kept: what someone outside holds, what has changes to save or report, and what their
  // to-ones lead to (a staying object may hand out its to-one at any time, and a changed
  // object's link must still name its target when it is saved).
  std::vector<ManagedObject*> reached;
  for (auto& table : tables_) {
    for (auto& [key, object] : table.objects) {
      object->kept_ = object.use_count() > 1 || object->inSaveList_ || object->inReportList_;
      if (object->kept_) reached.push_back(object.get());
    }
  }
  while (!reached.empty()) {
    ManagedObject* object = reached.back();
    reached.pop_back();
    for (ManagedObject* target : object->toOne_) {
      if (target && !target->kept_) {
        target->kept_ = true;
        reached.push_back(target);
      }
    }
  }
  // A to-many does not keep its members: one that loses a member is read again when it is
  // next followed (the store and the changed objects tell it then, as on its first read).
  for (auto& table : tables_) {
    for (auto& [key, object] : table.objects) {
      if (!object->kept_) continue;
      for (size_t slot = 0; slot < object->toMany_.size(); ++slot) {
        auto& members = object->toMany_[slot];
        if (std::none_of(members.begin(), members.end(), [](const ManagedObject* m) { return !m->kept_; })) continue;
        std::vector<ManagedObject*>().swap(members);
        object->toManyLoaded_[slot] = false;
      }
    }
  }
  size_t released = 0;
  for (auto& table : tables_) {
    released += std::erase_if(table.objects, [](const auto& entry) { return !entry.second->kept_; });
  }
  if (released > 0) ++releaseCount_;
  return released;
}

size_t ManagedObjectContext::releaseUnheldObjectsAfterTurn() {
  if (!releaseWanted_) return 0;
  releaseWanted_ = false;
  return releaseUnheldObjects();
}

void ManagedObjectContext::addObjectsDidChangeObserver(const std::shared_ptr<ChangeObserver>& observer) {
  std::erase_if(observers_, [](const std::weak_ptr<ChangeObserver>& w) { return w.expired(); });
  observers_.push_back(observer);
}

void ManagedObjectContext::processPendingChanges() {
  if (processing_) return;
  processing_ = true;
  if (!reportList_.empty()) {
    ObjectsDidChange change;
    std::vector<std::shared_ptr<ManagedObject>> list;
    list.swap(reportList_);
    for (auto& o : list) {
      o->inReportList_ = false;
      if (o->reportInserted_) {
        change.inserted.push_back(o);
      } else if (o->reportDeleted_) {
        change.deleted.push_back(o);
      } else if (o->reportUpdated_) {
        change.updated.push_back(o);
      }
      o->reportInserted_ = o->reportDeleted_ = o->reportUpdated_ = false;
    }
    if (!change.inserted.empty() || !change.updated.empty() || !change.deleted.empty()) {
      std::vector<std::shared_ptr<ChangeObserver>> live;
      for (const auto& weak : observers_) {
        if (auto observer = weak.lock()) live.push_back(std::move(observer));
      }
      for (const auto& observer : live) (*observer)(change);
    }
  }
  // Deleted objects that never reached the store have nothing left to write.
  std::erase_if(saveList_, [this](const std::shared_ptr<ManagedObject>& o) {
    if (!o->deleted_ || o->stored_ || o->inReportList_) return false;
    letGo(*o);
    return true;
  });
  compactTables();
  processing_ = false;
  // What the observers were handed for this report need not stay after it.
  releaseWanted_ = true;
}

bool ManagedObjectContext::save(foundation::Error* error) {
  processPendingChanges();
  std::vector<const ManagedObject*> inserted, updated, deleted;
  for (const auto& o : saveList_) {
    if (o->deleted_) {
      if (o->stored_) deleted.push_back(o.get());
    } else if (!o->stored_) {
      inserted.push_back(o.get());
    } else if (o->updated_) {
      updated.push_back(o.get());
    }
  }
  if (!inserted.empty() || !updated.empty() || !deleted.empty()) {
    if (!store_) {
      if (error) *error = makeError(kPersistentStoreSaveError, "This context has no persistent store.");
      return false;
    }
    if (!store_->save(inserted, updated, deleted, error)) return false;
    ++saveCount_;
  }
  for (auto& o : saveList_) {
    if (o->deleted_) {
      letGo(*o);  // also clears inSaveList_
      continue;
    }
    o->stored_ = true;
    o->inserted_ = false;
    o->updated_ = false;
    o->inSaveList_ = false;
  }
  saveList_.clear();
  compactTables();
  return true;
}

// Fetching -----------------------------------------------------------------------------

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::executeFetchRequest(const FetchRequest& request,
                                                                                     foundation::Error* error) const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  const EntityDescription* entity = request.entity() ? request.entity() : model_->entityNamed(request.entityName());
  if (!entity || &entity->model() != model_.get()) {
    if (error) {
      *error = makeError(kValidationError, "The fetch request names no entity of this model.",
                         {{"entityName", request.entityName()}});
    }
    return out;
  }
  // The candidates: without a store, every registered object; with one, the rows that may
  // match and every object with unsaved changes (its stored row may not tell).
  std::vector<ManagedObject*> candidates;
  if (store_) {
    SQLiteStore::Condition condition;
    std::optional<LinkEquality> link;
    if (request.predicate()) {
      if (auto sql = sqlCondition(*request.predicate(), *entity)) condition = std::move(*sql);
      link = linkEquality(*request.predicate(), *entity);
    }
    // The objects linked to one object (a trip's expenses) are found through the link's
    // map, by key, rather than by reading the whole table; before the table's maps are
    // made, as the linked object's set, read in one pass that following the set then finds
    // done (a trip opened reads its expenses once, without mapping the whole table).
    std::vector<int64_t> keys;
    if (link) store_->dropStaleLinkMaps();
    if (link && !store_->hasLinkMaps(entity->tableIndex()) && reader().readLinkedSet(*entity, *link, &candidates)) {
      // The set's members, ascending.
    } else if (link && store_->keysLinkingTo(entity->tableIndex(), link->column, link->key, &keys, nullptr) &&
               reader().readKeys(entity->tableIndex(), keys)) {
      for (int64_t key : keys) {
        if (ManagedObject* o = tables_[entity->tableIndex()].find(key); o && !o->fault_) candidates.push_back(o);
      }
    } else if (!reader().readRows(entity->tableIndex(), condition, &candidates, nullptr)) {
      // Locked by another connection: the objects in memory answer, pending ones included.
      candidates.clear();
      for (const auto& [key, o] : tables_[entity->tableIndex()].objects) candidates.push_back(o.get());
    }
    const size_t fromStore = candidates.size();
    for (const auto& o : saveList_) {
      if (o->entity_->tableIndex() == entity->tableIndex()) candidates.push_back(o.get());
    }
    if (candidates.size() > fromStore) {
      auto byID = [](const ManagedObject* a, const ManagedObject* b) { return a->id_ < b->id_; };
      std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(fromStore), candidates.end(), byID);
      std::inplace_merge(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(fromStore),
                         candidates.end(), byID);
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
  } else {
    for (const auto& [key, o] : tables_[entity->tableIndex()].objects) candidates.push_back(o.get());
  }
  std::vector<ManagedObject*> matches;
  for (ManagedObject* o : candidates) {
    if (o->deleted_) continue;
    if (request.includesSubentities() ? !o->entity_->isKindOfEntity(*entity) : o->entity_ != entity) continue;
    if (request.predicate() && !request.predicate()->evaluateWithObject(*o)) continue;
    matches.push_back(o);
  }
  const auto& descriptors = request.sortDescriptors();
  if (!descriptors.empty() && matches.size() > 1) {
    // Sort keys are computed once per object, not once per comparison.
    const size_t d = descriptors.size();
    std::vector<Value> keys(matches.size() * d);
    for (size_t i = 0; i < matches.size(); ++i) {
      for (size_t k = 0; k < d; ++k) keys[i * d + k] = descriptors[k].keyPath().evaluate(*matches[i]);
    }
    std::vector<size_t> order(matches.size());
    std::iota(order.begin(), order.end(), 0);
    foundation::Locale locale = foundation::Locale::current();
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      for (size_t k = 0; k < d; ++k) {
        int c = descriptors[k].compare(keys[a * d + k], keys[b * d + k], locale);
        if (c != 0) return c < 0;
      }
      return false;
    });
    std::vector<ManagedObject*> sorted;
    sorted.reserve(matches.size());
    for (size_t i : order) sorted.push_back(matches[i]);
    matches.swap(sorted);
  }
  size_t begin = std::min(request.fetchOffset(), matches.size());
  size_t end = request.fetchLimit() ? std::min(matches.size(), begin + request.fetchLimit()) : matches.size();
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) out.push_back(matches[i]->shared_from_this());
  return out;
}

size_t ManagedObjectContext::countForFetchRequest(const FetchRequest& request, foundation::Error* error) const {
  FetchRequest unsorted = request;
  unsorted.setSortDescriptors({});
  return executeFetchRequest(unsorted, error).size();
}

// Store --------------------------------------------------------------------------------

bool ManagedObjectContext::attachStore(std::unique_ptr<SQLiteStore> store, foundation::Error* error) {
  if (store_) {
    if (error) *error = makeError(kValidationError, "The context already has a persistent store.");
    return false;
  }
  for (const auto& table : tables_) {
    if (!table.objects.empty()) {
      if (error) *error = makeError(kValidationError, "A store can only be attached to an empty context.");
      return false;
    }
  }
  for (size_t t = 0; t < tables_.size(); ++t) tables_[t].nextKey = std::max(tables_[t].nextKey, store->nextKey(t));
  store_ = std::move(store);
  return true;
}

}  // namespace coredata
