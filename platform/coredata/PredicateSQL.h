#pragma once

// Internal to the context: the part of a fetch's predicate that SQLite can decide.

#include <optional>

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

}  // namespace coredata
