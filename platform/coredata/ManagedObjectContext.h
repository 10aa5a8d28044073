#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/SQLiteStore.h"
#include "platform/coredata/UndoManager.h"
#include "platform/base/Error.h"

namespace coredata {

// What changed in a context since the previous report (the platform's
// ObjectsDidChange notification). `updated` holds objects whose own attributes or links
// changed and objects whose to-many or inverse to-one changed because another object
// linked or unlinked them. An object inserted and deleted between two reports is listed as
// deleted (a fetch may have returned it meanwhile); an inserted object is not also listed
// as updated.
struct ObjectsDidChange {
  std::vector<std::shared_ptr<ManagedObject>> inserted;
  std::vector<std::shared_ptr<ManagedObject>> updated;
  std::vector<std::shared_ptr<ManagedObject>> deleted;
};

// The object graph in memory and its changes (the platform's NSManagedObjectContext).
// Made with create() and handled through std::shared_ptr. Not thread-safe: use a context
// on one thread (the view context on the main thread).
//
// Reading. Attaching a store (PersistentContainer does this) reads no rows: objects come
// in as they are asked for. A fetch reads the rows its predicate may match (the parts of
// the predicate that compare a stored attribute or link with a constant are asked of
// SQLite; the rest, and the sorting, run in memory over the rows read, together with the
// pending changes). A to-many, or the non-holding side of a one-to-one, is read when it is
// first followed; an object a link leads to is a fault until one of its attributes or links
// is read (see ManagedObject). Once in memory an object stays registered while it is held
// or changed (see releaseUnheldObjects), and its unsaved changes win over what the store
// holds. Only save() writes, and it writes only the rows
// that changed.
//
// A fault whose row is gone from the store (another context deleted it) reads as a deleted
// object without values or links; its setters do nothing. While the store cannot be read
// (another connection holds it locked), reads answer from memory: a fetch from the objects
// registered, a fault as empty, a relationship with the members known in memory; each is
// read again from the store on the next use.
//
// Deletion applies the delete rules at once: cascaded objects are deleted too and every
// link to a deleted object is cut, so a deleted object is in no relationship of a live
// one. Deleted objects leave fetch results at once and stay readable (isDeleted() true)
// until the context lets go of them (see ManagedObject).
//
// Undo. While the undo manager has a group open, every insertion, deletion (with its
// cascades), attribute change and link change is registered with it; undoing applies the
// reverse changes, which are pending changes again (an undone saved insertion becomes a
// pending deletion, an undone saved deletion a pending insertion of the same ObjectID).
// An object that undoing brings back to how it stood before, with no save since (and no
// change that could not be undone since, anywhere in the context), has no pending change
// of its own again: undoing a change whose save failed leaves nothing for a later save.
// Changes made while no group is open are not undoable.
struct LinkEquality;

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
 public:
  // A context over `model` without a store: everything works except save(), which fails.
  static std::shared_ptr<ManagedObjectContext> create(std::shared_ptr<const ManagedObjectModel> model);
  ~ManagedObjectContext();
  ManagedObjectContext(const ManagedObjectContext&) = delete;
  ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

  const ManagedObjectModel& model() const { return *model_; }
  bool hasPersistentStore() const { return store_ != nullptr; }

  // --- Objects -----------------------------------------------------------------------
  // A new object of the entity, with no attribute values and no links, registered as
  // inserted. nullptr for an unknown or abstract entity, and when the entity's table can
  // give no further key (the store holds the largest key there is): the next save is then
  // refused, saying so (see save()).
  [[nodiscard]] std::shared_ptr<ManagedObject> insertNewObjectForEntityForName(std::string_view entityName);
  [[nodiscard]] std::shared_ptr<ManagedObject> insertNewObject(const EntityDescription& entity);
  // The same, typed; T must be the entity's class (or a base of it).
  template <class T>
  [[nodiscard]] std::shared_ptr<T> insertNewObject(const EntityDescription& entity) {
    return std::static_pointer_cast<T>(insertNewObject(entity));
  }

  // Deletes the object and applies the delete rules (see above). Does nothing for
  // nullptr, an object of another context or an object already deleted.
  void deleteObject(ManagedObject* object);

  // The object with that ID: the registered one (deleted ones included, until let go), else
  // the one the store holds, read in; nullptr when there is none. The raw form does not own.
  std::shared_ptr<ManagedObject> objectRegisteredForID(const ObjectID& id) const;
  ManagedObject* registeredObject(const ObjectID& id) const;
  // How many objects are in memory: made, fetched, faulted in or reached through a
  // relationship, and not let go yet.
  size_t registeredObjectCount() const;

