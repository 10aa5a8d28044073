#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace coredata {

// Records undo actions in manual, nested groups (the platform's NSUndoManager with
// grouping by event switched off). A group opened with beginUndoGrouping() collects the
// actions registered until the matching endUndoGrouping(); a group opened inside another
// becomes one item of it when closed; a closed outermost group goes on the undo stack.
//
// undoNestedGroup() undoes the newest item of the innermost open group, or of the undo
// stack when no group is open: a closed group (all its actions, newest first, nested
// groups included) or a single action. An empty closed group is an item too, so "begin,
// nothing, end, undoNestedGroup" undoes nothing. A group left open for good is tolerated:
// later groups nest inside it and are undone as usual.
//
// Actions registered while undoing are dropped (there is no redo), as are actions
// registered while no group is open or while registration is disabled. Not thread-safe.
class UndoManager {
 public:
  using Action = std::function<void()>;

  UndoManager() = default;
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  void registerUndo(Action action);

  void beginUndoGrouping();
  // Closes the innermost open group; does nothing when none is open.
  void endUndoGrouping();
  // Number of open groups.
  int groupingLevel() const { return static_cast<int>(open_.size()); }

  void undoNestedGroup();
  // The same as undoNestedGroup().
  void undo() { undoNestedGroup(); }
  // Whether undoNestedGroup() has an item to undo.
  bool canUndo() const;
  bool isUndoing() const { return undoing_; }

  void disableUndoRegistration() { ++disabled_; }
  void enableUndoRegistration() { if (disabled_ > 0) --disabled_; }
  bool isUndoRegistrationEnabled() const { return disabled_ == 0; }
  // True when an action registered now would be kept.
  bool isRecording() const { return !undoing_ && disabled_ == 0 && !open_.empty(); }

  // Forgets every recorded action and closes every open group.
  void removeAllActions();

  // How many items are recorded: every action and every closed group, nested ones
  // included, on the undo stack and inside the open groups (an open group itself is not
  // an item yet). For watching how much the history holds.
  size_t itemCount() const;

 private:
  struct Group;
  struct Item {
    Action action;                 // a single action, or
    std::unique_ptr<Group> group;  // a closed group
  };
  struct Group {
    std::vector<Item> items;
  };

  static void run(Item& item);
  static size_t count(const std::vector<Item>& items);

  std::vector<Item> stack_;
  std::vector<std::unique_ptr<Group>> open_;
  bool undoing_ = false;
  int disabled_ = 0;
};

}  // namespace coredata
