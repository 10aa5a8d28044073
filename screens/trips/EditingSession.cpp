#include "screens/trips/EditingSession.h"

#include "screens/trips/AppServices.h"

namespace tallify {

namespace {

std::optional<foundation::Error> trySave() {
  auto services = AppServices::shared();
  return services ? services->trySaveContext() : std::nullopt;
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

std::optional<foundation::Error> saveEditingSession(coredata::ManagedObjectContext* context) {
  if (auto failure = trySave()) return failure;
  if (context) endGroup(*context);
  return std::nullopt;
}

void cancelEditingSession(coredata::ManagedObjectContext* context) {
  if (!context) return;
  endGroup(*context);
  if (const auto& undo = context->undoManager()) undo->undoNestedGroup();
}

std::optional<foundation::Error> deleteInEditingSession(coredata::ManagedObjectContext* context,
                                                        coredata::ManagedObject* object) {
  if (!context || !object) return std::nullopt;
  openEditingSession(context);
  context->deleteObject(object);
  auto failure = trySave();
  endGroup(*context);
  if (failure) {
    if (const auto& undo = context->undoManager()) undo->undoNestedGroup();
    context->processPendingChanges();
    return failure;
  }
  endGroup(*context);
  return std::nullopt;
}

}  // namespace tallify
