/*
 * Lists every member from the view context through a fetched results controller, sorted and
 * sectioned by group name. Rows show the member's name and trip names; taps and the toolbar's add
 * button segue to MemberDetailsController. Swipe deletion checks isDeletionAllowed and then saves
 * directly. Both deletion and editing suspend automatic change tracking. Tracking resumes and the
 * list is refetched by hand after the save, or when the editor reports back through the delegate
 * methods.
 */
#include "screens/trips/CommonMembersViewController.h"

#include "model/Member.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/console/Console.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/DirectSave.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;

// --- Set-up --------------------------------------------------------------------------------------

void CommonMembersViewController::viewDidLoad() {
  // Without installed services there is no context and no results controller, so memberAt returns
  // null and rows stay blank.
  CoreDataTableViewController::viewDidLoad();
  if (auto services = AppServices::shared()) managedObjectContext = services->viewContext();
  if (managedObjectContext) {
    auto request = Member::fetchRequest();
    // The sort key and the "groupName" section key must group the same way for the sections to be
    // contiguous.
    request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("group.name")});
    setFetchedResultsController(coredata::FetchedResultsController::create(request, managedObjectContext, "groupName"));
  }
  // An empty footer view keeps the table from drawing separators below the last row.
  tableView()->setTableFooterView(uikit::make<uikit::UIView>());
  navigationItem()->setRightBarButtonItem(nullptr);
  navigationItem()->titleLabel()->text = localizedString("COMMON_MEMBERS_TITLE");
  addButton = std::make_shared<uikit::UIBarButtonItem>(
      uikit::UIBarButtonSystemItem::Add, uikit::weakAction(*this, &CommonMembersViewController::addMember));
  // The flexible space pushes the add button to the toolbar's right end.
  toolbarItems = {std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::FlexibleSpace), addButton};
}

// The add button lives in the toolbar, shown only while this list is in front.
void CommonMembersViewController::viewWillAppear(bool animated) {
  CoreDataTableViewController::viewWillAppear(animated);
  // The toolbar is shown without animation on entry and hidden again on exit, so screens pushed
  // from here do not inherit it.
  if (auto navigation = navigationController()) navigation->setToolbarHidden(false, false);
}

void CommonMembersViewController::viewWillDisappear(bool animated) {
  CoreDataTableViewController::viewWillDisappear(animated);
  if (auto navigation = navigationController()) navigation->setToolbarHidden(true, false);
}

// --- What it shows -------------------------------------------------------------------------------

std::shared_ptr<Member> CommonMembersViewController::memberAt(const uikit::IndexPath& indexPath) const {
  // Returns null when the results controller was never set up; the cast also gives null for any
  // non-Member object.
  if (!fetchedResultsController()) return nullptr;
  return std::dynamic_pointer_cast<Member>(
      fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row}));
}

foundation::NamedText CommonMembersViewController::tripNames(const Member& member) {
  std::vector<std::string> names;
  for (TripMember* tripMember : member.tripMembers()) {
    // Trip members without a trip are skipped; a trip without a name contributes "".
    if (Trip* trip = tripMember->trip()) names.push_back(trip->name().value_or(""));
  }
  return foundation::joinedNames(names, ", ");
}

std::shared_ptr<uikit::UITableViewCell> CommonMembersViewController::cellForRowAtIndexPath(
    uikit::UITableView&, const uikit::IndexPath& indexPath) {
  // A new cell is made for every row.
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, kCellIdentifier);
  if (auto member = memberAt(indexPath)) {
    cell->textLabel()->text = member->name().value_or("");
    cell->detailTextLabel()->setNamedText(tripNames(*member));
  }
  return cell;
}

std::shared_ptr<uikit::UIView> CommonMembersViewController::viewForFooterInSection(uikit::UITableView&, size_t) {
  // An empty view paired with the 0.01 footer height keeps the grouped table from adding footer
  // space.
  return uikit::make<uikit::UIView>();
}

// --- What the user does --------------------------------------------------------------------------

