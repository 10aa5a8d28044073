#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/UIView.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/MemberDetailsControllerDelegate.h"
#include "screens/trips/SelectTripMembersProtocol.h"
#include "screens/trips/TripMembersEmptyCardService.h"

namespace tallify {

class Expense;
class Trip;
class TripMember;

// The members of one trip, sectioned by group (members without a group form a section of
// their own), each with its weight. A swipe removes a member from the trip unless it
// paid or shares in an expense; a tap opens the member editor ("editMember"). The scene
// "TripMembers" of "TripMembers", wrapped in the add-member menu.
//
// The opener sets `trip`, `expense` (only the expense editor) and `managedObjectContext`.
// The screen changes the view context and never saves it: its changes belong to the
// opener's undo group.
class TripMembersViewController : public CoreDataTableViewController,
                                  public SelectTripMembersProtocol,
                                  public MemberDetailsControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(TripMembersViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kSegueEditMember = "editMember";
  static constexpr double kEmptyCardSideMargin = 20;

  std::shared_ptr<Trip> trip;
  std::shared_ptr<Expense> expense;
  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::shared_ptr<uikit::UIView> emptyCard;
  bool isEmpty = true;
  std::shared_ptr<TripMembersEmptyCardService> service;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // --- What it shows -----------------------------------------------------------------------
  // The sections; with none the empty card fills the table's background, 20 points from
  // either side, and the separators go.
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return !isEmpty; }
  std::optional<double> heightForFooterInSection(uikit::UITableView&, size_t) override { return 0.01; }
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView&, size_t) override;

  // --- What the user does ------------------------------------------------------------------
  // Delete: a trip member that paid or shares in an expense is refused with an alert;
  // another leaves the trip. Either way the table is fetched again, so its rows stay in
  // step with the trip.
  void commitEditingStyle(uikit::UITableView& tableView, uikit::UITableViewCellEditingStyle editingStyle,
                          const uikit::IndexPath& indexPath) override;
  // A row opens the member editor on its trip member ("editMember").
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  // The alert naming the trip members that cannot leave the trip (one key for one, another
  // for several).
  void showMembersCannotBeDeletedAlert(const std::vector<TripMember*>& tripMembers);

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

  // The member picker's result: trip members whose member is missing leave the trip (those
  // that cannot are named in one alert); members not yet in the trip join it; then the
  // table is fetched again and change tracking resumes.
  void didSelectMembers(SelectMembersViewController& picker, const std::vector<Member*>& selectedMembers,
                        bool isMultiple) override;

  // --- MemberDetailsControllerDelegate -----------------------------------------------------
  // A new member joins the trip (its weight and group copied); the table is fetched again
  // and the editor dismissed.
  void memberDetailsControllerDidSave(MemberDetailsController& editor, Member* member, bool isNew) override;
  void memberDetailsControllerDidFinish(MemberDetailsController& editor) override;

 private:
  void prepareEmptyCard();
  void makeTripMembersByGroupFetchedResultsController();
  void prepareMemberDetails(MemberDetailsController* editor);
  void refetchMembers();
  std::shared_ptr<TripMember> tripMemberAt(const uikit::IndexPath& indexPath) const;
};

}  // namespace tallify
