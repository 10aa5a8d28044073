#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/HeldObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/SelectMembersViewControllerDelegate.h"

namespace tallify {

class Member;
class Trip;

// The member picker: every member not yet in the trip, sectioned by group, name and e-mail
// on each row; a tap ticks or unticks. Leaving it (with multiple selection) tells the
// delegate the selection: the trip's members it started with plus the ticked ones. The
// scene "SelectTripMembers" of "TripMembers".
//
// The opener sets `managedObjectContext`, `delegate`, `isAllowMultipleSelection`, `trip`
// and `selectedObjects` before the view loads.
class SelectMembersViewController : public CoreDataTableViewController {
  TALLIFY_CONTROLLER_CLASS(SelectMembersViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kCellIdentifier = "MemberCell";

  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::weak_ptr<SelectMembersViewControllerDelegate> delegate;
  bool isAllowMultipleSelection = false;
  std::shared_ptr<Trip> trip;
  std::vector<std::shared_ptr<Member>> selectedObjects;

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return false; }
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;

  // The member at `indexPath`, or nullptr.
  Member* memberAt(const uikit::IndexPath& indexPath) const;
};

}  // namespace tallify
