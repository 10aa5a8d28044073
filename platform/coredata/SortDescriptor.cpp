/*
 * Compares two values for one sort key, folding or localizing texts when asked and reversing the
 * result for descending order.
 */
#include "platform/coredata/SortDescriptor.h"

#include "platform/coredata/StringMatching.h"

namespace coredata {

SortDescriptor::SortDescriptor(std::string_view key, bool ascending, Comparison comparison)
    : keyPath_(std::make_shared<const KeyPath>(key)), ascending_(ascending), comparison_(comparison) {}

int SortDescriptor::compare(const Value& a, const Value& b, const foundation::Locale& locale) const {
  int c;
  // The text comparisons apply only when both values are texts; any other pair, None included,
  // falls to Value::compare.
  if (comparison_ != Comparison::Default && a.string() && b.string()) {
    if (comparison_ == Comparison::LocalizedCaseInsensitive) {
      c = locale.localizedCaseInsensitiveCompare(*a.string(), *b.string());
    } else {
      c = foldCase(*a.string()).compare(foldCase(*b.string()));
    }
    // Clamps the text result to -1, 0 or 1, so a locale result of 7 becomes 1.
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    c = Value::compare(a, b);
  }
  // Negating reverses every case, so None sorts last when descending.
  return ascending_ ? c : -c;
}

}  // namespace coredata
