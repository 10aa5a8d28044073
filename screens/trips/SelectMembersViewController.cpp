/*
 * Lists the members outside a trip through a fetched-results controller and keeps the ticked ones
 * in selectedObjects, which the opener fills and the delegate receives on exit. viewDidLoad builds
 * the fetch once. memberAt maps table index paths to fetched members for both cells and taps. Each
 * tap toggles the member in selectedObjects and reloads the table, so the checkmarks follow it.
 */
#include "screens/trips/SelectMembersViewController.h"

#include <algorithm>

#include "model/Factories.h"
#include "model/Member.h"
#include "model/Trip.h"
#include "platform/foundation/StringTable.h"

namespace tallify {

void SelectMembersViewController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  setTitle(foundation::localizedString("SELECT_MEMBERS_TITLE"));
  // Without a context no fetched-results controller is set here, and memberAt then gives nullptr,
  // so rows stay empty.
  if (!managedObjectContext) return;
  std::vector<coredata::Value> inTrip;
  for (Member* member : membersOfTrip(trip.get())) inTrip.push_back(coredata::Value::object(member));
  auto request = Member::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("group.name")});
  // Members already in the trip are excluded by matching the objects themselves: with members A
  // and B in the trip, every other member is listed.
  request.setPredicate(!coredata::Expression::self().in(coredata::Value::list(inTrip)));
  // groupName is the section key, which agrees with the sort on group.name, so each group forms
  // one contiguous section.
  setFetchedResultsController(coredata::FetchedResultsController::create(request, managedObjectContext, "groupName"));
}

Member* SelectMembersViewController::memberAt(const uikit::IndexPath& indexPath) const {
  if (!fetchedResultsController()) return nullptr;
  return dynamic_cast<Member*>(
      fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row}).get());
}

std::shared_ptr<uikit::UITableViewCell> SelectMembersViewController::cellForRowAtIndexPath(
    uikit::UITableView&, const uikit::IndexPath& indexPath) {
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, kCellIdentifier);
  Member* member = memberAt(indexPath);
  if (!member) return cell;
  cell->textLabel()->text = member->name().value_or("");
  cell->detailTextLabel()->text = member->email().value_or("");
  // Ticks compare pointers, so a member counts as selected only when that same object is in
  // selectedObjects.
  const bool ticked = std::any_of(selectedObjects.begin(), selectedObjects.end(),
                                  [member](const auto& m) { return m.get() == member; });
  cell->accessoryType = ticked ? uikit::UITableViewCellAccessoryType::Checkmark : uikit::UITableViewCellAccessoryType::None;
  return cell;
}

void SelectMembersViewController::didSelectRowAtIndexPath(uikit::UITableView& tableView,
                                                          const uikit::IndexPath& indexPath) {
  Member* member = memberAt(indexPath);
  if (!member) return;
  auto found = std::find_if(selectedObjects.begin(), selectedObjects.end(),
                            [member](const auto& m) { return m.get() == member; });
  if (found != selectedObjects.end()) {
    selectedObjects.erase(found);
  } else {
    // An unticked member is added with shared ownership taken from the object itself; a ticked one
    // was removed above.
    selectedObjects.push_back(std::static_pointer_cast<Member>(member->sharedFromThis()));
  }
  tableView.deselectRowAtIndexPath(indexPath, false);
  // The whole table reloads so that cellForRowAtIndexPath redraws the tapped row's checkmark.
  tableView.reloadData();
}

void SelectMembersViewController::viewWillDisappear(bool animated) {
  CoreDataTableViewController::viewWillDisappear(animated);
  // With single selection, the delegate hears nothing when the picker is left.
  if (!isAllowMultipleSelection) return;
  if (auto d = delegate.lock()) d->didSelectMembers(*this, coredata::pointersOf(selectedObjects), true);
}

}  // namespace tallify
