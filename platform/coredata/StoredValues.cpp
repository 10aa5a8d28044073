// Values read from the store without objects (ManagedObjectContext::fetchStoredValues).

#include <algorithm>

#include "platform/coredata/ContextTable.h"
#include "platform/coredata/CoreDataError.h"

namespace coredata {

// Validates every argument before reading the store, then reads the rows of this entity whose
// `link` column holds the key of one of `targets`. The rows come back as IDs plus a row-major
// value table that is `properties.size()` wide. Each refusal sets a validation error naming the
// entity and answers false.
bool ManagedObjectContext::fetchStoredValues(std::string_view entityName, const std::vector<std::string>& properties,
                                             std::string_view link, const std::vector<ObjectID>& targets,
                                             StoredValues* rows, foundation::Error* error) const {
  auto refuse = [&](const std::string& what) {
    if (error) *error = makeError(kValidationError, what, {{"entityName", std::string(entityName)}});
    return false;
  };
  if (!store_) return refuse("The context has no store.");
  // Refused because the stored values could differ from the context's pending edits.
  if (hasChanges()) return refuse("The context has unsaved changes: its objects answer.");
  const EntityDescription* entity = model_->entityNamed(entityName);
  // An entity with subentities is refused.
  if (!entity || !entity->subentities().empty()) return refuse("Stored values are read for an entity of its own table.");
  const RelationshipDescription* via = entity->relationshipNamed(link);
  if (!via || !via->holdsForeignKey) return refuse("The link is not stored with the entity.");
  // What each value is made of: an attribute's value, or a link's key as the target's ID.
  std::vector<const EntityDescription*> targetOf;
  for (const auto& name : properties) {
    const RelationshipDescription* rel = entity->relationshipNamed(name);
    if (rel && !rel->holdsForeignKey) return refuse("The link " + name + " is not stored with the entity.");
    if (!rel && !entity->attributeNamed(name)) return refuse("No stored property " + name + ".");
    // targetOf runs parallel to `properties`: the destination entity for a link, nullptr for an
    // attribute.
    targetOf.push_back(rel ? rel->destination : nullptr);
  }
  std::vector<int64_t> keys;
  for (const ObjectID& id : targets) {
    // An object of another table is never the link's target.
    if (!id.isNull() && id.entity()->tableIndex() == via->destination->tableIndex()) keys.push_back(id.key());
  }
  std::sort(keys.begin(), keys.end());
  // Keys are sorted and duplicates collapsed: for example, target keys 7, 3, 7 become 3, 7.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<int64_t> rowKeys;
  std::vector<Value> values;
  // On failure the store's error is passed on and `rows` is left as it was.
  if (!store_->readValuesLinkingTo(entity->tableIndex(), properties, via->name, keys, &rowKeys, &values, error)) {
    return false;
  }
  rows->ids.clear();
  rows->ids.reserve(rowKeys.size());
  for (int64_t key : rowKeys) rows->ids.emplace_back(entity, key);
  rows->width = properties.size();
  for (size_t i = 0; i < values.size(); ++i) {
    // The values run row by row, one column per property: with 3 properties, values[5] is row 1,
    // column 5 % 3 = 2.
    const EntityDescription* target = targetOf[i % targetOf.size()];
    // A link column holds the target's integer key, which becomes an ObjectID of the destination
    // entity. None stays None.
    if (target && !values[i].isNone()) values[i] = Value(ObjectID(target, *values[i].integer()));
  }
  rows->values = std::move(values);
  return true;
}

}  // namespace coredata
