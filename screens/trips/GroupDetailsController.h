#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/ValidationDelegate.h"
#include "screens/trips/DoneViewControllerDelegate.h"
#include "screens/trips/TextsAtOpen.h"

namespace tallify {

class Group;

// The group editor: one field, the group's name. The scene "GroupDetails" of
// "TripMembers", shown inside "GroupDetailsNavigationController" by the group list.
//
// The opener sets `managedObjectContext`, `delegate` and, to rename, `group` (nullptr: a new
// group) before the view loads. Done checks that the name is not blank (the error icon
// otherwise, whose tap explains it), makes the group when there is none, stores the name
// as typed and saves, while the editor is still shown (see makeDirectChange: inside an
// editing session nothing is saved); only then is the delegate told
// doneViewControllerDidClose. When the save fails, what Done wrote is taken back at once (a
// group it made is none again), the save-failure alert shows, and the editor stays open
// with the name typed, for Done to try again or Cancel. Cancel dismisses the editor; it has
// nothing to take back, since no Done that was not stored left anything in the context.
class GroupDetailsController : public uikit::UITableViewController,
                               public uikit::ValidationDelegate,
                               public uikit::UITextFieldDelegate {
  TALLIFY_CONTROLLER_CLASS(GroupDetailsController, uikit::UITableViewController)

 public:
  GroupDetailsController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

  std::shared_ptr<uikit::UITextField> groupNameTextField;
  std::weak_ptr<DoneViewControllerDelegate> delegate;
  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::shared_ptr<Group> group;
  std::shared_ptr<uikit::UIBarButtonItem> doneButton;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;
  // Whether the name differs from the one shown once the editor had opened: Cancel would
  // throw it away, so neither Esc nor the browser's Back closes the editor.
  bool isModalInPresentation() const override { return textsAtOpen_.changed(); }

  // --- What it shows -----------------------------------------------------------------------
  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return 1; }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t) override { return 1; }
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;

  // --- What the user does ------------------------------------------------------------------
  void doneAction();
  void cancelAction();
  // The name is not blank; otherwise the field gets the error icon.
  [[nodiscard]] bool validate() override;
  // Validates, makes the group when there is none, names it and saves. False when the
  // name is blank or the save failed (its alert is shown, what it wrote taken back).
  [[nodiscard]] bool saveGroup();
  // The error icon's tap: why the name was refused.
  void showGroupNameError();
  // A keystroke removes the error icon.
  bool shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange range,
                                     const std::string& replacement) override;
  bool textFieldShouldReturn(uikit::UITextField& textField) override;

 private:
  std::shared_ptr<uikit::UITableViewCell> nameCell_;
  TextsAtOpen textsAtOpen_;
};

}  // namespace tallify
