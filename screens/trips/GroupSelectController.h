#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/GroupSelectControllerDelegate.h"

namespace tallify {

class Group;

// The group picker: every group by name (case ignored) with its member count, then one
// row for no group; the current choice is ticked. A tap moves the tick and tells the
// delegate, which pops the picker. The scene "GroupSelect" of "TripMembers".
//
// The opener sets `managedObjectContext`, `group` and `delegate`. The bar button
// "manageGroups" pushes the group list over the same context.
class GroupSelectController : public CoreDataTableViewController {
  TALLIFY_CONTROLLER_CLASS(GroupSelectController, CoreDataTableViewController)

 public:
  static constexpr const char* kGroupCellIdentifier = "GroupCell";
  static constexpr const char* kNoneGroupCellIdentifier = "NoneGroupCell";
  static constexpr const char* kSegueManageGroups = "manageGroups";
  static constexpr size_t kGroupsSection = 0;
  static constexpr size_t kNoneSection = 1;

  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::shared_ptr<Group> group;
  std::weak_ptr<GroupSelectControllerDelegate> delegate;
  std::shared_ptr<uikit::UIBarButtonItem> manageGroupsButton;

  void viewDidLoad() override;
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override { (void)tableView; return 2; }
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView&, size_t) override { return std::nullopt; }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  // "manageGroups": the group list gets the context.
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  // Section changes of the controller belong to section 0 only.
  void didChangeSection(coredata::FetchedResultsController&, const coredata::FetchedResultsSectionInfo&, size_t,
                        coredata::FetchedResultsChangeType) override {}

  // The group at `row` of section 0, or nullptr.
  std::shared_ptr<Group> groupAt(size_t row) const;

 private:
  // The bar button: the group list.
  void manageGroups();
};

}  // namespace tallify
