#pragma once

#include <memory>

#include "screens/expenses/SelectTripMembersViewController.h"
#include "screens/trips/MemberDetailsControllerDelegate.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace tallify {

// The first screen of the add-payer flow: the trip's members in single selection; a tap
// leads to the payer details ("setPayerDetails") for that trip member. A member made in
// the member editor from here joins the trip but is not made a payer. The scene
// "AddPayers" of "Expense".
class AddPayerViewController : public SelectTripMembersViewController, public MemberDetailsControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(AddPayerViewController, SelectTripMembersViewController)

 public:
  static constexpr const char* kSegueSetPayerDetails = "setPayerDetails";

  // Refreshed after a payer was added; handed on to the payer details.
  std::weak_ptr<ReloadDataEventsDelegate> reloadDataEventsDelegate;
  std::optional<coredata::Predicate> fetchPredicate() const override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;

  // Closes the flow; nothing is added. Its button is the Cancel of the bar around the list.
  void cancel();
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;

  void memberDetailsControllerDidSave(MemberDetailsController& editor, Member* member, bool isNew) override;
  void memberDetailsControllerDidFinish(MemberDetailsController& editor) override;
};

}  // namespace tallify
