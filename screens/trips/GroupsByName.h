#pragma once

#include <cstddef>
#include <memory>

#include "model/Group.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace tallify {

// Every group of `context` in one section, sorted by name (localized, case-insensitive):
// what the group picker and the group list show.
std::shared_ptr<coredata::FetchedResultsController> groupsByName(
    const std::shared_ptr<coredata::ManagedObjectContext>& context);

// The group at `row` of such a controller; nullptr without one or past the end.
std::shared_ptr<Group> groupAtRow(const coredata::FetchedResultsController* groups, size_t row);

}  // namespace tallify
