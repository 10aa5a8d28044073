#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/EntityDescription.h"
#include "platform/coredata/ObjectID.h"
#include "platform/coredata/Value.h"

namespace coredata {

class ManagedObjectContext;
template <class T>
class ToManySet;

// One object of the object graph (the platform's NSManagedObject). Entity classes derive
// from it (class Trip : public ManagedObject) and offer typed accessors built on the
// protected slot accessors below.
//
// Ownership. A context owns every object registered with it (std::shared_ptr). Objects
// point at each other with plain pointers that the context keeps in step, so the graph has
// no ownership cycles. An object stays registered until its deletion is saved, or, for an
// object that never reached the store, until the next processPendingChanges() or save()
// after its deletion (also when the deletion is an undone insertion); then the context lets
// go of it, and holders of a std::weak_ptr see it expire once no one else holds it. An
// unchanged object of a context with a store is also let go between run-loop turns when
// nobody holds it (see ManagedObjectContext::releaseUnheldObjects); reached again, it comes
// back as a new fault with the same ObjectID and values.
// Pointers handed out by relationship accessors do not own and last for the current turn:
// keep a std::shared_ptr (sharedFromThis()) to hold an object beyond it. A std::weak_ptr
// does not keep an unchanged object either.
//
// Faults. An object read from the store through a link starts as a fault: its ObjectID
// and entity only. Its first attribute or link read reads its row; its to-many sets (and
// the side of a one-to-one that does not hold the link) are read when first followed.
// Reads may thus reach the store, which is why the slot accessors are const yet fill the
// object in. A fault whose row is gone reads as deleted (see ManagedObjectContext).
//
// Changes. Setters record the change with the context (for save, for the fetched-results
// controllers and for the undo manager) and keep every inverse relationship in step.
// Setters do nothing on an object that is deleted or no longer registered, and refuse
// (do nothing) a relationship target that is deleted, of the wrong entity, or of another
// context. Everything here runs on the thread that owns the context.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  virtual ~ManagedObject() = default;
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  // The entity; every object made by a context has one.
  const EntityDescription& entity() const { return *entity_; }
  const ObjectID& objectID() const { return id_; }
  // The context the object is registered with; nullptr once it has been let go.
  ManagedObjectContext* managedObjectContext() const { return context_; }

  // Inserted since the last save and not yet in the store.
  bool isInserted() const { return inserted_ && !deleted_; }
  // Deleted (still pending, or saved and let go). Stays true for the object's lifetime
  // unless an undo brings it back.
  bool isDeleted() const { return deleted_; }
  // An attribute or link of the object itself changed since the last save.
  bool isUpdated() const { return updated_ && !deleted_ && !inserted_; }
  bool hasChanges() const { return isInserted() || isDeleted() || isUpdated(); }

  std::shared_ptr<ManagedObject> sharedFromThis() { return shared_from_this(); }
  std::shared_ptr<const ManagedObject> sharedFromThis() const { return shared_from_this(); }

  // Key-value coding. A key is an attribute (its value or None), a to-one (an Object
  // value or None), a to-many (a List of Object values) or a computed key of the entity.
  // A key path joins keys with '.'; a path through an absent to-one yields None, a path
  // through a to-many yields a List of the values reached. An unknown key yields None.
  Value valueForKey(std::string_view key) const;
  Value valueForKeyPath(std::string_view keyPath) const;
  // Sets an attribute (the value must suit its type; None clears it) or a to-one (an
  // Object value of this context, or None). False, with nothing changed, for anything else.
  [[nodiscard]] bool setValueForKey(const Value& value, std::string_view key);

  // Raw slot reads (no conversion), for generic code and the store. Like every read they
  // bring in what the store holds when it is not in memory yet (see Faults).
  const Value& primitiveValue(size_t attributeIndex) const { return loadedValues()[attributeIndex]; }
  ManagedObject* primitiveToOne(size_t slot) const {
    if (!toOneLoaded_[slot]) loadToOne(slot);
    return toOne_[slot];
  }
  const std::vector<ManagedObject*>& primitiveToMany(size_t slot) const {
    if (!toManyLoaded_[slot]) loadToMany(slot);
    return toMany_[slot];
  }

