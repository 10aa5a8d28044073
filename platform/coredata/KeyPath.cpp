/*
 * Splits a dotted path into its keys once, then walks them from an object, one key per step,
 * through attributes, to-ones, to-manys, computed keys and "self"; the step index tells whether
 * the current key ends the path.
 */
#include "platform/coredata/KeyPath.h"

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace coredata {

KeyPath::KeyPath(std::string_view path) : path_(path) {
  size_t start = 0;
  // An empty path keeps no keys, and evaluating it yields the object itself. Otherwise each dot
  // ends a key: "group.name" gives "group" (0..5), then "name" (6..10), and start 11 ends the
  // loop. "a..b" or a trailing dot yields an empty key.
  while (start <= path.size() && !path.empty()) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    keys_.emplace_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

Value KeyPath::evaluate(const ManagedObject& object) const {
  if (keys_.empty()) return Value::object(&object);
  return evaluateFrom(&object, 0);
}

Value KeyPath::evaluateFrom(const ManagedObject* object, size_t step) const {
  if (!object) return Value();
  const bool last = step + 1 == keys_.size();
  const std::string& key = keys_[step];
  PropertyRef ref = object->entity().property(key);
  switch (ref.kind) {
    case PropertyRef::Kind::Attribute:
      // An attribute can only end a path; a key after it yields None.
      return last ? object->primitiveValue(ref.index) : Value();
    case PropertyRef::Kind::ToOne: {
      ManagedObject* target = object->primitiveToOne(ref.index);
      return last ? Value::object(target) : evaluateFrom(target, step + 1);
    }
    case PropertyRef::Kind::ToMany: {
      std::vector<Value> values;
      for (ManagedObject* member : object->primitiveToMany(ref.index)) {
        Value v = last ? Value::object(member) : evaluateFrom(member, step + 1);
        if (auto* list = v.listValues()) {
          values.insert(values.end(), list->begin(), list->end());
        } else if (!v.isNone()) {
          values.push_back(std::move(v));
        }
      }
      return Value::list(std::move(values));
    }
    case PropertyRef::Kind::Computed: {
      Value v = (*ref.computed)(*object);
      if (last) return v;
      ManagedObjectContext* context = object->managedObjectContext();
      if (v.type() != Value::Type::Object || !context) return Value();
      return evaluateFrom(context->registeredObject(v.objectID()), step + 1);
    }
    case PropertyRef::Kind::None:
      if (key == "self") return last ? Value::object(object) : evaluateFrom(object, step + 1);
      return Value();
  }
  return Value();
}

}  // namespace coredata