  // --- Memory ------------------------------------------------------------------------
  // Lets go of the objects nobody holds, so a long history read once does not stay in
  // memory. An object stays when something outside the context holds a std::shared_ptr to
  // it, when it has unsaved changes or unreported ones, or when a staying object's to-one
  // leads to it (a held expense keeps its trip); a to-many does not keep its members. A
  // to-many of a staying object that had a member let go is read again when next followed,
  // and an object let go that is reached again (a fetch, a link, its ID) comes back as a
  // fault with its stored values. Does nothing without a store (nothing could be read back).
  //
  // Raw pointers into the graph are valid only until this runs, so it runs only where no
  // call is under way: the view context of a PersistentContainer runs it when the main run
  // loop has run its blocks and waits for more (see releaseUnheldObjectsAfterTurn). Hold
  // a std::shared_ptr to keep an object across turns. Answers how many went.
  size_t releaseUnheldObjects();
  // releaseUnheldObjects(), when objects were read in or changes processed since the last
  // pass (else nothing can have come free, short of a holder letting go, which the next
  // read or change catches up with). For the run loop's moment before it waits.
  size_t releaseUnheldObjectsAfterTurn();
  // Goes up each time releaseUnheldObjects() lets an object go: a memo keyed by object
  // pointers made before it moved may name objects that are gone (or a new object at the
  // same address), and must be made again.
  uint64_t releaseCount() const { return releaseCount_; }

  // --- Changes -----------------------------------------------------------------------
  // True when a save would write something: an insertion, a deletion of a stored object,
  // or a change of a stored object's attributes or links.
  bool hasChanges() const;
  // Goes up with every change to the graph: an insertion, a deletion, an attribute or
  // link set to another value, and each of these undone. Never goes down; saving and
  // reporting leave it as it is. What is derived from the objects (a balance over a whole
  // trip) stays valid while it stays the same.
  uint64_t changeCount() const { return changeCount_; }
  std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
  std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
  std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;

  // Reports the changes made since the previous report to every observer (one
  // ObjectsDidChange, nothing when there was no change), then lets go of deleted objects
  // that never reached the store. Observers may change the context; those changes are
  // reported by the next call. Called by save(), by the scheduler (see below) and by code
  // that wants its changes reported now.
  void processPendingChanges();

  // Writes every pending change in one store transaction: rows of inserted objects, the
  // changed rows of updated objects, deletions of deleted stored objects; nothing else.
  // Processes pending changes first. Nothing to write: true without touching the store.
  // On success the pending state is cleared and deleted objects are let go. On failure
  // (no store, an I/O or SQLite error, a busy lock) false with `*error` filled, the
  // store unchanged and the context's pending state exactly as before. A save after an
  // insertion that found no key fails so once (kPersistentStoreSaveError, with the table's
  // name under kTableWithoutRoomKey), whatever it would write: the changes around that
  // insertion lack the object it was to make.
  [[nodiscard]] bool save(foundation::Error* error = nullptr);
  // The table of an insertion that found no key, until a save has said so or the undo group
  // it was made in was undone; empty when there is none.
  const std::string& tableWithoutRoom() const { return tableWithoutRoom_; }
  // Whether save() has something to do: changes to write (hasChanges()), or an insertion
  // that found no key to refuse.
  bool needsSave() const { return hasChanges() || !tableWithoutRoom_.empty(); }
  // Goes up with every save that wrote to the store: what was done before it is stored,
  // whatever an undo does to the objects afterwards.
  uint64_t saveCount() const { return saveCount_; }

