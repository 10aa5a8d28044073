#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace coredata {

// What a screen keeps of the object it shows, across run-loop turns. It holds the object,
// so the context does not let go of it while the screen is there (a std::weak_ptr would
// not keep it: the context lets go of unchanged objects nobody holds), and lock() answers
// nothing once the context has let go of the object (its deletion saved, or the context
// gone), as a std::weak_ptr to it answered before. Made from a std::shared_ptr or a
// std::weak_ptr; T is a ManagedObject class.
template <class T>
class HeldObject {
 public:
  HeldObject() = default;
  HeldObject(std::nullptr_t) {}  // NOLINT: a held nothing, as for the pointers
  template <class U>
  HeldObject(std::shared_ptr<U> object) : object_(std::move(object)) {}  // NOLINT: in place of a pointer
  template <class U>
  HeldObject(const std::weak_ptr<U>& object) : object_(object.lock()) {}  // NOLINT: in place of a pointer

  // The object while its context has it; nullptr after.
  std::shared_ptr<T> lock() const {
    return object_ && object_->managedObjectContext() ? object_ : nullptr;
  }
  bool expired() const { return lock() == nullptr; }
  void reset() { object_.reset(); }
  operator std::weak_ptr<T>() const { return lock(); }  // NOLINT: for code that takes a weak_ptr

 private:
  std::shared_ptr<T> object_;
};

// Each of `objects` held, in order (for a screen that keeps a list of them across turns).
template <class T>
std::vector<std::shared_ptr<T>> holdEach(const std::vector<T*>& objects) {
  std::vector<std::shared_ptr<T>> out;
  out.reserve(objects.size());
  for (T* object : objects) out.push_back(object ? std::static_pointer_cast<T>(object->sharedFromThis()) : nullptr);
  return out;
}

// The plain pointers of `held`, in order, for a call that uses them now.
template <class T>
std::vector<T*> pointersOf(const std::vector<std::shared_ptr<T>>& held) {
  std::vector<T*> out;
  out.reserve(held.size());
  for (const auto& object : held) out.push_back(object.get());
  return out;
}

}  // namespace coredata
