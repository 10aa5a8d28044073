#include "app/UndoEventScope.h"

namespace tallify {

void UndoEventScope::beginEvent() {
  event_ = Event{};
  auto manager = source_ ? source_() : nullptr;
  if (!manager) return;
  event_.manager = manager;
  if (manager->groupingLevel() == 0) {
    manager->beginUndoGrouping();
    event_.openedOuter = true;
  }
  event_.level = manager->groupingLevel();
  event_.recorded = manager->isRecording();
  if (event_.recorded && !event_.openedOuter) {
    event_.marker = std::make_shared<bool>(false);
    manager->registerUndo([marker = event_.marker] { *marker = true; });
  }
  if (saves_) event_.saves = saves_();
  if (screens_) event_.closeScreens = screens_();
}

void UndoEventScope::endEvent() {
  if (auto manager = std::move(event_.manager)) leave(manager);
}

void UndoEventScope::leave(const std::shared_ptr<coredata::UndoManager>& manager) {
  if (event_.openedOuter) outerOpenIn_ = manager;
  settleOuterGroup(*manager);
}

bool UndoEventScope::cancelEvent() {
  auto manager = std::move(event_.manager);
  if (!manager) return false;
  if (saves_ && saves_() != event_.saves) {
    // Saved on the way: what the person saved stays, and the screens with it.
    leave(manager);
    return false;
  }
  const bool takenBack = takeBack(*manager);
  if (takenBack && event_.closeScreens) event_.closeScreens();
  return takenBack;
}

bool UndoEventScope::takeBack(coredata::UndoManager& manager) {
  bool takenBack = false;
  if (event_.openedOuter) {
    // The event's own group is the outermost: close it with everything opened inside it
    // and undo it whole. (At level 0 something closed it already: it is not ours to undo.)
    if (manager.groupingLevel() > 0) {
      while (manager.groupingLevel() > 0) manager.endUndoGrouping();
      manager.undoNestedGroup();
      takenBack = event_.recorded;
    }
    outerOpenIn_.reset();
    return takenBack;
  }
  if (event_.recorded && manager.groupingLevel() >= event_.level) {
    while (manager.groupingLevel() > event_.level) manager.endUndoGrouping();
    while (!*event_.marker && manager.canUndo()) manager.undoNestedGroup();
    takenBack = *event_.marker;
  }
  settleOuterGroup(manager);
  return takenBack;
}

void UndoEventScope::settleOuterGroup(coredata::UndoManager& manager) {
  if (outerOpenIn_.lock().get() != &manager) return;
  if (manager.groupingLevel() == 1) manager.endUndoGrouping();
  if (manager.groupingLevel() <= 1) outerOpenIn_.reset();
}

}  // namespace tallify