  // --- Fetching ----------------------------------------------------------------------
  // The live (not deleted) objects of the request's entity, and of its sub-entities
  // unless the request says otherwise, that match its predicate, sorted by its sort
  // descriptors; ties, and everything when there are no descriptors, in ascending
  // ObjectID order (the store's order). Pending changes are included. An empty result
  // with `*error` filled when the request has no entity or its entity name is unknown.
  [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> executeFetchRequest(
      const FetchRequest& request, foundation::Error* error = nullptr) const;
  // The same, typed; T must be the class of the request's entity (or a base of it).
  template <class T>
  [[nodiscard]] std::vector<std::shared_ptr<T>> fetch(const FetchRequest& request,
                                                      foundation::Error* error = nullptr) const {
    std::vector<std::shared_ptr<T>> out;
    for (auto& o : executeFetchRequest(request, error)) out.push_back(std::static_pointer_cast<T>(std::move(o)));
    return out;
  }
  // The number of objects executeFetchRequest would return (offset and limit applied).
  [[nodiscard]] size_t countForFetchRequest(const FetchRequest& request, foundation::Error* error = nullptr) const;
  // Reads in the to-many `relationship` of each of `objects`, and the objects in it, in a
  // few statements for all of them rather than one or more for each: for a walk over the
  // members of many sets (every payer of a trip's expenses). What is read is what following
  // each set reads; objects of another context, without that to-many or whose set is in
  // memory already are left as they are.
  void prefetchToMany(const std::vector<ManagedObject*>& objects, std::string_view relationship) const;
  // The same for several relationships at once, each with its objects (an expense's payers
  // and a trip member's payers): sets whose members share one table are read in one pass
  // over it, where reading each relationship apart would pass over it once for each.
  void prefetchToMany(const std::vector<std::pair<std::vector<ManagedObject*>, std::string_view>>& sets) const;

  // --- Stored values -----------------------------------------------------------------
  // Stored objects' IDs and the values asked for, row by row.
  struct StoredValues {
    std::vector<ObjectID> ids;
    std::vector<Value> values;  // `width` values per ID
    size_t width = 0;
    size_t size() const { return ids.size(); }
    const Value& value(size_t row, size_t property) const { return values[row * width + property]; }
  };
  // The stored values of `properties` (attributes, and link-holding to-ones as an Object
  // value of the target's ObjectID, named by the link's destination entity, None for no link) of every object of `entityName` whose
  // to-one `link` leads to one of `targets`, in ascending ObjectID order: read from the
  // store in one pass over its table, making and touching no object, for figures over many
  // rows that nothing needs in memory (the totals of a screenful of trips); `*rows` is replaced. Answers only
  // while the context has no unsaved change (hasChanges()), since the store then holds what
  // the objects hold (or newer rows that another connection committed): otherwise false,
  // and the caller reads the objects. Also false, with `*error` filled, without a store, for
  // an entity with sub-entities, a property or link it does not store, or when the store
  // cannot be read.
  [[nodiscard]] bool fetchStoredValues(std::string_view entityName, const std::vector<std::string>& properties,
                                       std::string_view link, const std::vector<ObjectID>& targets,
                                       StoredValues* rows, foundation::Error* error = nullptr) const;

  // --- Undo --------------------------------------------------------------------------
  // The undo manager that records this context's changes; none by default.
  const std::shared_ptr<UndoManager>& undoManager() const { return undoManager_; }
  void setUndoManager(std::shared_ptr<UndoManager> undoManager) { undoManager_ = std::move(undoManager); }

  // --- Observing ---------------------------------------------------------------------
  using ChangeObserver = std::function<void(const ObjectsDidChange&)>;
  // Calls `*observer` with every report while the observer is alive. The context holds it
  // weakly: letting go of the shared_ptr ends the observation.
  void addObjectsDidChangeObserver(const std::shared_ptr<ChangeObserver>& observer);

  // Runs processPendingChanges soon after a change, as the main run loop does at the end
  // of every turn: when a change is made and no processing is scheduled yet, the context
  // hands `scheduler` a task that processes pending changes. An empty scheduler (the
  // default) leaves processing to explicit calls and save().
  using Scheduler = std::function<void(std::function<void()> task)>;
  void setPendingChangesScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

  // --- Store -------------------------------------------------------------------------
  // Makes `store` the source of this (empty) context's objects and the target of save();
  // reads no rows. False with `*error` filled when the context already has a store or
  // objects. Used by PersistentContainer.
  [[nodiscard]] bool attachStore(std::unique_ptr<SQLiteStore> store, foundation::Error* error = nullptr);

 private:
  friend class ManagedObject;
  struct Table;

  explicit ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model);

  // Graph primitives (ContextGraph.cpp): every change goes through these.
  void setAttribute(ManagedObject& object, size_t index, Value value);
  void setLink(ManagedObject& holder, const RelationshipDescription& rel, ManagedObject* target);
  void deleteInternal(ManagedObject& object);
  void cutAllLinks(ManagedObject& object);
  void undoInsert(const ObjectID& id);
  void undoDelete(const ObjectID& id, const std::vector<Value>& values);
  void registerUndo(std::function<void(ManagedObjectContext&)> action);
  // How an object stood before a change that is being recorded: whether it had a pending
  // change of its own, and the context's saves and unrecorded changes then.
  struct Standing {
    bool updated = false;
    uint64_t saves = 0;
    uint64_t unrecorded = 0;
  };
  Standing standingOf(const ManagedObject& object) const;
  // After undoing a change recorded with `before`: the object stands as it did then, when
  // nothing since (a save, a change no undo takes back) can have made it differ.
  void restoreStanding(ManagedObject& object, const Standing& before);

