#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/Value.h"

namespace coredata {

class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class EntityDescription;

// The stored type of an attribute. Every attribute is optional: an inserted object has no
// value in any attribute until one is set.
enum class AttributeType {
  Integer,  // int64; stored as INTEGER
  Double,   // stored as REAL
  Boolean,  // stored as INTEGER 0/1
  String,   // UTF-8; stored as TEXT
  Decimal,  // foundation::Decimal, stored exactly as its canonical text (never REAL)
  Date,     // foundation::Date, stored as INTEGER microseconds since 1970
  Binary,   // bytes (archived values such as images and locations); stored as BLOB
};

// What deleting an object does to the objects on the other end of one of its relationships.
enum class DeleteRule {
  Nullify,  // the link is cut (the other object stays, without this one)
  Cascade,  // the other objects are deleted too (and their own rules apply)
};

struct AttributeDescription {
  std::string name;
  AttributeType type;
  size_t index;                     // position in the object's attribute slots
  const EntityDescription* entity;  // the declaring entity (sub-entities inherit it)
};

// One direction of a relationship. Every relationship has an inverse; together they form a
// one-to-many pair (a to-one and a to-many) or a one-to-one pair. The to-one side of a
// one-to-many pair, and one chosen side of a one-to-one pair, holds the link (the foreign
// key in the store); the other side is derived from it and always kept in step.
struct RelationshipDescription {
  std::string name;
  const EntityDescription* entity = nullptr;       // the declaring entity
  const EntityDescription* destination = nullptr;
  const RelationshipDescription* inverse = nullptr;
  bool isToMany = false;
  bool holdsForeignKey = false;  // only ever true for a to-one
  DeleteRule deleteRule = DeleteRule::Nullify;
  size_t slot = 0;  // index among the object's to-one slots, or among its to-many slots
};

// A read-only key computed from an object (for key-path lookup, sorting and sections).
using ComputedGetter = std::function<Value(const ManagedObject&)>;

// A stored attribute kept equal to an attribute of the object a to-one points at
// ("groupName" follows "group.name"): set whenever the link changes and whenever the
// target's attribute changes; absent when the link is empty.
struct MirroredAttribute {
  size_t attributeIndex;                          // in the holder
  const RelationshipDescription* via;             // the holder's to-one (holds the link)
  const AttributeDescription* targetAttribute;    // in the destination
};

// What a key names in an entity.
struct PropertyRef {
  enum class Kind { None, Attribute, ToOne, ToMany, Computed };
  Kind kind = Kind::None;
  size_t index = 0;                      // attribute index, or to-one / to-many slot
  const ComputedGetter* computed = nullptr;
};

// Creates a new, unattached instance of an entity's class.
using ObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;

// An entity of a ManagedObjectModel (the platform's NSEntityDescription): its name, its
// parent and sub-entities, its attributes and relationships (inherited ones first, so a
// sub-entity's slots extend its parent's), its computed keys and the class that
// represents its objects. Immutable once the model is built; owned by the model.
class EntityDescription {
 public:
  // The entity named `name` in the model of `context`; nullptr when the context is absent
  // or the model has no such entity.
  static const EntityDescription* entityForName(std::string_view name, const ManagedObjectContext* context);

  const std::string& name() const { return name_; }
  const ManagedObjectModel& model() const { return *model_; }
  const EntityDescription* superentity() const { return parent_; }
  const std::vector<const EntityDescription*>& subentities() const { return children_; }
  bool isAbstract() const { return abstract_; }
  // The topmost ancestor (the entity itself when it has no parent). All objects of a
  // hierarchy live in the root's store table and share its key space.
  const EntityDescription* rootEntity() const;
  // Index of the root's table among the model's root entities.
  size_t tableIndex() const { return rootEntity()->tableIndex_; }
  // True when this entity is `other` or one of its descendants.
  bool isKindOfEntity(const EntityDescription& other) const;

  const std::vector<const AttributeDescription*>& attributes() const { return attributes_; }
  const std::vector<const RelationshipDescription*>& relationships() const { return relationships_; }
  size_t toOneCount() const { return toOneCount_; }
  size_t toManyCount() const { return toManyCount_; }
  // The relationship stored in a to-one or to-many slot.
  const RelationshipDescription* toOneRelationship(size_t slot) const { return toOneBySlot_[slot]; }
  const RelationshipDescription* toManyRelationship(size_t slot) const { return toManyBySlot_[slot]; }

  // Look-ups by name (own and inherited); nullptr when absent.
  const AttributeDescription* attributeNamed(std::string_view name) const;
  const RelationshipDescription* relationshipNamed(std::string_view name) const;
  const ComputedGetter* computedKeyNamed(std::string_view name) const;
  // Any of the three by name, in one look-up (Kind::None when the key is unknown).
  PropertyRef property(std::string_view name) const;

  const std::vector<MirroredAttribute>& mirroredAttributes() const { return mirrors_; }
  // Mirrors of other entities that read an attribute of this one: (this entity's attribute
  // index, the mirror).
  const std::vector<std::pair<size_t, MirroredAttribute>>& mirroringAttributes() const { return mirroredBy_; }

  // A new, unattached instance of the entity's class.
  std::shared_ptr<ManagedObject> makeObject() const { return factory_(); }

 private:
  friend class ModelBuilder;
  friend class ManagedObjectModel;

  std::string name_;
  const ManagedObjectModel* model_ = nullptr;
  const EntityDescription* parent_ = nullptr;
  std::vector<const EntityDescription*> children_;
  bool abstract_ = false;
  size_t tableIndex_ = 0;
  std::vector<const AttributeDescription*> attributes_;
  std::vector<const RelationshipDescription*> relationships_;
  std::vector<std::pair<std::string, ComputedGetter>> computed_;
  std::vector<MirroredAttribute> mirrors_;
  std::vector<std::pair<size_t, MirroredAttribute>> mirroredBy_;
  size_t toOneCount_ = 0;
  size_t toManyCount_ = 0;
  std::map<std::string, PropertyRef, std::less<>> properties_;
  std::vector<const RelationshipDescription*> toOneBySlot_;
  std::vector<const RelationshipDescription*> toManyBySlot_;
  ObjectFactory factory_;
};

}  // namespace coredata
