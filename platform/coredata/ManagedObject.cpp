/*
 * Typed reads, setters and key-value coding built on the slot accessors. Each change goes through
 * the context (setAttribute, setLink), so the setters here only check that the object may change
 * and the target is acceptable, then choose whose link to write.
 */
#include "platform/coredata/ManagedObject.h"

#include "platform/coredata/KeyPath.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace coredata {

std::optional<std::string> ManagedObject::stringValue(size_t index) const {
  if (const std::string* s = primitiveValue(index).string()) return *s;
  return std::nullopt;
}

std::optional<Bytes> ManagedObject::dataValue(size_t index) const {
  if (const Bytes* b = primitiveValue(index).data()) return *b;
  return std::nullopt;
}

void ManagedObject::setValue(size_t index, Value value) {
  if (!canChange()) return;
  context_->setAttribute(*this, index, std::move(value));
}

bool ManagedObject::acceptsTarget(const RelationshipDescription& rel, const ManagedObject* target) const {
  // A null target always passes, as a clear. Any other target must share this object's context,
  // not be deleted, and be of the destination entity or a sub-entity.
  return !target || (target->context_ == context_ && !target->deleted_ &&
                     target->entity_->isKindOfEntity(*rel.destination));
}

void ManagedObject::setToOne(size_t slot, ManagedObject* target) {
  if (!canChange()) return;
  const RelationshipDescription& rel = *entity_->toOneRelationship(slot);
  if (!acceptsTarget(rel, target)) return;
  // This side holds the link, so it is written on this object itself.
  if (rel.holdsForeignKey) {
    context_->setLink(*this, rel, target);
    return;
  }
  // The other side of a one-to-one holds the link.
  ManagedObject* old = primitiveToOne(slot);
  // Setting the same target writes nothing. Otherwise the old target's inverse link is cleared
  // before the new target's is set to this object.
  if (old == target) return;
  if (old) context_->setLink(*old, *rel.inverse, nullptr);
  if (target) context_->setLink(*target, *rel.inverse, this);
}

void ManagedObject::addToMany(size_t slot, ManagedObject* object) {
  if (!canChange() || !object) return;
  const RelationshipDescription& rel = *entity_->toManyRelationship(slot);
  if (!acceptsTarget(rel, object)) return;
  // Writing the member's inverse to-one moves it out of any other owner's set.
  context_->setLink(*object, *rel.inverse, this);
}

void ManagedObject::removeFromToMany(size_t slot, ManagedObject* object) {
  if (!canChange() || !object) return;
  const RelationshipDescription& rel = *entity_->toManyRelationship(slot);
  // Only a member whose inverse names this object is unlinked, so a non-member changes nothing.
  if (object->context_ == context_ && object->primitiveToOne(rel.inverse->slot) == this) {
    context_->setLink(*object, *rel.inverse, nullptr);
  }
}

bool ManagedObject::hasFaultForRelationshipNamed(std::string_view name) const {
  const RelationshipDescription* rel = entity_ ? entity_->relationshipNamed(name) : nullptr;
  if (!rel) return false;
  // A to-many depends only on whether its set is read. A to-one also counts as a fault while the
  // object itself is one.
  if (rel->isToMany) return !toManyLoaded_[rel->slot];
  return fault_ || !toOneLoaded_[rel->slot];
}

Value ManagedObject::valueForKey(std::string_view key) const {
  if (!entity_) return Value();
  return KeyPath(key).evaluate(*this);
}

Value ManagedObject::valueForKeyPath(std::string_view keyPath) const {
  if (!entity_) return Value();
  return KeyPath(keyPath).evaluate(*this);
}

namespace {

// The value in the attribute's stored form, or nothing when it does not suit the type.
std::optional<Value> normalized(const Value& value, AttributeType type) {
  // None clears the attribute for every type. Double and Decimal refuse each other's values rather
  // than converting them.
  if (value.isNone()) return Value();
  switch (type) {
    case AttributeType::Integer:
      if (auto i = value.integer()) return Value(*i);
      break;
    case AttributeType::Boolean:
      if (auto b = value.boolean()) return Value(*b);
      break;
    case AttributeType::Double:
      if (value.type() != Value::Type::Decimal) {
        if (auto d = value.doubleValue()) return Value(*d);
      }
      break;
    case AttributeType::String:
      if (value.string()) return value;
      break;
    case AttributeType::Decimal:
      if (value.type() != Value::Type::Double) {
        if (auto d = value.decimal()) return Value(*d);
      }
      break;
    case AttributeType::Date:
      if (value.date()) return value;
      break;
    case AttributeType::Binary:
      if (value.data()) return value;
      break;
  }
  return std::nullopt;
}

}  // namespace

bool ManagedObject::setValueForKey(const Value& value, std::string_view key) {
  if (!canChange()) return false;
  PropertyRef ref = entity_->property(key);
  if (ref.kind == PropertyRef::Kind::Attribute) {
    auto v = normalized(value, entity_->attributes()[ref.index]->type);
    if (!v) return false;
    setValue(ref.index, std::move(*v));
    return true;
  }
  if (ref.kind == PropertyRef::Kind::ToOne) {
    ManagedObject* target = nullptr;
    if (!value.isNone()) {
      if (value.type() != Value::Type::Object) return false;
      // Resolving the ID may read its row from the store. An ID of no known object, or of another
      // model, is refused.
      target = context_->registeredObject(value.objectID());
      if (!target) return false;
    }
    // Checked here because setToOne refuses silently, and this call must report the refusal as
    // false.
    if (!acceptsTarget(*entity_->toOneRelationship(ref.index), target)) return false;
    setToOne(ref.index, target);
    return true;
  }
  // To-many, computed and unknown keys cannot be set this way.
  return false;
}

}  // namespace coredata
