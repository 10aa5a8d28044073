/*
 * Drives the trip members table. viewDidLoad builds the empty card, takes the shared view context
 * and creates a fetched results controller over this trip's TripMember objects, sectioned by group
 * name; the table data source methods read their rows from that controller. A swipe delete, the
 * member picker's result and the member editor's result change the trip in the context, and
 * refetchMembers then fetches again and reloads the table. Change tracking is switched off around
 * a swipe delete and switched back on at the end of each of these paths, so the rows are rebuilt
 * by refetching rather than from per-object change reports.
 */
#include "screens/trips/TripMembersViewController.h"

#include <algorithm>

#include "model/Factories.h"
#include "model/Member.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Layout.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/TripMemberCell.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using uikit::UITableViewCellSeparatorStyle;

// --- Set-up --------------------------------------------------------------------------------------

void TripMembersViewController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  tableView()->registerClass<TripMemberCell>(TripMemberCell::kReuseIdentifier);
  prepareEmptyCard();
  // managedObjectContext is replaced by the shared view context only when AppServices returns one;
  // otherwise the value set by the opener stays.
  if (auto services = AppServices::shared()) managedObjectContext = services->viewContext();
  // Does nothing without a trip or a context, so no fetched results controller is set;
  // numberOfSectionsInTableView then counts 0 sections and the empty card shows.
  makeTripMembersByGroupFetchedResultsController();
  tableView()->setTableFooterView(uikit::make<uikit::UIView>());
}

void TripMembersViewController::viewWillAppear(bool animated) {
  CoreDataTableViewController::viewWillAppear(animated);
  // The toolbar stays hidden only while this screen is on top; viewWillDisappear shows it again,
  // neither change animated.
  if (auto navigation = navigationController()) navigation->setToolbarHidden(true, false);
}

void TripMembersViewController::viewWillDisappear(bool animated) {
  CoreDataTableViewController::viewWillDisappear(animated);
  if (auto navigation = navigationController()) navigation->setToolbarHidden(false, false);
}

void TripMembersViewController::prepareEmptyCard() {
  service = std::make_shared<TripMembersEmptyCardService>();
  emptyCard = service->makeEmptyCard();
}

void TripMembersViewController::makeTripMembersByGroupFetchedResultsController() {
  if (!trip || !managedObjectContext) return;
  auto request = TripMember::fetchRequest();
  // The section key passed below is the same key path as this first sort key, so the rows of one
  // group stay together in one section.
  request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("group.name")});
  // Only the trip members of this trip are fetched.
  request.setPredicate(coredata::key("trip") == coredata::Value::object(trip.get()));
  setFetchedResultsController(coredata::FetchedResultsController::create(request, managedObjectContext, "group.name"));
}

// --- What it shows -------------------------------------------------------------------------------

size_t TripMembersViewController::numberOfSectionsInTableView(uikit::UITableView& tableView) {
  // Reset on every count, because canEditRowAtIndexPath returns !isEmpty and must see the current
  // state.
  isEmpty = false;
  const size_t sections = fetchedResultsController() && fetchedResultsController()->sections()
                              ? fetchedResultsController()->sections()->size()
                              : 0;
  // With rows, any empty card from an earlier count is removed and the separators come back.
  if (sections > 0) {
    tableView.setBackgroundView(nullptr);
    tableView.separatorStyle = UITableViewCellSeparatorStyle::SingleLine;
    return sections;
  }
  isEmpty = true;
  // The background takes the table's bounds; the card is pinned kEmptyCardSideMargin (20 points)
  // from each side and centred.
  auto background = uikit::make<uikit::UIView>(tableView.bounds());
  if (emptyCard) {
    material::layout(background, emptyCard).leftRight(kEmptyCardSideMargin, kEmptyCardSideMargin).center(0, 0);
  }
  tableView.setBackgroundView(background);
  tableView.separatorStyle = UITableViewCellSeparatorStyle::None;
  return 0;
}

// Returns nullptr without a controller or when the object at that path is not a TripMember; the
// uikit path is copied field by field into a coredata path.
std::shared_ptr<TripMember> TripMembersViewController::tripMemberAt(const uikit::IndexPath& indexPath) const {
  if (!fetchedResultsController()) return nullptr;
  return std::dynamic_pointer_cast<TripMember>(
      fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row}));
}

