#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <set>
#include <string>

namespace uikit {

// A row's place in a table: section and row (the platform's NSIndexPath as tables use it).
// Converts implicitly from any type with `section` and `row` members, so the store's own
// index paths can be handed to a table as they are.
struct IndexPath {
  size_t section = 0;
  size_t row = 0;

  constexpr IndexPath() = default;
  constexpr IndexPath(size_t sectionIndex, size_t rowIndex) : section(sectionIndex), row(rowIndex) {}
  template <class Other>
    requires(!std::same_as<Other, IndexPath>) && requires(const Other& o) {
      { o.section } -> std::convertible_to<size_t>;
      { o.row } -> std::convertible_to<size_t>;
    }
  constexpr IndexPath(const Other& other) : section(other.section), row(other.row) {}  // NOLINT: implicit on purpose

  static constexpr IndexPath forRow(size_t row, size_t section) { return IndexPath(section, row); }
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;

  // "{section, row}", as the table's error messages name a row.
  // Appended piece by piece: "{" + std::string trips GCC 12's -Wrestrict false positive.
  std::string description() const {
    std::string text = "{";
    text += std::to_string(section);
    text += ", ";
    text += std::to_string(row);
    text += '}';
    return text;
  }
};

// A set of section indexes (the platform's NSIndexSet).
using IndexSet = std::set<size_t>;

}  // namespace uikit
