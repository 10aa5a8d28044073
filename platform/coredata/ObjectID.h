#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace coredata {

class EntityDescription;

// The identity of one managed object: its entity and its primary key in the store table of
// the entity's root (Member and Group share the table of Debtor, so their keys never
// collide). Assigned when the object is inserted and never changed afterwards, also not by
// a save, so an ObjectID can key a map across saves. Keys grow with every insertion; the
// ascending order of ObjectIDs is therefore the order in which objects were first
// inserted, and it is the same before a save, after it and after a reload.
//
// A value type: cheap to copy, hashable, totally ordered. Equality and order look at the
// store table and the key only. The default-constructed ID is the null ID.
class ObjectID {
 public:
  ObjectID() = default;
  ObjectID(const EntityDescription* entity, int64_t key);

  bool isNull() const { return entity_ == nullptr; }
  // The object's own (most specific) entity; nullptr for the null ID.
  const EntityDescription* entity() const { return entity_; }
  int64_t key() const { return key_; }

  // "<entity>/p<key>", or "null" for the null ID: for diagnostics, and as the key a page
  // knows the object's row by.
  std::string description() const;

  friend bool operator==(const ObjectID& a, const ObjectID& b) {
    return a.table_ == b.table_ && a.key_ == b.key_;
  }
  friend std::strong_ordering operator<=>(const ObjectID& a, const ObjectID& b) {
    if (auto c = a.table_ <=> b.table_; c != 0) return c;
    return a.key_ <=> b.key_;
  }
  size_t hash() const { return std::hash<int64_t>()(key_) * 31u + table_; }

 private:
  const EntityDescription* entity_ = nullptr;
  uint32_t table_ = 0;  // 1 + the index of the entity's store table in its model; 0 when null
  int64_t key_ = 0;
};

}  // namespace coredata

template <>
struct std::hash<coredata::ObjectID> {
  size_t operator()(const coredata::ObjectID& id) const { return id.hash(); }
};
