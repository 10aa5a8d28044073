#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/DoneViewControllerDelegate.h"

namespace tallify {

class Group;

// The list of every group, sorted by name (case ignored), each with its member count. The
// add button ("addGroup") and a tap on a row ("editGroup") open the group editor in its
// own navigation controller; the edit button and a swipe delete a group at once, unasked,
// whatever its member count (its members and trip members stay, without a group). The
// scene "GroupManagement" of "TripMembers", pushed by the group picker.
//
// The opener sets `managedObjectContext` before the view loads. A deletion is saved at
// once unless an editing session is open, which then keeps it (see makeDirectChange); one
// whose save fails is taken back at once, the row stays, and the alert says the group was
// not deleted and why.
class GroupManagementController : public CoreDataTableViewController, public DoneViewControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(GroupManagementController, CoreDataTableViewController)

 public:
  static constexpr const char* kGroupCellIdentifier = "GroupCell";
  static constexpr const char* kSegueEditGroup = "editGroup";
  static constexpr const char* kSegueAddGroup = "addGroup";

  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::shared_ptr<uikit::UIBarButtonItem> addButton;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;

  // --- What it shows -----------------------------------------------------------------------
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView&, size_t) override { return std::nullopt; }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  // The group at `row`, or nullptr.
  std::shared_ptr<Group> groupAt(size_t row) const;

  // --- What the user does ------------------------------------------------------------------
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return true; }
  void commitEditingStyle(uikit::UITableView& tableView, uikit::UITableViewCellEditingStyle editingStyle,
                          const uikit::IndexPath& indexPath) override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  // The group editor is done: it is dismissed.
  void doneViewControllerDidClose(uikit::UIViewController& controller) override;

 private:
  // The add button: the editor for a new group.
  void addGroup();
};

}  // namespace tallify