void CommonMembersViewController::refetchMembers() {
  foundation::Error error;
  // A failed fetch is only logged to standard error; the table still reloads with whatever the
  // controller holds.
  if (!performFetch(&error)) {
    console::writeLine(console::Channel::StandardError, "[CommonMembersViewController] " + error.description());
  }
  tableView()->reloadData();
}

void CommonMembersViewController::addMember() { performSegue(kSegueAddMember, std::any(shared_from_this())); }

void CommonMembersViewController::didSelectRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) {
  // The row is not passed along; prepareForSegue reads the table's selected row instead.
  performSegue(kSegueEditMember, std::any(shared_from_this()));
}

void CommonMembersViewController::commitEditingStyle(uikit::UITableView&, uikit::UITableViewCellEditingStyle editingStyle,
                                                     const uikit::IndexPath& indexPath) {
  if (editingStyle != uikit::UITableViewCellEditingStyle::Delete) return;
  auto member = memberAt(indexPath);
  // A member without a context, or no member at that row, is ignored.
  auto* context = member ? member->managedObjectContext() : nullptr;
  if (!context) return;
  if (!member->isDeletionAllowed()) {
    showMemberCannotBeDeletedAlert(*member);
    return;
  }
  // The name is read before the delete so the alert can still name the member.
  const std::string name = member->name().value_or("");
  // Tracking stays off during the change so the results controller does not edit rows mid-delete;
  // the refetch below redraws the table instead.
  suspendAutomaticTrackingOfChangesInManagedObjectContext_ = true;
  // A deletion the store refuses is taken back at once: the row stays, as stored.
  foundation::Error error;
  // Returns whether the store accepted the deletion; on failure `error` holds the store's reason.
  const bool deleted = makeDirectChange(*context, [&] { context->deleteObject(member.get()); }, &error);
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  refetchMembers();
  if (deleted) return;
  // An unnamed member gets a wording without a name placeholder.
  const auto notDeleted = name.empty() ? foundation::NamedText::words(localizedString("MEMBERS_NOT_DELETED_UNNAMED"))
                                       : foundation::localizedNamedTextWithFormat(
                                             "MEMBERS_NOT_DELETED", {foundation::NamedText::name(name)});
  UIHelper::showChangeNotMade(*this, notDeleted, error);
}

void CommonMembersViewController::showMemberCannotBeDeletedAlert(const Member& member) {
  UIHelper::showMembersCannotBeDeleted(*this, {member.name().value_or("")});
}

void CommonMembersViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  const bool editing = segue.identifier() == kSegueEditMember;
  if (!editing && segue.identifier() != kSegueAddMember) return;
  // Tracking is suspended before the destination checks, for both the add and the edit segue; the
  // editor's delegate calls resume it.
  suspendAutomaticTrackingOfChangesInManagedObjectContext_ = true;
  auto destination = segue.destinationViewController();
  // The editor is expected to be the first child of the destination, which is its navigation
  // container.
  if (!destination || destination->childViewControllers().empty()) return;
  auto editor = std::dynamic_pointer_cast<MemberDetailsController>(destination->childViewControllers().front());
  if (!editor) return;
  if (managedObjectContext) editor->managedObjectContext = managedObjectContext;
  editor->delegate = uikit::weakAs<MemberDetailsControllerDelegate>(this);
  if (editing) {
    auto selected = tableView()->indexPathForSelectedRow();
    // With no selected row the editor receives nullptr.
    editor->member = selected ? memberAt(*selected) : nullptr;
  }
}

// --- Results of the editor -----------------------------------------------------------------------

void CommonMembersViewController::memberDetailsControllerDidSave(MemberDetailsController&, Member*, bool) {
  // The editor has saved its change already: it tells only of a Done that was stored.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  // Refetches before dismissing so the list already shows the saved change when the editor closes.
  refetchMembers();
  dismissViewControllerAnimated(true);
}

void CommonMembersViewController::memberDetailsControllerDidFinish(MemberDetailsController&) {
  // Cancel takes the same path: resume tracking, refetch, close.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  refetchMembers();
  dismissViewControllerAnimated(true);
}

}  // namespace tallify
