/*
 * Builds the fetched results controller both group screens use and reads a group back from it by
 * row. The request gives only a sort order and no section key, so all groups land in one section,
 * which is why groupAtRow always reads section 0.
 */
#include "screens/trips/GroupsByName.h"

namespace tallify {

std::shared_ptr<coredata::FetchedResultsController> groupsByName(
    const std::shared_ptr<coredata::ManagedObjectContext>& context) {
  auto request = Group::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("name")});
  return coredata::FetchedResultsController::create(request, context);
}

std::shared_ptr<Group> groupAtRow(const coredata::FetchedResultsController* groups, size_t row) {
  if (!groups) return nullptr;
  // An object that is not a Group comes back from the cast as nullptr.
  return std::dynamic_pointer_cast<Group>(groups->objectAtIndexPath(coredata::IndexPath{0, row}));
}

}  // namespace tallify
