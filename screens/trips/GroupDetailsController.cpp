/*
 * Edits one group's name in a single-cell table. viewDidLoad builds the cell and the buttons, and
 * Done runs validate, then saveGroup, which makes and names the group through makeDirectChange.
 * Only a stored result reaches the delegate; Cancel just dismisses. The text is recorded after the
 * field is filled, so isModalInPresentation compares against the group's name at opening.
 */
#include "screens/trips/GroupDetailsController.h"

#include "model/Group.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UINavigationItem.h"
#include "screens/trips/DirectSave.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;

// --- Set-up --------------------------------------------------------------------------------------

void GroupDetailsController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  doneButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Done,
                                                        uikit::weakAction(*this, &GroupDetailsController::doneAction));
  cancelButton = std::make_shared<uikit::UIBarButtonItem>(
      uikit::UIBarButtonSystemItem::Cancel, uikit::weakAction(*this, &GroupDetailsController::cancelAction));
  navigationItem()->setRightBarButtonItem(doneButton);
  navigationItem()->setLeftBarButtonItem(cancelButton);

  groupNameTextField = uikit::make<uikit::UITextField>(uikit::Rect::make(16, 0, 343, 44));
  groupNameTextField->placeholder = localizedString("MEMBERS_GROUP_NAME_PLACEHOLDER");
  groupNameTextField->clearButtonMode = uikit::UITextFieldViewMode::WhileEditing;
  groupNameTextField->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
  // Made once and returned for the only row, so the field and its text survive table reloads.
  nameCell_ = uikit::make<uikit::UITableViewCell>();
  nameCell_->contentView()->addSubview(groupNameTextField);
  nameCell_->selectionStyle = uikit::UITableViewCellSelectionStyle::None;

  if (group) {
    navigationItem()->title = group->name().value_or("");
    groupNameTextField->setText(group->name().value_or(""));
  } else {
    navigationItem()->title = localizedString("MEMBERS_GROUP_NEW_TITLE");
  }
  // Taken after the name is put in the field, so an unchanged existing name does not count as a
  // change.
  textsAtOpen_.take({groupNameTextField});
  groupNameTextField->becomeFirstResponder();
}

// --- What it shows -------------------------------------------------------------------------------

std::optional<std::string> GroupDetailsController::titleForHeaderInSection(uikit::UITableView&, size_t) {
  return localizedString("MEMBERS_GROUP_NAME_TITLE");
}

std::shared_ptr<uikit::UITableViewCell> GroupDetailsController::cellForRowAtIndexPath(uikit::UITableView&,
                                                                                      const uikit::IndexPath&) {
  return nameCell_;
}

// --- What the user does --------------------------------------------------------------------------

bool GroupDetailsController::validate() {
  return UIHelper::validateNotEmpty(groupNameTextField.get(),
                                    uikit::weakAction(*this, &GroupDetailsController::showGroupNameError),
                                    localizedString("MEMBERS_VALIDATION_GROUP_EMPTY"));
}

bool GroupDetailsController::saveGroup() {
  if (!validate()) return false;
  // An existing group saves in its own context; the controller's context is used only to make a
  // new group.
  coredata::ManagedObjectContext* context = group ? group->managedObjectContext() : managedObjectContext.get();
  // With no context there is nothing to save. A rename is applied directly, while a new group
  // cannot be made, so the answer is false.
  if (!context) {
    if (group) group->setName(groupNameTextField->text());
    return group != nullptr;
  }
  // Noted before the change, because the lambda sets group.
  const bool madeHere = !group;
  foundation::Error error;
  const bool saved = makeDirectChange(
      *context,
      [&] {
        // Without room for a new group the context keeps none, and its save says why.
        if (!group) group = Group::initWithContext(context);
        if (group) group->setName(groupNameTextField->text());
      },
      &error);
  // A save that succeeded without a group having been made still answers false.
  if (saved) return group != nullptr;
  // Taken back: a group made here is none again, and the field keeps what was typed.
  if (madeHere) group.reset();
  UIHelper::showSaveFailure(*this, error);
  return false;
}

void GroupDetailsController::doneAction() {
  if (!saveGroup()) return;
  // Told only after a successful save; Done never dismisses this controller itself.
  if (auto d = delegate.lock()) d->doneViewControllerDidClose(*this);
}

void GroupDetailsController::cancelAction() { dismissViewControllerAnimated(true); }

void GroupDetailsController::showGroupNameError() {
  UIHelper::showInfo(localizedString("MEMBERS_VALIDATION_GROUP_EMPTY"), localizedString("COMMON_VALIDATION_ERROR_TITLE"),
                     *this);
}

bool GroupDetailsController::shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange,
                                                           const std::string&) {
  // The error icon is the field's left view. Any edit, even a deletion, clears it and lets the
  // change through.
  textField.setLeftView(nullptr);
  return true;
}

bool GroupDetailsController::textFieldShouldReturn(uikit::UITextField& textField) {
  // Return only hides the keyboard; it does not trigger Done.
  if (&textField == groupNameTextField.get()) textField.resignFirstResponder();
  return true;
}

}  // namespace tallify
