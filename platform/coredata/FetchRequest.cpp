/*
 * Sets a request's entity description and its name together, so the two never disagree.
 */
#include "platform/coredata/FetchRequest.h"

#include "platform/coredata/EntityDescription.h"

namespace coredata {

void FetchRequest::setEntity(const EntityDescription* entity) {
  entity_ = entity;
  entityName_ = entity ? entity->name() : std::string();
}

}  // namespace coredata
