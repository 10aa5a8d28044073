/*
 * Fetches one trip's members through a fetched-results controller that viewDidLoad builds from
 * fetchPredicate, and draws each row by looking its index path up in that controller. The choice
 * lives in selectedObjects, which cell drawing reads and taps change. The delegate hears of the
 * choice at once on a single-selection tap, or in viewWillDisappear under multiple selection.
 * Members arriving from the other-trips picker or the member editor are inserted into the context
 * as trip members (and participants), followed by refetch. Nothing here saves the context.
 */
#include "screens/expenses/SelectTripMembersViewController.h"

#include <algorithm>

#include "model/Expense.h"
#include "model/Factories.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/console/Console.h"
#include "screens/trips/AppServices.h"

namespace tallify {

// --- Set-up --------------------------------------------------------------------------------------

void SelectTripMembersViewController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  // Without shared services there is no context and no fetch controller, so the table stays empty.
  if (auto services = AppServices::shared()) managedObjectContext = services->viewContext();
  // Subtitle-style cells, so detailTextLabel exists for the e-mail.
  tableView()->registerCellFactory(kCellIdentifier, [](const std::string& identifier) {
    return uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, identifier);
  });
  if (managedObjectContext) {
    auto request = TripMember::fetchRequest();
    // Sections come from the "groupName" key path; sorting on "group.name" keeps each group's rows
    // together so those sections form.
    request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("group.name")});
    // fetchPredicate is virtual, so a subclass's narrower filter applies here. It runs only once,
    // at load time.
    if (auto predicate = fetchPredicate()) request.setPredicate(*predicate);
    setFetchedResultsController(coredata::FetchedResultsController::create(request, managedObjectContext, "groupName"));
  }
  tableView()->setTableFooterView(uikit::make<uikit::UIView>());
}

void SelectTripMembersViewController::viewWillDisappear(bool animated) {
  if (isAllowMultipleSelection) {
    // Reports on every disappearance, so the delegate may hear the same choice more than once.
    if (auto d = delegate.lock()) d->didSelectTripMembers(coredata::pointersOf(selectedObjects));
  }
  CoreDataTableViewController::viewWillDisappear(animated);
}

std::optional<coredata::Predicate> SelectTripMembersViewController::fetchPredicate() const {
  return coredata::key("trip") == coredata::Value::object(trip.get());
}

// --- What it shows -------------------------------------------------------------------------------

std::shared_ptr<TripMember> SelectTripMembersViewController::tripMemberAt(const uikit::IndexPath& indexPath) const {
  // Without a fetch controller every lookup is null and the row stays blank.
  if (!fetchedResultsController()) return nullptr;
  return std::dynamic_pointer_cast<TripMember>(
      fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row}));
}

std::shared_ptr<uikit::UITableViewCell> SelectTripMembersViewController::cellForRowAtIndexPath(
    uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, kCellIdentifier);
  configureCell(*cell, indexPath);
  return cell;
}

void SelectTripMembersViewController::configureCell(uikit::UITableViewCell& cell, const uikit::IndexPath& indexPath) {
  auto tripMember = tripMemberAt(indexPath);
  if (!tripMember) return;
  Member* member = tripMember->member();
  // A missing member, name or e-mail shows empty text.
  cell.textLabel()->text = member ? member->name().value_or("") : "";
  if (cell.detailTextLabel()) cell.detailTextLabel()->text = member ? member->email().value_or("") : "";
  const bool checked =
      std::find(selectedObjects.begin(), selectedObjects.end(), tripMember) != selectedObjects.end();
  cell.accessoryType = checked ? uikit::UITableViewCellAccessoryType::Checkmark : uikit::UITableViewCellAccessoryType::None;
  // Under single selection, drawing the checked row records its index path so a later tap
  // elsewhere can uncheck it.
  if (checked && !isAllowMultipleSelection) selectedIndexPath = indexPath;
}

std::shared_ptr<uikit::UIView> SelectTripMembersViewController::viewForFooterInSection(uikit::UITableView&, size_t) {
  return uikit::make<uikit::UIView>();
}

