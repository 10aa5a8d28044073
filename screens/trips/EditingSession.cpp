#include "screens/trips/EditingSession.h"

#include "platform/foundation/StringTable.h"
#include "screens/trips/AppServices.h"

namespace tallify {

namespace {

// What the user is told of an editor that names no sentence of its own.
constexpr const char* kLostEditingWorkKey = "PAGE_RESTARTED_WORK_NOT_SAVED";

// Without installed services there is no store to save into.
bool trySave(foundation::Error* error) {
  auto services = AppServices::shared();
  return !services || services->trySaveContext(error);
}

void endGroup(coredata::ManagedObjectContext& context) {
  context.processPendingChanges();
  if (const auto& undo = context.undoManager()) undo->endUndoGrouping();
}

// Forgets the innermost session noted on `context`: the level its group had, nothing when
// none was noted.
std::optional<int> forgetSession(const coredata::ManagedObjectContext& context) {
  auto services = AppServices::shared();
  return services ? services->editingSessions().closed(context) : std::nullopt;
}

}  // namespace

void openEditingSession(coredata::ManagedObjectContext* context, std::string lostNoticeKey) {
  if (!context) return;
  context->processPendingChanges();
  const auto& undo = context->undoManager();
  if (undo) undo->beginUndoGrouping();
  if (auto services = AppServices::shared()) {
    services->editingSessions().opened(*context, undo ? undo->groupingLevel() : 0, std::move(lostNoticeKey));
  }
}

bool saveEditingSession(coredata::ManagedObjectContext* context, foundation::Error* error) {
  if (!trySave(error)) return false;
  if (context) {
    endGroup(*context);
    (void)forgetSession(*context);
  }
  return true;
}

void cancelEditingSession(coredata::ManagedObjectContext* context) {
  if (!context) return;
  const auto level = forgetSession(*context);
  if (auto services = AppServices::shared(); services && level) services->editingSessions().noteTakenBack();
  context->processPendingChanges();
  const auto& undo = context->undoManager();
  if (!undo) return;
  if (level && undo->groupingLevel() < *level) return;
  // Groups opened inside the session and left open close with it.
  while (level && undo->groupingLevel() > *level) undo->endUndoGrouping();
  undo->endUndoGrouping();
  undo->undoNestedGroup();
  // Reported now, before the editor's opener hears of the Cancel and shows its list again:
  // a list that reloads as it comes back would otherwise still count an object taken back.
  context->processPendingChanges();
}

bool deleteInEditingSession(coredata::ManagedObjectContext* context, coredata::ManagedObject* object,
                            foundation::Error* error) {
  if (!context || !object) return true;
  context->processPendingChanges();
  if (const auto& undo = context->undoManager()) undo->beginUndoGrouping();
  context->deleteObject(object);
  const bool saved = trySave(error);
  endGroup(*context);
  if (!saved) {
    if (const auto& undo = context->undoManager()) undo->undoNestedGroup();
    context->processPendingChanges();
    return false;
  }
  endGroup(*context);
  (void)forgetSession(*context);
  return true;
}

bool isEditingSessionOpen(const coredata::ManagedObjectContext& context) {
  auto services = AppServices::shared();
  return services && services->editingSessions().isOpen(context);
}

void forgetUnreachableUndoHistory(coredata::ManagedObjectContext& context) {
  const auto& undo = context.undoManager();
  if (!undo || undo->groupingLevel() > 0 || isEditingSessionOpen(context) || context.needsSave()) return;
  undo->removeAllActions();
}

std::string lostEditingWorkNotice() {
  auto services = AppServices::shared();
  const auto key = services ? services->editingSessions().innermostLostNotice() : std::nullopt;
  if (!key) return {};
  return foundation::localizedString(key->empty() ? kLostEditingWorkKey : key->c_str());
}

uint64_t editingWorkTakenBack() {
  auto services = AppServices::shared();
  return services ? services->editingSessions().takenBack() : 0;
}

void forgetEditingSessionsTakenBack(const coredata::ManagedObjectContext& context) {
  auto services = AppServices::shared();
  if (!services) return;
  const auto& undo = context.undoManager();
  services->editingSessions().forgetAbove(context, undo ? undo->groupingLevel() : 0);
}

int cancelOpenEditingSessions(coredata::ManagedObjectContext& context) {
  int cancelled = 0;
  for (; isEditingSessionOpen(context); ++cancelled) cancelEditingSession(&context);
  return cancelled;
}

}  // namespace tallify
