#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/coredata/HeldObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/Predicate.h"
#include "screens/expenses/SelectTripMembersViewControllerDelegate.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/ReloadDataEventsDelegate.h"
#include "screens/trips/SelectTripMembersProtocol.h"

namespace tallify {

class Expense;
class Trip;
class TripMember;

// A checklist of one trip's members, sectioned by group name (sections ordered by it
// without regard to case), each row the member's name and e-mail.
//  - Multiple selection: a tap toggles the row's checkmark; the choice goes to the delegate
//    when the screen goes away.
//  - Single selection: a tap makes that trip member the choice and tells the delegate at once.
// Members taken over from other trips (the add-member menu's picker) join the trip and,
// when an expense is set, the expense as participants, checked. Nothing here saves.
//
// The opener sets `trip` (and `expense` when the list serves one) before the view loads.
class SelectTripMembersViewController : public CoreDataTableViewController,
                                        public SelectTripMembersProtocol,
                                        public ReloadDataEventsDelegate {
  TALLIFY_CONTROLLER_CLASS(SelectTripMembersViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kCellIdentifier = "MemberCell";

  std::shared_ptr<Trip> trip;
  std::shared_ptr<Expense> expense;
  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  bool isAllowMultipleSelection = false;
  std::optional<uikit::IndexPath> selectedIndexPath;
  std::weak_ptr<SelectTripMembersViewControllerDelegate> delegate;
  // The current choice, in the order of choosing.
  std::vector<std::shared_ptr<TripMember>> selectedObjects;

  // --- Set-up ------------------------------------------------------------------------------
  // Takes the view context and fetches the trip members the predicate admits.
  void viewDidLoad() override;
  // Multiple selection: reports the choice to the delegate.
  void viewWillDisappear(bool animated) override;
  // The list's fetch predicate; the base admits every trip member of `trip`.
  virtual std::optional<coredata::Predicate> fetchPredicate() const;

  // --- What it shows -----------------------------------------------------------------------
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  // Fills `cell` with the trip member at `indexPath` (name, e-mail, checkmark).
  virtual void configureCell(uikit::UITableViewCell& cell, const uikit::IndexPath& indexPath);
  uikit::UITableViewCellEditingStyle editingStyleForRowAtIndexPath(uikit::UITableView&,
                                                                   const uikit::IndexPath&) override {
    return uikit::UITableViewCellEditingStyle::None;
  }
  std::optional<double> heightForFooterInSection(uikit::UITableView&, size_t) override { return 0.01; }
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView&, size_t) override;
  void viewWillTransitionToSize(uikit::Size size, uikit::UIViewControllerTransitionCoordinator& coordinator) override;

  // --- What the user does ------------------------------------------------------------------
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  std::shared_ptr<TripMember> tripMemberAt(const uikit::IndexPath& indexPath) const;

  // --- SelectTripMembersProtocol -----------------------------------------------------------
  Trip* selectTrip() const override { return trip.get(); }
  Expense* selectExpense() const override { return expense.get(); }
  std::shared_ptr<coredata::ManagedObjectContext> selectManagedObjectContext() const override {
    return managedObjectContext;
  }
  void setSuspendAutomaticTracking(bool suspend) override {
    setSuspendAutomaticTrackingOfChangesInManagedObjectContext(suspend);
  }
  std::vector<Member*> tripMembers() const override;
  // Members picked from other trips: addChosenMembers, a new fetch, and tracking resumes.
  void didSelectMembers(SelectMembersViewController& picker, const std::vector<Member*>& selectedMembers,
                        bool isMultiple) override;
  // Each member not yet in the trip becomes a trip member and, with an expense, a checked
  // participant of it (default weight, main currency, not direct).
  void addChosenMembers(const std::vector<Member*>& members);
  // A new fetch (after the add-member menu imported contacts).
  void reloadData(const std::any& sender = {}) override;

 protected:
  // performFetch and a reload; a failed fetch is written to standard error.
  void refetch();
  // The parts common to both member-editor outcomes: tracking resumes, a new fetch, the
  // editor dismissed.
  void memberEditorClosed();
};

}  // namespace tallify
