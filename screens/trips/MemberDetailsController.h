#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/ValidationDelegate.h"
#include "screens/trips/GroupSelectControllerDelegate.h"
#include "screens/trips/MemberDetailsControllerDelegate.h"
#include "screens/trips/TextsAtOpen.h"

namespace tallify {

class Group;
class Member;
class TripMember;

// The member editor: name, weight, e-mail and group of one member (and, opened from a
// trip, of its trip member). The scene "MemberDetails" of "TripMembers", shown inside
// "MemberDetailsNavigationController".
//
// The opener sets `managedObjectContext`, `delegate` and, to edit, `member` (and from a
// trip `tripMember`) before the view loads. Done checks the weight (a positive number) and
// then the name (not blank), writes the fields (making the member when there is none) and
// saves, while the editor is still shown (see makeDirectChange: opened inside an editor's
// session, from a trip or an expense, nothing is saved and the change joins that session);
// then it tells the delegate, which closes the editor. When the save fails, what Done wrote
// is taken back at once (a member it made is none again), the save-failure alert shows, and
// the editor stays open with its fields, for Done to try again or Cancel. Cancel tells the
// delegate and has nothing to take back: no member is made before Done.
class MemberDetailsController : public uikit::UITableViewController,
                                public uikit::ValidationDelegate,
                                public uikit::UITextFieldDelegate,
                                public GroupSelectControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(MemberDetailsController, uikit::UITableViewController)

 public:
  static constexpr const char* kSegueSelectGroup = "selectGroup";
  enum Section : size_t { kNameSection, kWeightSection, kEmailSection, kGroupSection, kSectionCount };

  MemberDetailsController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::weak_ptr<MemberDetailsControllerDelegate> delegate;
  std::shared_ptr<Member> member;
  std::shared_ptr<TripMember> tripMember;
  // The group chosen so far (nullptr: none).
  std::shared_ptr<Group> memberGroup;
  // Whether a Done that went through (stored, or joined an editor's session) made `member`.
  bool isMemberIsNew = false;

  std::shared_ptr<uikit::UITextField> nameTextField;
  std::shared_ptr<uikit::UITextField> weightTextField;
  std::shared_ptr<uikit::UITextField> emailTextField;
  std::shared_ptr<uikit::UILabel> groupNameLabel;
  std::shared_ptr<uikit::UIBarButtonItem> doneButton;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;
  // Whether a field or the group differs from what the editor showed once it had opened:
  // Cancel would throw that away, so neither Esc nor the browser's Back closes the editor.
  bool isModalInPresentation() const override;

  // --- What it shows -----------------------------------------------------------------------
  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return kSectionCount; }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t) override { return 1; }
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;

  // --- What the user does ------------------------------------------------------------------
  // The group row opens the group picker ("selectGroup"); a field row focuses its field.
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  // Done: validate, write, save, tell the delegate memberDetailsControllerDidSave (with the
  // member and whether Done made it).
  void doneAction();
  // Cancel: the delegate hears memberDetailsControllerDidFinish.
  void cancelAction();
  // The weight is a positive number, and (only then) the name is not blank; a failing
  // check puts the error icon into its field. Always checks, also right after a group was
  // picked.
  [[nodiscard]] bool validate() override;
  // The error icons' taps: an information alert with the field's message.
  void showErrorInfo();
  void showMemberNameErrorInfo();
  // A keystroke in the name or weight field removes that field's error icon.
  bool shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange range,
                                     const std::string& replacement) override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  // The picked group (nullptr: none) is shown and kept for Done; the picker is popped.
  void didSelectGroup(GroupSelectController& picker, Group* group) override;

 private:
  void loadMemberFields();
  // Writes the fields into `member`, first made in `context` (weight 1) when there is none.
  void writeMemberFields(coredata::ManagedObjectContext* context);
  void showGroupName();
  std::shared_ptr<uikit::UITableViewCell> nameCell_, weightCell_, emailCell_, groupCell_;
  TextsAtOpen textsAtOpen_;
  std::shared_ptr<Group> groupAtOpen_;
};

}  // namespace tallify
