// The context's graph primitives: every attribute change, link change, deletion and undo
// goes through here, so inverses, mirrored attributes, change reports and undo records
// stay in step.

#include "platform/coredata/ContextTable.h"

namespace coredata {

namespace {

// Two values count as the same only when their types match as well, so a value of another type is
// taken as a change even where == alone would call them equal.
bool sameValue(const Value& a, const Value& b) { return a.type() == b.type() && a == b; }

}  // namespace

void ManagedObjectContext::registerUndo(std::function<void(ManagedObjectContext&)> action) {
  // With no undo manager recording, the action is dropped and the change is counted in
  // unrecordedChanges_, unless the manager is undoing, so that restoreStanding can tell when an
  // object's updated flag no longer matches what it was.
  if (!undoManager_ || !undoManager_->isRecording()) {
    // What an undo re-applies is no change of its own.
    if (!undoManager_ || !undoManager_->isUndoing()) ++unrecordedChanges_;
    return;
  }
  // The undo holds the context weakly, so an undo run after the context is gone does nothing.
  std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
  undoManager_->registerUndo([weak, action = std::move(action)] {
    if (auto context = weak.lock()) action(*context);
  });
}

ManagedObjectContext::Standing ManagedObjectContext::standingOf(const ManagedObject& object) const {
  // A snapshot of the object's updated flag with the context's save and unrecorded-change counts,
  // which restoreStanding compares later.
  return {object.updated_, saveCount_, unrecordedChanges_};
}

void ManagedObjectContext::restoreStanding(ManagedObject& object, const Standing& before) {
  // The old flag comes back only if nothing was saved and no unrecorded change happened since the
  // snapshot; otherwise the object stays marked updated.
  if (saveCount_ == before.saves && unrecordedChanges_ == before.unrecorded) object.updated_ = before.updated;
}

void ManagedObjectContext::setAttribute(ManagedObject& object, size_t index, Value value) {
  // Reads a fault in first, so the old value kept for undo is the stored one.
  object.loadedValues();
  Value& slot = object.values_[index];
  // Setting the value an attribute already has marks nothing, reports nothing and records no undo.
  if (sameValue(slot, value)) return;
  const Standing before = standingOf(object);
  Value old = std::move(slot);
  slot = std::move(value);
  markUpdated(object);
  // The undo finds the object again by ObjectID rather than by pointer; its own setAttribute call
  // records the redo.
  registerUndo([id = object.id_, index, old, before](ManagedObjectContext& context) {
    ManagedObject* o = context.registeredObject(id);
    if (!o || o->deleted_) return;
    context.setAttribute(*o, index, old);
    context.restoreStanding(*o, before);
  });
  // Attributes of other objects that follow this one.
  for (const auto& [attribute, mirror] : object.entity_->mirroringAttributes()) {
    // Each mirroring attribute keyed by this index is pushed to the objects on the inverse of its
    // relationship; setAttribute recursing lets a mirror of a mirror follow as well.
    if (attribute != index) continue;
    const RelationshipDescription& inverse = *mirror.via->inverse;
    std::vector<ManagedObject*> holders = inverse.isToMany ? object.primitiveToMany(inverse.slot)
                                                           : std::vector<ManagedObject*>{object.primitiveToOne(inverse.slot)};
    for (ManagedObject* holder : holders) {
      // A to-one inverse with no target gives a null entry here.
      if (holder && !holder->deleted_ && holder->entity_->isKindOfEntity(*mirror.via->entity)) {
        setAttribute(*holder, mirror.attributeIndex, object.values_[index]);
      }
    }
  }
}

// Changes one to-one link and the inverse side with it. Example, one-to-one: A moves from B to C
// while D holds C; D is unlinked first, then C points at A and B's side is cleared.
void ManagedObjectContext::setLink(ManagedObject& holder, const RelationshipDescription& rel, ManagedObject* target) {
  ManagedObject* old = holder.primitiveToOne(rel.slot);
  if (old == target) return;
  // An inverse side not read yet is left alone: it is read from the store and the
  // changed holders when it is first followed.
  const RelationshipDescription& inverse = *rel.inverse;
  if (inverse.isToMany) {
    if (old) {
      if (old->toManyLoaded_[inverse.slot]) eraseSorted(old->toMany_[inverse.slot], &holder);
      noteUpdated(*old);
    }
    if (target) {
      if (target->toManyLoaded_[inverse.slot]) insertSorted(target->toMany_[inverse.slot], &holder);
      noteUpdated(*target);
    }
  } else {
    if (old) {
      if (old->toOneLoaded_[inverse.slot]) old->toOne_[inverse.slot] = nullptr;
      noteUpdated(*old);
    }
    if (target) {
      ManagedObject* previous = target->primitiveToOne(inverse.slot);
      // Unlinking the previous holder keeps a one-to-one link held by one object only.
      if (previous && previous != &holder) setLink(*previous, rel, nullptr);
      target->toOne_[inverse.slot] = &holder;
      noteUpdated(*target);
    }
  }
  const Standing before = standingOf(holder);
  holder.toOne_[rel.slot] = target;
  markUpdated(holder);
  ObjectID oldID = old ? old->id_ : ObjectID();
  // The undo relinks to the old target only while it is registered and not deleted; otherwise it
  // unlinks.
  registerUndo([id = holder.id_, rel = &rel, oldID, before](ManagedObjectContext& context) {
    ManagedObject* o = context.registeredObject(id);
    if (!o || o->deleted_) return;
    ManagedObject* t = oldID.isNull() ? nullptr : context.registeredObject(oldID);
    if (t && t->deleted_) t = nullptr;
    context.setLink(*o, *rel, t);
    // Back to its old target only when that target is still there.
    if (oldID.isNull() || t) context.restoreStanding(*o, before);
  });
  // A deleted holder keeps its emptied values: mirrored attributes are not refreshed.
  if (holder.deleted_) return;
  for (const MirroredAttribute& mirror : holder.entity_->mirroredAttributes()) {
    if (mirror.via != &rel) continue;
    // Mirrored attributes through this link take the new target's value, or an empty Value when it
    // is unlinked.
    setAttribute(holder, mirror.attributeIndex,
                 target ? target->primitiveValue(mirror.targetAttribute->index) : Value());
  }
}

void ManagedObjectContext::cutAllLinks(ManagedObject& object) {
  for (const RelationshipDescription* rel : object.entity_->relationships()) {
    if (rel->isToMany) {
      // A copy: each setLink erases the member from this same set.
      std::vector<ManagedObject*> members = object.primitiveToMany(rel->slot);
      for (ManagedObject* member : members) setLink(*member, *rel->inverse, nullptr);
    } else if (rel->holdsForeignKey) {
      setLink(object, *rel, nullptr);
    } else if (ManagedObject* holder = object.primitiveToOne(rel->slot)) {
      setLink(*holder, *rel->inverse, nullptr);
    }
  }
}

void ManagedObjectContext::deleteObject(ManagedObject* object) {
  // Ignores null, objects of another context and objects already deleted.
  if (!object || object->context_ != this || object->deleted_) return;
  deleteInternal(*object);
}

void ManagedObjectContext::deleteInternal(ManagedObject& object) {
  object.loadedValues();  // the undo record keeps them
  // Marked deleted before cascading, so a cascade cycle that comes back here stops at the deleted_
  // check below.
  object.deleted_ = true;
  for (const RelationshipDescription* rel : object.entity_->relationships()) {
    if (rel->deleteRule != DeleteRule::Cascade) continue;
    std::vector<ManagedObject*> targets = rel->isToMany ? object.primitiveToMany(rel->slot)
                                                        : std::vector<ManagedObject*>{object.primitiveToOne(rel->slot)};
    for (ManagedObject* target : targets) {
      if (target && !target->deleted_) deleteInternal(*target);
    }
  }
  // After the cascade, which needs the links still in place; each cut records its own undo through
  // setLink.
  cutAllLinks(object);
  noteDeleted(object);
  addToSaveList(object);
  registerUndo([id = object.id_, values = object.values_](ManagedObjectContext& context) {
    context.undoDelete(id, values);
  });
}

void ManagedObjectContext::undoInsert(const ObjectID& id) {
  ManagedObject* object = registeredObject(id);
  if (!object || object->deleted_) return;
  cutAllLinks(*object);
  object->deleted_ = true;
  noteDeleted(*object);
  addToSaveList(*object);
}

void ManagedObjectContext::undoDelete(const ObjectID& id, const std::vector<Value>& values) {
  ManagedObject* object = registeredObject(id);
  if (object) {
    // An object still registered and not deleted needs no undo.
    if (!object->deleted_) return;
    object->deleted_ = false;
  } else {
    // Its deletion was saved and the object let go: bring it back as a new insertion
    // under the same ObjectID.
    object = makeRegistered(*id.entity(), id.key(), true).get();
    object->values_ = values;
    object->inserted_ = true;
  }
  ++changeCount_;
  addToSaveList(*object);
  // A deletion not yet reported and its undo net out to an update; otherwise the object is
  // reported as inserted again.
  if (object->reportDeleted_) {
    object->reportDeleted_ = false;
    object->reportUpdated_ = true;
  } else {
    object->reportInserted_ = true;
  }
  addToReportList(*object);
}

// Bookkeeping --------------------------------------------------------------------------

void ManagedObjectContext::markUpdated(ManagedObject& object) {
  // updated_ marks it for the save; the report goes through noteUpdated.
  object.updated_ = true;
  addToSaveList(object);
  noteUpdated(object);
}

void ManagedObjectContext::noteInserted(ManagedObject& object) {
  ++changeCount_;
  object.reportInserted_ = true;
  // An insertion is reported only as inserted, not also as updated.
  object.reportUpdated_ = false;
  addToReportList(object);
}

void ManagedObjectContext::noteUpdated(ManagedObject& object) {
  ++changeCount_;
  // The change count still moves, so a ContextState taken before goes stale, but deleted and newly
  // inserted objects get no update report.
  if (object.deleted_ || object.reportInserted_) return;
  object.reportUpdated_ = true;
  addToReportList(object);
}

void ManagedObjectContext::noteDeleted(ManagedObject& object) {
  ++changeCount_;
  // Reported as deleted even when its insert was never reported: a fetch may have
  // returned it meanwhile, and whoever holds that result must let it go.
  object.reportInserted_ = false;
  object.reportDeleted_ = true;
  object.reportUpdated_ = false;
  addToReportList(object);
}

void ManagedObjectContext::addToSaveList(ManagedObject& object) {
  // The inSaveList_ flag keeps each object in the list once; the shared reference keeps it alive
  // while listed.
  if (object.inSaveList_) return;
  object.inSaveList_ = true;
  saveList_.push_back(object.shared_from_this());
}

void ManagedObjectContext::addToReportList(ManagedObject& object) {
  if (!object.inReportList_) {
    object.inReportList_ = true;
    reportList_.push_back(object.shared_from_this());
  }
  // Scheduled even when the object was listed already; scheduleProcessing folds repeated requests
  // into one.
  scheduleProcessing();
}

void ManagedObjectContext::scheduleProcessing() {
  // Without a scheduler nothing is processed from here, and a pending request blocks another.
  if (!scheduler_ || processingScheduled_) return;
  processingScheduled_ = true;
  std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
  scheduler_([weak] {
    if (auto context = weak.lock()) {
      // Cleared before processing, so changes made while processing schedule a further pass.
      context->processingScheduled_ = false;
      context->processPendingChanges();
    }
  });
}

}  // namespace coredata