void SelectTripMembersViewController::viewWillTransitionToSize(uikit::Size size,
                                                               uikit::UIViewControllerTransitionCoordinator& coordinator) {
  CoreDataTableViewController::viewWillTransitionToSize(size, coordinator);
  tableView()->reloadData();
}

// --- What the user does --------------------------------------------------------------------------

void SelectTripMembersViewController::didSelectRowAtIndexPath(uikit::UITableView& tableView,
                                                              const uikit::IndexPath& indexPath) {
  auto tripMember = tripMemberAt(indexPath);
  if (!tripMember) return;
  auto cell = tableView.cellForRowAtIndexPath(indexPath);
  if (isAllowMultipleSelection) {
    // Toggles the row: a found entry is erased, otherwise the member is appended. checked holds
    // the state from before the tap.
    auto found = std::find(selectedObjects.begin(), selectedObjects.end(), tripMember);
    const bool checked = found != selectedObjects.end();
    if (checked) {
      selectedObjects.erase(found);
    } else {
      selectedObjects.push_back(tripMember);
    }
    // An off-screen cell is null; configureCell redraws it from selectedObjects when it scrolls
    // back in.
    if (cell) {
      cell->accessoryType =
          checked ? uikit::UITableViewCellAccessoryType::None : uikit::UITableViewCellAccessoryType::Checkmark;
    }
    return;
  }
  // The previous row is unchecked only when a different row is tapped. Tapping the same row again
  // just reports it again.
  if (selectedIndexPath && *selectedIndexPath != indexPath) {
    tableView.deselectRowAtIndexPath(*selectedIndexPath, true);
    if (auto previous = tableView.cellForRowAtIndexPath(*selectedIndexPath))
      previous->accessoryType = uikit::UITableViewCellAccessoryType::None;
  }
  selectedObjects = {tripMember};
  if (cell) cell->accessoryType = uikit::UITableViewCellAccessoryType::Checkmark;
  selectedIndexPath = indexPath;
  // Keeps this controller alive if the delegate releases it during the call.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->didSelectTripMembers(coredata::pointersOf(selectedObjects));
}

// --- Members from other trips and the member editor ---------------------------------------------

std::vector<Member*> SelectTripMembersViewController::tripMembers() const { return membersOfTrip(trip.get()); }

void SelectTripMembersViewController::didSelectMembers(SelectMembersViewController&,
                                                       const std::vector<Member*>& selectedMembers, bool) {
  addChosenMembers(selectedMembers);
  // Refetches so that the new trip members appear in the list.
  refetch();
  // The menu suspended tracking before it opened the picker; a later contact import must
  // still reach the table.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
}

void SelectTripMembersViewController::addChosenMembers(const std::vector<Member*>& members) {
  if (!trip || !managedObjectContext) return;
  for (Member* member : members) {
    if (!member) continue;
    // Re-read on each pass, so a member listed twice in `members` becomes a trip member only once.
    const auto current = trip->tripMembers();
    const bool inTrip = std::any_of(current.begin(), current.end(), [member](TripMember* tm) { return tm->member() == member; });
    if (inTrip) continue;
    auto made = TripMember::initWithMember(member, trip.get(), managedObjectContext.get());
    if (!made) continue;
    trip->addTripMembersObject(made.get());
    // Without an expense the trip member is still created, but `continue` skips checking it.
    if (!expense) continue;
    if (auto participant = makeParticipant(made.get(), expense.get(), managedObjectContext.get())) {
      expense->addParticipantsObject(participant.get());
    }
    selectedObjects.push_back(made);
  }
}

void SelectTripMembersViewController::reloadData(const std::any&) { refetch(); }

void SelectTripMembersViewController::refetch() {
  foundation::Error error;
  // A failed fetch is only logged; the table reloads either way.
  if (!performFetch(&error)) {
    console::writeLine(console::Channel::StandardError, "[SelectTripMembersViewController] " + error.description());
  }
  tableView()->reloadData();
}

void SelectTripMembersViewController::memberEditorClosed() {
  // Lifts any suspension of change tracking before the refetch, so later context changes reach the
  // table again.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  refetch();
  dismissViewControllerAnimated(true);
}

}  // namespace tallify