  // Reading from the store (ContextFaulting.cpp).
  ManagedObject* objectForRow(SQLiteStore::Row& row);
  ManagedObject* objectWithKey(const EntityDescription& entity, int64_t key);
  bool readRows(size_t tableIndex, const SQLiteStore::Condition& condition, std::vector<ManagedObject*>* objects,
                foundation::Error* error);
  void fillFromRow(ManagedObject& object, SQLiteStore::Row& row);
  void markGone(ManagedObject& object);
  void fulfillFault(ManagedObject& object);
  // Reads in the rows of `keys` that memory lacks or holds as faults, a few hundred to a
  // statement; false when a read failed (the store is locked), leaving those as they were.
  bool readKeys(size_t tableIndex, const std::vector<int64_t>& keys);
  std::vector<ManagedObject*> readHolders(const ManagedObject& object, const RelationshipDescription& holderLink,
                                          bool* complete);
  std::vector<ManagedObject*> holdersAmong(const ManagedObject& object, const RelationshipDescription& holderLink,
                                           const std::vector<int64_t>& keys) const;
  // Reads the to-many `toMany` of each of `owners` (not read yet) by asking the store for
  // the rows whose link names one of them; false when the store cannot be read now.
  bool readHoldersOf(const std::vector<ManagedObject*>& owners, const RelationshipDescription& toMany);
  // The objects of `objects` whose to-many `relationship` prefetchToMany reads (its first
  // relationship's holder table decides), and that relationship in `*toMany`.
  std::vector<ManagedObject*> ownersToPrefetch(const std::vector<ManagedObject*>& objects, std::string_view relationship,
                                               const RelationshipDescription** toMany) const;
  // For a fetch of `entity` whose link equality names one object: that object's to-many
  // inverse of the link read in (when it is not in memory yet), its members appended to
  // `*candidates` in ascending ObjectID order. False, appending nothing, when the link has
  // no to-many inverse, the set is in memory already, or the store cannot be read now.
  bool readLinkedSet(const EntityDescription& entity, const LinkEquality& link, std::vector<ManagedObject*>* candidates);
  // readHoldersOf for several sets whose members share one table, in one pass over it.
  using OwnerSets = std::vector<std::pair<std::vector<ManagedObject*>, const RelationshipDescription*>>;
  bool readHoldersOf(const OwnerSets& sets);
  void loadToOne(ManagedObject& object, size_t slot);
  void loadToMany(ManagedObject& object, size_t slot);
  // This context as changeable: reading in objects changes no content, so const readers
  // may do it.
  ManagedObjectContext& reader() const { return const_cast<ManagedObjectContext&>(*this); }

  // Bookkeeping.
  std::shared_ptr<ManagedObject> makeRegistered(const EntityDescription& entity, int64_t key, bool complete);
  void markUpdated(ManagedObject& object);
  void noteInserted(ManagedObject& object);
  void noteUpdated(ManagedObject& object);
  void noteDeleted(ManagedObject& object);
  void addToSaveList(ManagedObject& object);
  void addToReportList(ManagedObject& object);
  void scheduleProcessing();
  void letGo(ManagedObject& object);
  void compactTables();

  std::shared_ptr<const ManagedObjectModel> model_;
  std::unique_ptr<SQLiteStore> store_;
  std::vector<Table> tables_;
  std::vector<std::shared_ptr<ManagedObject>> saveList_;
  std::vector<std::shared_ptr<ManagedObject>> reportList_;
  std::vector<std::weak_ptr<ChangeObserver>> observers_;
  std::shared_ptr<UndoManager> undoManager_;
  Scheduler scheduler_;
  uint64_t changeCount_ = 0;
  uint64_t saveCount_ = 0;
  uint64_t releaseCount_ = 0;
  // Changes made while no undo could record them (no group open, registration off).
  uint64_t unrecordedChanges_ = 0;
  bool processingScheduled_ = false;
  bool releaseWanted_ = false;  // objects read in or changes processed since the last pass
  bool processing_ = false;
  bool tablesNeedCompaction_ = false;
  // What tableWithoutRoom() answers.
  std::string tableWithoutRoom_;
};

}  // namespace coredata
