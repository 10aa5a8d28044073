/*
 * Lists the groups from groupsByName in section 0 and a single "no group" row in section 1,
 * ticking whichever row matches `group`. A tap stores the choice in `group`, reloads so the tick
 * moves, and passes the choice to the delegate if it is still alive; the delegate then closes the
 * picker. The bar button pushes the group list, which prepareForSegue hands the same context. Only
 * section 0 is backed by the fetched results controller, so the row count and cells check for
 * kNoneSection before touching it.
 */
#include "screens/trips/GroupSelectController.h"

#include "model/Group.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/GroupsByName.h"
#include "screens/trips/GroupManagementController.h"

namespace tallify {

void GroupSelectController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  setTitle(foundation::localizedString("MEMBERS_GROUP_SELECT_TITLE"));
  manageGroupsButton = std::make_shared<uikit::UIBarButtonItem>(
      foundation::localizedString("MEMBERS_MANAGE_GROUPS"), uikit::UIBarButtonItemStyle::Plain,
      uikit::weakAction(*this, &GroupSelectController::manageGroups));
  navigationItem()->setRightBarButtonItem(manageGroupsButton);
  // Without a context section 0 has no rows, but the "no group" row still shows.
  if (!managedObjectContext) return;
  setFetchedResultsController(groupsByName(managedObjectContext));
}

std::shared_ptr<Group> GroupSelectController::groupAt(size_t row) const {
  return groupAtRow(fetchedResultsController().get(), row);
}

size_t GroupSelectController::numberOfRowsInSection(uikit::UITableView& tableView, size_t section) {
  // Section 1 always has exactly one row, whatever the fetch holds.
  if (section == kNoneSection) return 1;
  const auto& sections = fetchedResultsController() ? fetchedResultsController()->sections() : std::nullopt;
  (void)tableView;
  // Section 0 reports the count of the first fetched section: 4 groups give 4 rows; no controller
  // or no sections give 0.
  return sections && !sections->empty() ? sections->front().numberOfObjects() : 0;
}

std::shared_ptr<uikit::UITableViewCell> GroupSelectController::cellForRowAtIndexPath(uikit::UITableView&,
                                                                                     const uikit::IndexPath& indexPath) {
  if (indexPath.section == kNoneSection) {
    auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, kNoneGroupCellIdentifier);
    cell->textLabel()->text = foundation::localizedString("MEMBERS_GROUP_NONE_TITLE");
    // The "no group" row is ticked only while no group is chosen.
    if (!group) cell->accessoryType = uikit::UITableViewCellAccessoryType::Checkmark;
    return cell;
  }
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, kGroupCellIdentifier);
  auto shown = groupAt(indexPath.row);
  if (!shown) return cell;
  cell->textLabel()->text = shown->name().value_or("");
  cell->detailTextLabel()->text =
      foundation::localizedCountString("MEMBERS_INFO_LABEL", static_cast<int64_t>(shown->members().size()));
  // The match is by identity: the ticked row holds the same object as `group`, not merely one with
  // the same name.
  if (group && shown.get() == group.get()) cell->accessoryType = uikit::UITableViewCellAccessoryType::Checkmark;
  return cell;
}

void GroupSelectController::manageGroups() { performSegue(kSegueManageGroups, std::any(shared_from_this())); }

void GroupSelectController::didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  // A tap on a group row past the end also yields nullptr, the same as picking none.
  group = indexPath.section == kNoneSection ? nullptr : groupAt(indexPath.row);
  // A full reload redraws both sections, so the old tick disappears and the new one shows.
  tableView.reloadData();
  // The delegate gets the raw pointer; the picker itself keeps the shared_ptr in `group`.
  if (auto d = delegate.lock()) d->didSelectGroup(*this, group.get());
}

void GroupSelectController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  if (segue.identifier() != kSegueManageGroups) return;
  // The destination is cast directly to the group list, with no navigation controller around it.
  auto list = std::dynamic_pointer_cast<GroupManagementController>(segue.destinationViewController());
  if (list && managedObjectContext) list->managedObjectContext = managedObjectContext;
}

}  // namespace tallify
