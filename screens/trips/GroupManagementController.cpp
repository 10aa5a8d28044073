/*
 * Shows every group of the context in one section, sorted by name through groupsByName, each row
 * with its member count, and lets the user add, edit or delete groups. viewDidLoad installs the
 * bar buttons and, only when managedObjectContext was set beforehand, the fetched results
 * controller that feeds groupAt and the cells. The add button and a row tap both go through
 * performSegue, and prepareForSegue then hands the editor the context, this controller as delegate
 * and, when editing, the selected row's group. A swipe delete goes straight to makeDirectChange,
 * and doneViewControllerDidClose dismisses what the segue presented.
 */
#include "screens/trips/GroupManagementController.h"

#include "model/Group.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/GroupsByName.h"
#include "screens/trips/DirectSave.h"
#include "screens/trips/GroupDetailsController.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

// --- Set-up --------------------------------------------------------------------------------------

void GroupManagementController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  setTitle(foundation::localizedString("MEMBERS_GROUP_MANAGEMENT_TITLE"));
  addButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Add,
                                                       uikit::weakAction(*this, &GroupManagementController::addGroup));
  navigationItem()->rightBarButtonItems = {editButtonItem(), addButton};
  // An empty footer view keeps the table from drawing separator lines below the last group.
  tableView()->setTableFooterView(uikit::make<uikit::UIView>());
  // Without a context no fetched results controller is installed, so the table stays empty and
  // groupAt gives nullptr for every row.
  if (!managedObjectContext) return;
  setFetchedResultsController(groupsByName(managedObjectContext));
}

// --- What it shows -------------------------------------------------------------------------------

std::shared_ptr<Group> GroupManagementController::groupAt(size_t row) const {
  // Always reads section 0, the only section groupsByName produces.
  return groupAtRow(fetchedResultsController().get(), row);
}

std::shared_ptr<uikit::UITableViewCell> GroupManagementController::cellForRowAtIndexPath(
    uikit::UITableView&, const uikit::IndexPath& indexPath) {
  // A new cell is built for each row rather than dequeued.
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, kGroupCellIdentifier);
  auto shown = groupAt(indexPath.row);
  // A row with no group behind it (no controller yet, or past the end) stays a blank cell rather
  // than failing.
  if (!shown) return cell;
  cell->textLabel()->text = shown->name().value_or("");
  cell->detailTextLabel()->text =
      foundation::localizedCountString("MEMBERS_INFO_LABEL", static_cast<int64_t>(shown->members().size()));
  cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  return cell;
}

// --- What the user does --------------------------------------------------------------------------

void GroupManagementController::addGroup() { performSegue(kSegueAddGroup, std::any(shared_from_this())); }

void GroupManagementController::didSelectRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) {
  // The sender is this controller, not the row: prepareForSegue reads the row back from the
  // table's selection.
  performSegue(kSegueEditGroup, std::any(shared_from_this()));
}

void GroupManagementController::commitEditingStyle(uikit::UITableView&, uikit::UITableViewCellEditingStyle editingStyle,
                                                   const uikit::IndexPath& indexPath) {
  // Only Delete is acted on; any other editing style is ignored.
  if (editingStyle != uikit::UITableViewCellEditingStyle::Delete) return;
  auto group = groupAt(indexPath.row);
  // A missing group, or one no longer in any context, cannot be deleted, so nothing happens.
  auto* context = group ? group->managedObjectContext() : nullptr;
  if (!context) return;
  // The name is copied before the deletion so the failure alert can still name the group.
  const std::string name = group->name().value_or("");
  // A deletion the store refuses is taken back at once: the row stays, as stored.
  foundation::Error error;
  // makeDirectChange returns true when the change went through, and then nothing more is needed
  // here.
  if (makeDirectChange(*context, [&] { context->deleteObject(group.get()); }, &error)) return;
  UIHelper::showChangeNotMade(
      *this, foundation::localizedNamedTextWithFormat("MEMBERS_GROUP_NOT_DELETED", {foundation::NamedText::name(name)}),
      error);
}

void GroupManagementController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  // Both segues open the same editor; only editGroup sets its group, so for addGroup the editor
  // keeps the group it starts with.
  const bool editing = segue.identifier() == kSegueEditGroup;
  if (!editing && segue.identifier() != kSegueAddGroup) return;
  auto destination = segue.destinationViewController();
  // The editor is expected as the first child of the destination navigation controller; any other
  // shape is left alone.
  if (!destination || destination->childViewControllers().empty()) return;
  auto editor = std::dynamic_pointer_cast<GroupDetailsController>(destination->childViewControllers().front());
  if (!editor) return;
  // The context is passed only when this list has one; otherwise the editor keeps its own.
  if (managedObjectContext) editor->managedObjectContext = managedObjectContext;
  editor->delegate = uikit::weakAs<DoneViewControllerDelegate>(this);
  if (editing) {
    auto selected = tableView()->indexPathForSelectedRow();
    // No selected row, or a row past the end, hands the editor nullptr.
    editor->group = selected ? groupAt(selected->row) : nullptr;
  }
}

void GroupManagementController::doneViewControllerDidClose(uikit::UIViewController&) {
  // Called on this list, the dismissal removes the editor it presented.
  dismissViewControllerAnimated(true);
}

}  // namespace tallify
