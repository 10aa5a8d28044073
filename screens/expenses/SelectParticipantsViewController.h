#pragma once

#include <memory>

#include "platform/material/Card.h"
#include "screens/expenses/ParticipantsEmptyDisplayService.h"
#include "screens/expenses/SelectTripMembersViewController.h"
#include "screens/trips/MemberDetailsControllerDelegate.h"

namespace tallify {

// The trip members who do not yet take part in `expense`, in multiple selection: the
// checked ones become participants when the user goes back (through the delegate, the
// expense editor). Who took part when the list was built stays hidden; with nobody left
// the empty card fills the table, 20 points from either side. A member made in the
// member editor from here joins the trip and the expense at once, checked. The scene
// "SelectParticipantsController" of "Expense".
class SelectParticipantsViewController : public SelectTripMembersViewController,
                                         public MemberDetailsControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(SelectParticipantsViewController, SelectTripMembersViewController)

 public:
  static constexpr double kEmptyCardSideMargin = 20;

  std::shared_ptr<ParticipantsEmptyDisplayService> service;
  std::shared_ptr<material::Card> emptyCard;

  void viewDidLoad() override;
  // The trip's members except the expense's participants at the time of the call.
  std::optional<coredata::Predicate> fetchPredicate() const override;
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;

  void memberDetailsControllerDidSave(MemberDetailsController& editor, Member* member, bool isNew) override;
  void memberDetailsControllerDidFinish(MemberDetailsController& editor) override;
};

}  // namespace tallify
