#pragma once

// Internal to the context: the part of a fetch's predicate that SQLite can decide.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/coredata/Predicate.h"
#include "platform/coredata/SQLiteStore.h"

namespace coredata {

class EntityDescription;

// A condition over the store table of `entity` that holds for every stored row whose
// object (as stored) meets `predicate`; it may hold for more rows, since the predicate is
// still evaluated on every object read. Comparisons of a stored attribute (integer,
// boolean, date; text for equality without options) or of a link-holding to-one with a
// constant are translated, joined by and, or and not; the rest is left to memory. Nothing
// when no part of the predicate can be translated.
std::optional<SQLiteStore::Condition> sqlCondition(const Predicate& predicate, const EntityDescription& entity);

// A link-holding to-one of `entity` compared for equality with a stored object's key.
struct LinkEquality {
  std::string column;
  int64_t key = 0;
};
// The link equality that every object meeting `predicate` meets (the predicate itself, or
// one of the parts it ands), so that the store's map of that link names every stored row
// that may match; nothing when there is none.
std::optional<LinkEquality> linkEquality(const Predicate& predicate, const EntityDescription& entity);

}  // namespace coredata
