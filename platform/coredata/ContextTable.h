#pragma once

// Internal to the context: the registered objects of one store table.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"

namespace coredata {

struct ManagedObjectContext::Table {
  std::vector<std::shared_ptr<ManagedObject>> objects;  // ascending key
  int64_t nextKey = 1;

  ManagedObject* find(int64_t key) const {
    auto it = std::lower_bound(objects.begin(), objects.end(), key,
                               [](const std::shared_ptr<ManagedObject>& o, int64_t k) { return o->objectID().key() < k; });
    return (it != objects.end() && (*it)->objectID().key() == key) ? it->get() : nullptr;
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
