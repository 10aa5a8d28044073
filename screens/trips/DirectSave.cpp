#include "screens/trips/DirectSave.h"

#include "platform/base/Error.h"
#include "screens/trips/EditingSession.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

bool makeDirectChange(coredata::ManagedObjectContext& context, const std::function<void()>& change,
                      foundation::Error* error) {
  if (isEditingSessionOpen(context)) {
    change();
    return true;
  }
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

bool saveDirectChange(coredata::ManagedObjectContext& context, uikit::UIViewController& presenter) {
  if (isEditingSessionOpen(context) || !context.needsSave()) return true;
  foundation::Error error;
  if (context.save(&error)) return true;
  UIHelper::showSaveFailure(presenter, error);
  return false;
}

}  // namespace tallify
