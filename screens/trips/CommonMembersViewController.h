#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/NamedText.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/MemberDetailsControllerDelegate.h"

namespace tallify {

class Member;

// Every member the app keeps, sectioned by group, each with the names of its trips. The
// add button in the toolbar ("addMember") and a tap on a row ("editMember") open the
// member editor; a swipe deletes a member unless it paid or shares in an expense (its trip
// members go with it). The scene "CommonMembers" of "TripMembers", pushed by the settings.
//
// The list works on the application's view context. A deletion is saved at once (see
// makeDirectChange); one whose save fails is taken back at once, the row stays, and the
// alert says the member was not deleted and why. The member editor saves what its Done
// wrote itself, while it is still shown (see MemberDetailsController).
class CommonMembersViewController : public CoreDataTableViewController, public MemberDetailsControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(CommonMembersViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kCellIdentifier = "MemberCell";
  static constexpr const char* kSegueAddMember = "addMember";
  static constexpr const char* kSegueEditMember = "editMember";

  std::shared_ptr<uikit::UIBarButtonItem> addButton;
  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // --- What it shows -----------------------------------------------------------------------
  // Name, and beneath it the member's trips joined with ", " (in no set order).
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return true; }
  std::optional<double> heightForFooterInSection(uikit::UITableView&, size_t) override { return 0.01; }
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView&, size_t) override;
  // The member at `indexPath`, or nullptr.
  std::shared_ptr<Member> memberAt(const uikit::IndexPath& indexPath) const;
  // The names of the member's trips joined with ", ", each said to be a name; empty for
  // none.
  static foundation::NamedText tripNames(const Member& member);

  // --- What the user does ------------------------------------------------------------------
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  void commitEditingStyle(uikit::UITableView& tableView, uikit::UITableViewCellEditingStyle editingStyle,
                          const uikit::IndexPath& indexPath) override;
  // "addMember" / "editMember": tracking suspended; the editor gets the context, this list
  // as delegate and, to edit, the selected row's member (never a trip member).
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  void showMemberCannotBeDeletedAlert(const Member& member);

  // --- Results of the editor ---------------------------------------------------------------
  // Refetch and close the editor (which has saved).
  void memberDetailsControllerDidSave(MemberDetailsController& editor, Member* member, bool isNew) override;
  // Refetch and close the editor.
  void memberDetailsControllerDidFinish(MemberDetailsController& editor) override;

 private:
  // The add button: the editor for a new member.
  void addMember();
  void refetchMembers();
};

}  // namespace tallify