  // A fault: an object known by its ObjectID whose attributes have not been read from the
  // store yet. The first read of an attribute or a link reads its row.
  bool isFault() const { return fault_; }
  // Whether following the relationship named `name` would read from the store: its
  // objects (a to-many, or the side of a one-to-one that does not hold the link) are not
  // read in yet, or the object itself is a fault. False for an unknown name. Reads nothing.
  bool hasFaultForRelationshipNamed(std::string_view name) const;

 protected:
  ManagedObject() = default;

  // Typed attribute reads: nothing when the attribute has no value.
  std::optional<std::string> stringValue(size_t index) const;
  std::optional<int64_t> integerValue(size_t index) const { return primitiveValue(index).integer(); }
  std::optional<bool> boolValue(size_t index) const { return primitiveValue(index).boolean(); }
  std::optional<double> doubleValue(size_t index) const { return primitiveValue(index).doubleValue(); }
  std::optional<foundation::Decimal> decimalValue(size_t index) const { return primitiveValue(index).decimal(); }
  std::optional<foundation::Date> dateValue(size_t index) const { return primitiveValue(index).date(); }
  std::optional<Bytes> dataValue(size_t index) const;
  // Sets an attribute; an equal value records no change.
  void setValue(size_t index, Value value);

  template <class T>
  T* toOne(size_t slot) const { return static_cast<T*>(primitiveToOne(slot)); }
  // Sets a to-one (nullptr clears it); the inverse (set or to-one) follows.
  void setToOne(size_t slot, ManagedObject* target);
  template <class T>
  ToManySet<T> toMany(size_t slot) const { return ToManySet<T>(primitiveToMany(slot)); }
  // Adds or removes a member of a to-many; the member's inverse to-one follows. Adding a
  // member of another object's set moves it; removing a non-member does nothing.
  void addToMany(size_t slot, ManagedObject* object);
  void removeFromToMany(size_t slot, ManagedObject* object);

 private:
  friend class ManagedObjectContext;

  bool canChange() const { return context_ && !deleted_; }
  bool acceptsTarget(const RelationshipDescription& rel, const ManagedObject* target) const;

  // What the store holds, brought in on first use (ContextFaulting.cpp).
  const std::vector<Value>& loadedValues() const {
    if (fault_) fulfillFault();
    return values_;
  }
  void fulfillFault() const;
  void loadToOne(size_t slot) const;
  void loadToMany(size_t slot) const;

  const EntityDescription* entity_ = nullptr;
  ManagedObjectContext* context_ = nullptr;
  ObjectID id_;
  // The graph as far as it has been read. A fault has its attributes and link-holding
  // to-ones still in the store; a to-many, or the side of a one-to-one that does not hold
  // the link, is read when first followed. Without a store everything counts as read.
  mutable std::vector<Value> values_;
  mutable std::vector<ManagedObject*> toOne_;
  mutable std::vector<std::vector<ManagedObject*>> toMany_;
  mutable std::vector<bool> toOneLoaded_;
  mutable std::vector<bool> toManyLoaded_;
  mutable bool fault_ = false;
  bool kept_ = false;  // reached from a holder in the current release pass

  // Save state.
  bool stored_ = false;    // has a row in the store
  bool inserted_ = false;  // inserted since the last save (a resurrected object counts)
  bool deleted_ = false;
  bool updated_ = false;   // own attribute or link changed since the last save
  bool inSaveList_ = false;
  bool inReportList_ = false;
  // Change-report state (since the last processPendingChanges).
  bool reportInserted_ = false;
  bool reportDeleted_ = false;
  bool reportUpdated_ = false;
};

}  // namespace coredata

#include "platform/coredata/ToManySet.h"
