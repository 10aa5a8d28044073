/*
 * Keeps the undo history as a tree of Items. stack_ holds closed outermost groups; open_ holds the
 * groups still being filled, innermost last. Closing a group moves it into its parent or onto
 * stack_. Undo takes the newest item from the innermost open group, or from stack_ when none is
 * open, and runs it recursively, newest action first.
 */
#include "platform/coredata/UndoManager.h"

namespace coredata {

void UndoManager::registerUndo(Action action) {
  if (!isRecording() || !action) return;
  // open_.back() exists here because isRecording() requires an open group.
  open_.back()->items.push_back(Item{std::move(action), nullptr});
}

void UndoManager::beginUndoGrouping() { open_.push_back(std::make_unique<Group>()); }

void UndoManager::endUndoGrouping() {
  if (open_.empty()) return;
  std::unique_ptr<Group> closed = std::move(open_.back());
  open_.pop_back();
  Item item{nullptr, std::move(closed)};
  if (open_.empty()) {
    stack_.push_back(std::move(item));
  } else {
    open_.back()->items.push_back(std::move(item));
  }
}

bool UndoManager::canUndo() const {
  return open_.empty() ? !stack_.empty() : !open_.back()->items.empty();
}

void UndoManager::run(Item& item) {
  if (item.action) {
    item.action();
    return;
  }
  auto& items = item.group->items;
  // Runs in reverse so that later actions are undone before earlier ones.
  for (auto it = items.rbegin(); it != items.rend(); ++it) run(*it);
}

void UndoManager::undoNestedGroup() {
  auto& items = open_.empty() ? stack_ : open_.back()->items;
  // undoing_ refuses an undo started from inside an action. It also makes isRecording() false, so
  // actions registered during the run are dropped.
  if (items.empty() || undoing_) return;
  // The item is removed before it runs, so its actions never see it in the history.
  Item item = std::move(items.back());
  items.pop_back();
  undoing_ = true;
  run(item);
  undoing_ = false;
}

size_t UndoManager::count(const std::vector<Item>& items) {
  size_t n = items.size();
  for (const Item& item : items) {
    // A stack holding one group with two actions counts 1 + 2 = 3.
    if (item.group) n += count(item.group->items);
  }
  return n;
}

size_t UndoManager::itemCount() const {
  size_t n = count(stack_);
  for (const auto& group : open_) n += count(group->items);
  return n;
}

void UndoManager::removeAllActions() {
  stack_.clear();
  open_.clear();
}

}  // namespace coredata