std::shared_ptr<uikit::UITableViewCell> TripMembersViewController::cellForRowAtIndexPath(
    uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<TripMemberCell>(
      tableView.dequeueReusableCellWithIdentifier(TripMemberCell::kReuseIdentifier));
  // A dequeued cell of another class is not used; a plain empty cell is returned instead.
  if (!cell) return uikit::make<uikit::UITableViewCell>();
  auto tripMember = tripMemberAt(indexPath);
  Member* member = tripMember ? tripMember->member() : nullptr;
  // A missing trip member, member or name leaves the label empty rather than failing.
  cell->memberNameLabel->text = member ? member->name().value_or("") : "";
  auto weight = tripMember ? tripMember->defaultWeight() : std::nullopt;
  // The weight is formatted with the current locale; without one the label is cleared, so a reused
  // cell never shows an old value.
  cell->weightLabel->text = weight ? foundation::descriptionWithLocale(*weight, foundation::Locale::current()) : "";
  return cell;
}

// An empty view goes with the 0.01-point footer height from heightForFooterInSection, so each
// section's footer stays blank.
std::shared_ptr<uikit::UIView> TripMembersViewController::viewForFooterInSection(uikit::UITableView&, size_t) {
  return uikit::make<uikit::UIView>();
}

std::vector<Member*> TripMembersViewController::tripMembers() const { return membersOfTrip(trip.get()); }

// --- What the user does --------------------------------------------------------------------------

void TripMembersViewController::refetchMembers() {
  foundation::Error error;
  // A failed fetch is only logged to standard error; the table is still reloaded with whatever the
  // controller holds.
  if (!performFetch(&error)) {
    console::writeLine(console::Channel::StandardError, "[TripMembersViewController] " + error.description());
  }
  tableView()->reloadData();
}

void TripMembersViewController::commitEditingStyle(uikit::UITableView&, uikit::UITableViewCellEditingStyle editingStyle,
                                                   const uikit::IndexPath& indexPath) {
  // Only deletes are handled; any other editing style leaves the context and the table as they
  // are.
  if (editingStyle != uikit::UITableViewCellEditingStyle::Delete) return;
  // Set straight on the field, before the context changes, so the removal and the delete do not
  // reach the table as row-level change reports.
  suspendAutomaticTrackingOfChangesInManagedObjectContext_ = true;
  if (auto tripMember = tripMemberAt(indexPath)) {
    if (tripMember->isDeletionAllowed()) {
      // The trip member leaves the trip's relationship first, then is deleted from its own
      // context, when it has one.
      if (trip) trip->removeTripMembersObject(tripMember.get());
      if (auto* context = tripMember->managedObjectContext()) context->deleteObject(tripMember.get());
    } else {
      // A single refused member, so the alert uses the one-name text.
      showMembersCannotBeDeletedAlert({tripMember.get()});
    }
  }
  // The rows follow the trip at once; the reports of this change are still ignored.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  // Runs whether the member was deleted, refused or not found, so the rows always match the trip
  // afterwards.
  refetchMembers();
}

void TripMembersViewController::showMembersCannotBeDeletedAlert(const std::vector<TripMember*>& tripMembers) {
  std::vector<std::string> names;
  for (TripMember* tripMember : tripMembers) {
    Member* member = tripMember->member();
    names.push_back(member ? member->name().value_or("") : "");
  }
  UIHelper::showMembersCannotBeDeleted(*this, names);
}

void TripMembersViewController::didSelectRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) {
  // The sender is the controller itself; prepareForSegue ignores it and reads the selected row
  // instead.
  performSegue(kSegueEditMember, std::any(shared_from_this()));
}

void TripMembersViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  // Segues other than "editMember" are left alone.
  if (segue.identifier() != kSegueEditMember) return;
  auto destination = segue.destinationViewController();
  // The editor is taken as the destination's first child view controller; a destination without
  // children is not prepared.
  if (!destination || destination->childViewControllers().empty()) return;
  // dynamic_cast gives null when that first child is not a MemberDetailsController, and
  // prepareMemberDetails then returns at once.
  prepareMemberDetails(dynamic_cast<MemberDetailsController*>(destination->childViewControllers().front().get()));
}

