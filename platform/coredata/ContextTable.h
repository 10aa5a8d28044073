#pragma once

// Internal to the context: the registered objects of one store table.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"

namespace coredata {

struct ManagedObjectContext::Table {
  std::map<int64_t, std::shared_ptr<ManagedObject>> objects;  // by key
  // The key the next insertion takes; nothing once the largest key there is was taken.
  std::optional<int64_t> nextKey = 1;

  ManagedObject* find(int64_t key) const {
    auto it = objects.find(key);
    return it != objects.end() ? it->second.get() : nullptr;
  }
};

// Keeps a to-many in ascending ObjectID order.
inline void insertSorted(std::vector<ManagedObject*>& set, ManagedObject* object) {
  if (set.empty() || set.back()->objectID() < object->objectID()) {
    set.push_back(object);
    return;
  }
  auto it = std::lower_bound(set.begin(), set.end(), object->objectID(),
                             [](const ManagedObject* o, const ObjectID& id) { return o->objectID() < id; });
  if (it == set.end() || *it != object) set.insert(it, object);
}

inline void eraseSorted(std::vector<ManagedObject*>& set, ManagedObject* object) {
  auto it = std::lower_bound(set.begin(), set.end(), object->objectID(),
                             [](const ManagedObject* o, const ObjectID& id) { return o->objectID() < id; });
  if (it != set.end() && *it == object) set.erase(it);
}

}  // namespace coredata
