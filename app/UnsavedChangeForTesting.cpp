/*
 * Renames one trip in the context without saving it, when a test's environment variable names that
 * trip.
 */
#include "app/UnsavedChangeForTesting.h"

#include <string>

#include "model/Trip.h"
#include "platform/foundation/FileManager.h"

namespace tallify {

void leaveUnsavedChangeIfTestAsks(coredata::ManagedObjectContext& context) {
  const char* name = foundation::FileManager::nonEmptyEnvironmentValue("TALLIFY_TEST_LEAVE_UNSAVED");
  if (!name) return;
  for (const auto& trip : context.fetch<Trip>(Trip::fetchRequest())) {
    // Only the first trip whose name matches exactly is renamed, because the loop returns right
    // after it.
    if (trip->name() != name) continue;
    trip->setName(std::string(name) + " (not saved)");
    return;
  }
}

}  // namespace tallify
