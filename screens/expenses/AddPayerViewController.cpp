/*
 * Specializes the trip-member picker for choosing a payer: the fetch is limited to the current
 * trip, and every cell triggers the payer-details segue. prepareForSegue then hands the details
 * screen the expense, the selected trip member and the reload delegate. As the member editor's
 * delegate, it adds a newly made member to the trip and reloads the list.
 */
#include "screens/expenses/AddPayerViewController.h"

#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/PayerDetailsViewController.h"

namespace tallify {

std::optional<coredata::Predicate> AddPayerViewController::fetchPredicate() const {
  return coredata::Predicate::andPredicate({coredata::key("trip") == coredata::Value::object(trip.get())});
}

std::shared_ptr<uikit::UITableViewCell> AddPayerViewController::cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                     const uikit::IndexPath& indexPath) {
  auto cell = SelectTripMembersViewController::cellForRowAtIndexPath(tableView, indexPath);
  // Set after the base class builds the cell, so every row leads to the payer details.
  cell->triggeredSegue = kSegueSetPayerDetails;
  return cell;
}

void AddPayerViewController::cancel() { dismissViewControllerAnimated(true, [] {}); }

void AddPayerViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) {
  SelectTripMembersViewController::prepareForSegue(segue, sender);
  if (segue.identifier() != kSegueSetPayerDetails) return;
  auto details = std::dynamic_pointer_cast<PayerDetailsViewController>(segue.destinationViewController());
  if (!details) return;
  // With no selected row, the details screen gets a null tripMember.
  auto selected = tableView()->indexPathForSelectedRow();
  details->expense = expense;
  details->tripMember = selected ? tripMemberAt(*selected) : nullptr;
  details->delegate = reloadDataEventsDelegate;
}

void AddPayerViewController::memberDetailsControllerDidSave(MemberDetailsController&, Member* member, bool isNew) {
  memberEditorClosed();
  // An edited member, or a missing member, trip or context, returns without adding anything or
  // reloading.
  if (!isNew || !member || !trip || !managedObjectContext) return;
  if (auto made = TripMember::initWithMember(member, trip.get(), managedObjectContext.get()))
    trip->addTripMembersObject(made.get());
  tableView()->reloadData();
}

void AddPayerViewController::memberDetailsControllerDidFinish(MemberDetailsController&) { memberEditorClosed(); }

}  // namespace tallify
