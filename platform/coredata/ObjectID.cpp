/*
 * Builds an ObjectID whose table field is the entity's table index plus one, keeping 0 for the
 * null ID, and formats its description.
 */
#include "platform/coredata/ObjectID.h"

#include "platform/coredata/EntityDescription.h"

namespace coredata {

ObjectID::ObjectID(const EntityDescription* entity, int64_t key)
    : entity_(entity), table_(entity ? static_cast<uint32_t>(entity->tableIndex() + 1) : 0), key_(key) {}

std::string ObjectID::description() const {
  if (!entity_) return "null";
  return entity_->name() + "/p" + std::to_string(key_);
}

}  // namespace coredata
