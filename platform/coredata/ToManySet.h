#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "platform/coredata/ManagedObject.h"

namespace coredata {

// A read-only view of one to-many relationship of one object, typed as its destination
// class. Iterates in ascending ObjectID order (objects inserted since the last save come
// after the stored ones, in insertion order), which is the same before a save, after it and
// after a reload. The relationship is read from the store when the view is made (the first
// time it is followed); iterating then allocates nothing and never reaches the store.
//
// The view reads the live relationship: it stays valid for the current run-loop turn while
// the owning object is registered with its context (between turns the context may let go
// of members nobody holds, and the relationship is then read again when next followed:
// make a new view each turn), and any change of the relationship (adding, removing,
// deleting a member) invalidates running iterations. To change the relationship while
// walking it, walk a copy (toVector()); to keep members across turns, hold them.
template <class T>
class ToManySet {
 public:
  using Items = std::vector<ManagedObject*>;

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;

    iterator() = default;
    explicit iterator(Items::const_iterator it) : it_(it) {}
    T* operator*() const { return static_cast<T*>(*it_); }
    iterator& operator++() { ++it_; return *this; }
    iterator operator++(int) { auto copy = *this; ++it_; return copy; }
    iterator& operator--() { --it_; return *this; }
    iterator& operator+=(difference_type n) { it_ += n; return *this; }
    iterator operator+(difference_type n) const { return iterator(it_ + n); }
    difference_type operator-(const iterator& other) const { return it_ - other.it_; }
    T* operator[](difference_type n) const { return static_cast<T*>(it_[n]); }
    bool operator==(const iterator& other) const { return it_ == other.it_; }
    auto operator<=>(const iterator& other) const { return it_ <=> other.it_; }

   private:
    Items::const_iterator it_;
  };

  explicit ToManySet(const Items& items) : items_(&items) {}

  iterator begin() const { return iterator(items_->begin()); }
  iterator end() const { return iterator(items_->end()); }
  size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  T* operator[](size_t i) const { return static_cast<T*>((*items_)[i]); }

  // Whether `object` is a member (binary search by ObjectID).
  bool contains(const ManagedObject* object) const {
    if (!object) return false;
    auto it = std::lower_bound(items_->begin(), items_->end(), object->objectID(),
                               [](const ManagedObject* o, const ObjectID& id) { return o->objectID() < id; });
    return it != items_->end() && *it == object;
  }

  // A copy of the members, safe to walk while changing the relationship.
  std::vector<T*> toVector() const {
    std::vector<T*> out;
    out.reserve(items_->size());
    for (auto* o : *items_) out.push_back(static_cast<T*>(o));
    return out;
  }

 private:
  const Items* items_;
};

}  // namespace coredata
