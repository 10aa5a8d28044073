#pragma once

#include "platform/coredata/ManagedObjectContext.h"

namespace tallify {

// TALLIFY_TEST_LEAVE_UNSAVED (tests only) names a trip of the store: the launch renames that
// trip in `context` to its name followed by " (not saved)" and saves nothing of it, as a
// screen that left its change for a later save would. The next save of anything stores it;
// with no page event before the stop (each is followed by a save), only the way out's last
// save can, so that the tests of that save have something for it to write. Nothing happens
// when the variable is unset, empty, or names no trip.
void leaveUnsavedChangeIfTestAsks(coredata::ManagedObjectContext& context);

}  // namespace tallify
