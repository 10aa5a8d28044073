/*
 * Makes a change in one of two ways: unsaved inside an open editing session, or in an undo group
 * of its own that is saved and undone if that save fails.
 */
#include "screens/trips/DirectSave.h"

#include "screens/trips/EditingSession.h"

namespace tallify {

bool makeDirectChange(coredata::ManagedObjectContext& context, const std::function<void()>& change,
                      foundation::Error* error) {
  if (isEditingSessionOpen(context)) {
    change();
    return true;
  }
  // Earlier pending changes are recorded now, outside the new group, so undoing a failed save
  // leaves them alone.
  context.processPendingChanges();
  const auto undo = context.undoManager();
  if (undo) undo->beginUndoGrouping();
  change();
  const bool saved = !context.needsSave() || context.save(error);
  context.processPendingChanges();
  if (!undo) return saved;
  undo->endUndoGrouping();
  if (!saved) {
    undo->undoNestedGroup();
    context.processPendingChanges();
  }
  return saved;
}

}  // namespace tallify
