#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/Value.h"

namespace coredata {

class ManagedObject;

// A key path ("group.name", "expense.expenseType.code") split once, evaluated many times.
// Each key is an attribute, a relationship or a computed key of the entity reached so far
// ("self" names the object itself). A path through an absent to-one yields None, a path
// through a to-many yields a List of the values reached (absent ones left out), an unknown
// key yields None. Immutable; evaluation is thread-safe when the objects are not changed
// meanwhile.
class KeyPath {
 public:
  KeyPath() = default;
  explicit KeyPath(std::string_view path);

  const std::string& string() const { return path_; }
  bool empty() const { return keys_.empty(); }
  const std::vector<std::string>& keys() const { return keys_; }

  Value evaluate(const ManagedObject& object) const;

 private:
  Value evaluateFrom(const ManagedObject* object, size_t step) const;

  std::string path_;
  std::vector<std::string> keys_;
};

}  // namespace coredata
