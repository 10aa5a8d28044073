#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/Predicate.h"
#include "platform/coredata/SortDescriptor.h"

namespace coredata {

class EntityDescription;

// What to fetch (the platform's NSFetchRequest): an entity, an optional predicate, sort
// descriptors, and optionally an offset and a limit. A value type.
//
// The entity is named, or set as a description (which also sets the name); a request
// whose entity is neither set nor named fails to execute.
class FetchRequest {
 public:
  FetchRequest() = default;
  explicit FetchRequest(std::string entityName) : entityName_(std::move(entityName)) {}

  const std::string& entityName() const { return entityName_; }
  // The description set with setEntity, or nullptr (then the name is looked up in the
  // context's model).
  const EntityDescription* entity() const { return entity_; }
  // Sets the entity and its name; nullptr clears both.
  void setEntity(const EntityDescription* entity);

  const std::optional<Predicate>& predicate() const { return predicate_; }
  void setPredicate(std::optional<Predicate> predicate) { predicate_ = std::move(predicate); }

  const std::vector<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
  void setSortDescriptors(std::vector<SortDescriptor> descriptors) { sortDescriptors_ = std::move(descriptors); }

  // 0 means no limit.
  size_t fetchLimit() const { return fetchLimit_; }
  void setFetchLimit(size_t limit) { fetchLimit_ = limit; }
  size_t fetchOffset() const { return fetchOffset_; }
  void setFetchOffset(size_t offset) { fetchOffset_ = offset; }
  // Whether objects of sub-entities are included (the default).
  bool includesSubentities() const { return includesSubentities_; }
  void setIncludesSubentities(bool include) { includesSubentities_ = include; }

 private:
  std::string entityName_;
  const EntityDescription* entity_ = nullptr;
  std::optional<Predicate> predicate_;
  std::vector<SortDescriptor> sortDescriptors_;
  size_t fetchLimit_ = 0;
  size_t fetchOffset_ = 0;
  bool includesSubentities_ = true;
};

}  // namespace coredata
