#include "platform/coredata/ManagedObjectContext.h"

#include <algorithm>
#include <numeric>

#include "platform/coredata/ContextTable.h"
#include "platform/coredata/CoreDataError.h"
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
    for (auto& object : table.objects) {
      object->context_ = nullptr;
      std::fill(object->toOne_.begin(), object->toOne_.end(), nullptr);
      for (auto& set : object->toMany_) set.clear();
    }
  }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::makeRegistered(const EntityDescription& entity, int64_t key) {
  std::shared_ptr<ManagedObject> object = entity.makeObject();
  object->entity_ = &entity;
  object->context_ = this;
  object->id_ = ObjectID(&entity, key);
  object->values_.resize(entity.attributes().size());
  object->toOne_.assign(entity.toOneCount(), nullptr);
  object->toMany_.resize(entity.toManyCount());
  auto& objects = tables_[entity.tableIndex()].objects;
  if (objects.empty() || objects.back()->id_.key() < key) {
    objects.push_back(object);
  } else {
    auto it = std::lower_bound(objects.begin(), objects.end(), key,
                               [](const std::shared_ptr<ManagedObject>& o, int64_t k) { return o->id_.key() < k; });
    objects.insert(it, object);
  }
  return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(std::string_view entityName) {
  const EntityDescription* entity = model_->entityNamed(entityName);
  return entity ? insertNewObject(*entity) : nullptr;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(const EntityDescription& entity) {
  if (&entity.model() != model_.get() || entity.isAbstract()) return nullptr;
  Table& table = tables_[entity.tableIndex()];
  std::shared_ptr<ManagedObject> object = makeRegistered(entity, table.nextKey++);
  object->inserted_ = true;
  addToSaveList(*object);
  noteInserted(*object);
  registerUndo([id = object->id_](ManagedObjectContext& context) { context.undoInsert(id); });
  return object;
}

ManagedObject* ManagedObjectContext::registeredObject(const ObjectID& id) const {
  if (id.isNull() || &id.entity()->model() != model_.get()) return nullptr;
  return tables_[id.entity()->tableIndex()].find(id.key());
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ObjectID& id) const {
  ManagedObject* object = registeredObject(id);
  return object ? object->shared_from_this() : nullptr;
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
  std::fill(object.toOne_.begin(), object.toOne_.end(), nullptr);
  for (auto& set : object.toMany_) set.clear();
  tablesNeedCompaction_ = true;
}

void ManagedObjectContext::compactTables() {
  if (!tablesNeedCompaction_) return;
  tablesNeedCompaction_ = false;
  for (auto& table : tables_) {
    std::erase_if(table.objects, [this](const std::shared_ptr<ManagedObject>& o) { return o->context_ != this; });
  }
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
  const Table& table = tables_[entity->tableIndex()];
  std::vector<ManagedObject*> matches;
  for (const auto& o : table.objects) {
    if (o->deleted_) continue;
    if (request.includesSubentities() ? !o->entity_->isKindOfEntity(*entity) : o->entity_ != entity) continue;
    if (request.predicate() && !request.predicate()->evaluateWithObject(*o)) continue;
    matches.push_back(o.get());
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
  // Links are resolved once every table is read: they may point at any table.
  std::vector<std::vector<int64_t>> links(tables_.size());
  bool ok = store->readAll(
      [&](SQLiteStore::Row& row) {
        auto object = makeRegistered(*row.entity, row.key);
        object->values_ = std::move(row.values);
        object->stored_ = true;
        auto& l = links[row.entity->tableIndex()];
        l.insert(l.end(), row.links.begin(), row.links.end());
      },
      error);
  if (!ok) {
    for (auto& table : tables_) {
      for (auto& o : table.objects) o->context_ = nullptr;
      table.objects.clear();
    }
    return false;
  }
  for (size_t t = 0; t < tables_.size(); ++t) {
    tables_[t].nextKey = std::max(tables_[t].nextKey, store->nextKey(t));
    size_t offset = 0;
    for (const auto& holder : tables_[t].objects) {
      const EntityDescription& entity = *holder->entity_;
      for (size_t slot = 0; slot < entity.toOneCount(); ++slot) {
        int64_t key = links[t][offset + slot];
        const RelationshipDescription& rel = *entity.toOneRelationship(slot);
        if (key == 0 || !rel.holdsForeignKey) continue;
        ManagedObject* target = tables_[rel.destination->tableIndex()].find(key);
        if (!target || !target->entity_->isKindOfEntity(*rel.destination)) continue;  // a dangling link reads as none
        const RelationshipDescription& inverse = *rel.inverse;
        if (inverse.isToMany) {
          target->toMany_[inverse.slot].push_back(holder.get());
        } else {
          if (target->toOne_[inverse.slot]) continue;  // a second holder of a one-to-one loses
          target->toOne_[inverse.slot] = holder.get();
        }
        holder->toOne_[slot] = target;
      }
      offset += entity.toOneCount();
    }
    links[t].clear();
    links[t].shrink_to_fit();
  }
  // Holders were visited in ascending key order, so the sets are already sorted; check.
  auto byID = [](const ManagedObject* a, const ManagedObject* b) { return a->objectID() < b->objectID(); };
  for (auto& table : tables_) {
    for (auto& o : table.objects) {
      for (auto& set : o->toMany_) {
        if (!std::is_sorted(set.begin(), set.end(), byID)) std::sort(set.begin(), set.end(), byID);
      }
    }
  }
  store_ = std::move(store);
  return true;
}

}  // namespace coredata
