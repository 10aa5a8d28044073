#pragma once

#include <compare>
#include <cstddef>

namespace coredata {

// A row's place in a sectioned list (the platform's NSIndexPath as tables use it).
struct IndexPath {
  size_t section = 0;
  size_t row = 0;

  static IndexPath forRow(size_t row, size_t section) { return IndexPath{section, row}; }
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace coredata
