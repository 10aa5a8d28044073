#include "screens/trips/EditingSession.h"

#include "screens/trips/AppServices.h"

namespace tallify {

namespace {

// Without installed services there is no store to save into.
bool trySave(foundation::Error* error) {
  auto services = AppServices::shared();
  return !services || services->trySaveContext(error);
}

void endGroup(coredata::ManagedObjectContext& context) {
  context.processPendingChanges();
  if (const auto& undo = context.undoManager()) undo->endUndoGrouping();
}

}  // namespace

void openEditingSession(coredata::ManagedObjectContext* context) {
  if (!context) return;
  context->processPendingChanges();
  if (const auto& undo = context->undoManager()) undo->beginUndoGrouping();
}

bool saveEditingSession(coredata::ManagedObjectContext* context, foundation::Error* error) {
  if (!trySave(error)) return false;
  if (context) endGroup(*context);
  return true;
}

void cancelEditingSession(coredata::ManagedObjectContext* context) {
  if (!context) return;
  endGroup(*context);
  if (const auto& undo = context->undoManager()) undo->undoNestedGroup();
}

bool deleteInEditingSession(coredata::ManagedObjectContext* context, coredata::ManagedObject* object,
                            foundation::Error* error) {
  if (!context || !object) return true;
  openEditingSession(context);
  context->deleteObject(object);
  const bool saved = trySave(error);
  endGroup(*context);
  if (!saved) {
    if (const auto& undo = context->undoManager()) undo->undoNestedGroup();
    context->processPendingChanges();
    return false;
  }
  endGroup(*context);
  return true;
}

}  // namespace tallify