void TripMembersViewController::prepareMemberDetails(MemberDetailsController* editor) {
  if (!editor) return;
  editor->managedObjectContext = managedObjectContext;
  // The editor reports back through this controller as its delegate, held weakly.
  editor->delegate = uikit::weakAs<MemberDetailsControllerDelegate>(this);
  // With no selected row, both tripMember and member are set to null.
  auto selected = tableView()->indexPathForSelectedRow();
  auto tripMember = selected ? tripMemberAt(*selected) : nullptr;
  editor->tripMember = tripMember;
  // The member is handed over as a shared_ptr, recovered from the raw pointer through
  // shared_from_this.
  editor->member = tripMember && tripMember->member()
                       ? std::static_pointer_cast<Member>(tripMember->member()->shared_from_this())
                       : nullptr;
}

// --- Results of the screens it opened ------------------------------------------------------------

void TripMembersViewController::didSelectMembers(SelectMembersViewController&, const std::vector<Member*>& selectedMembers,
                                                 bool) {
  // Without a trip nothing changes, but the table is still refetched and tracking resumed below.
  if (trip) {
    std::vector<TripMember*> toDelete;
    std::vector<TripMember*> cannotDelete;
    // First pass: each trip member whose member is not among the selected ones (compared by
    // pointer) is sorted into removable or refused. Example: the trip holds A, B and C and the
    // picker returns A and C; B leaves if its deletion is allowed, otherwise it is named in the
    // alert.
    for (TripMember* tripMember : trip->tripMembers()) {
      if (std::find(selectedMembers.begin(), selectedMembers.end(), tripMember->member()) != selectedMembers.end())
        continue;
      (tripMember->isDeletionAllowed() ? toDelete : cannotDelete).push_back(tripMember);
    }
    // Every refused member is named in one alert, shown before the removable ones are deleted.
    if (!cannotDelete.empty()) showMembersCannotBeDeletedAlert(cannotDelete);
    for (TripMember* tripMember : toDelete) {
      trip->removeTripMembersObject(tripMember);
      if (auto* context = tripMember->managedObjectContext()) context->deleteObject(tripMember);
    }
    // Second pass: the trip's members are read again for every selected member and compared by
    // objectID, so a member listed twice in the selection joins the trip only once.
    for (Member* member : selectedMembers) {
      const auto current = trip->tripMembers();
      bool inTrip = std::any_of(current.begin(), current.end(), [member](TripMember* tm) {
        return tm->member() && tm->member()->objectID() == member->objectID();
      });
      if (inTrip) continue;
      // The new trip member is made in this screen's context; if none is made, the member is
      // skipped.
      if (auto made = TripMember::initWithMember(member, trip.get(), managedObjectContext.get()))
        trip->addTripMembersObject(made.get());
    }
  }
  // Fetched again before tracking resumes, so the table reflects every change made above at once.
  refetchMembers();
  // The menu suspended tracking before it opened the picker; without resuming it, later
  // changes (a contact import, a swipe delete) would never reach the table.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
}

void TripMembersViewController::memberDetailsControllerDidSave(MemberDetailsController&, Member* member, bool isNew) {
  // Tracking resumes first, then the new trip member is added and the table fetched again.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  // Only a newly created member joins the trip; an edited existing member just needs the refetch.
  if (isNew && trip && member) {
    if (auto made = TripMember::initWithNewMember(member, trip.get(), managedObjectContext.get()))
      trip->addTripMembersObject(made.get());
  }
  refetchMembers();
  // The editor is dismissed without animation once the table shows the saved state.
  dismissViewControllerAnimated(false);
}

void TripMembersViewController::memberDetailsControllerDidFinish(MemberDetailsController&) {
  // Nothing changed, but tracking still has to resume and the table is refetched before the editor
  // goes.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  refetchMembers();
  dismissViewControllerAnimated(false);
}

}  // namespace tallify
