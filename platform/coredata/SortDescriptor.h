#pragma once

#include <memory>
#include <string>

#include "platform/coredata/KeyPath.h"
#include "platform/coredata/Value.h"
#include "platform/foundation/Locale.h"

namespace coredata {

// One sort key of a fetch (the platform's NSSortDescriptor): a key path, a direction and
// how texts compare. Immutable; cheap to copy.
//
// Order of values (ascending): None first, as SQL sorts NULL; then the values of
// Value::compare, except that texts compare as `comparison` says. Descending reverses
// all of it, None included. Objects that tie on every descriptor keep the store's order
// (ascending ObjectID), so results are reproducible.
class SortDescriptor {
 public:
  enum class Comparison {
    Default,                    // texts bytewise (the platform's compare:)
    CaseInsensitive,            // texts after case folding
    LocalizedCaseInsensitive,   // texts as the current locale sorts them, ignoring case
  };

  explicit SortDescriptor(std::string_view key, bool ascending = true, Comparison comparison = Comparison::Default);
  // The descriptor of "key" compared with localizedCaseInsensitiveCompare:.
  static SortDescriptor localizedCaseInsensitive(std::string_view key, bool ascending = true) {
    return SortDescriptor(key, ascending, Comparison::LocalizedCaseInsensitive);
  }

  const std::string& key() const { return keyPath_->string(); }
  const KeyPath& keyPath() const { return *keyPath_; }
  bool ascending() const { return ascending_; }
  Comparison comparison() const { return comparison_; }

  // Negative when `a` sorts before `b`, 0 when they tie, positive otherwise; `locale`
  // serves the localized comparison.
  int compare(const Value& a, const Value& b, const foundation::Locale& locale) const;

 private:
  std::shared_ptr<const KeyPath> keyPath_;
  bool ascending_;
  Comparison comparison_;
};

}  // namespace coredata
