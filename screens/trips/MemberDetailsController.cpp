/*
 * Edits one member's name, weight, e-mail and group in a grouped table of four one-row sections,
 * whose cells are built once in viewDidLoad and returned as they are. viewDidLoad fills the fields
 * from member (or from tripMember's weight and group when it is set), then records the texts and
 * group so isModalInPresentation can tell when the user changed something. The group row opens
 * GroupSelectController, whose didSelectGroup call sets memberGroup and pops the picker. Done
 * validates, then writes the fields through makeDirectChange in the member's own context or, for a
 * new member, the app's view context, and tells the delegate only when that went through.
 */
#include "screens/trips/MemberDetailsController.h"

#include "model/Group.h"
#include "model/Member.h"
#include "model/ParseDecimal.h"
#include "model/TripMember.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/DirectSave.h"
#include "screens/trips/GroupSelectController.h"
#include "screens/trips/UIHelper.h"
#include "screens/trips/ValidateDecimalField.h"

namespace tallify {

using foundation::localizedString;

namespace {

std::shared_ptr<uikit::UITextField> makeField(const std::string& placeholderKey) {
  // A fixed frame, 16 points in and 343 wide, that fits a 44-point row.
  auto field = uikit::make<uikit::UITextField>(uikit::Rect::make(16, 0, 343, 44));
  field->placeholder = localizedString(placeholderKey);
  field->clearButtonMode = uikit::UITextFieldViewMode::WhileEditing;
  return field;
}

std::shared_ptr<uikit::UITableViewCell> makeFieldCell(const std::shared_ptr<uikit::UITextField>& field) {
  auto cell = uikit::make<uikit::UITableViewCell>();
  cell->contentView()->addSubview(field);
  // The row shows no highlight; tapping it focuses the field through didSelectRowAtIndexPath.
  cell->selectionStyle = uikit::UITableViewCellSelectionStyle::None;
  return cell;
}

// A group counts only while it is still in a context: a group deleted meanwhile is none.
Group* liveGroup(const std::shared_ptr<Group>& group) {
  // For example, a group deleted in the group list while this editor was open is still held by
  // memberGroup but reports isDeleted, so Done stores no group.
  return group && group->managedObjectContext() && !group->isDeleted() ? group.get() : nullptr;
}

}  // namespace

// --- Set-up --------------------------------------------------------------------------------------

void MemberDetailsController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  doneButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Done,
                                                        uikit::weakAction(*this, &MemberDetailsController::doneAction));
  cancelButton = std::make_shared<uikit::UIBarButtonItem>(
      uikit::UIBarButtonSystemItem::Cancel, uikit::weakAction(*this, &MemberDetailsController::cancelAction));
  navigationItem()->setRightBarButtonItem(doneButton);
  navigationItem()->setLeftBarButtonItem(cancelButton);

  nameTextField = makeField("MEMBERS_NAME_PLACEHOLDER");
  weightTextField = makeField("MEMBERS_WEIGHT_PLACEHOLDER");
  weightTextField->keyboardType = uikit::UIKeyboardType::DecimalPad;
  emailTextField = makeField("MEMBERS_EMAIL_PLACEHOLDER");
  emailTextField->keyboardType = uikit::UIKeyboardType::EmailAddress;
  // All three fields report keystrokes here, but shouldChangeCharactersInRange acts only on name
  // and weight.
  for (const auto& field : {nameTextField, weightTextField, emailTextField})
    field->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
  nameCell_ = makeFieldCell(nameTextField);
  weightCell_ = makeFieldCell(weightTextField);
  emailCell_ = makeFieldCell(emailTextField);
  // The Value1 style gives a right-hand detail label, kept as groupNameLabel, for the group's
  // name.
  groupCell_ = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Value1, "GroupCell");
  groupCell_->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  groupCell_->textLabel()->text = localizedString("MEMBERS_GROUP_TITLE");
  groupNameLabel = groupCell_->detailTextLabel();
  groupNameLabel->text = localizedString("MEMBERS_GROUP_NONE_TITLE");
  // The fields are loaded before the snapshot below, so loading them does not count as a user
  // change.
  loadMemberFields();
  textsAtOpen_.take({nameTextField, weightTextField, emailTextField});
  // The group found by loadMemberFields is the baseline that isModalInPresentation compares
  // against.
  groupAtOpen_ = memberGroup;
}

bool MemberDetailsController::isModalInPresentation() const {
  // The group compares by pointer: picking another group and then the original again makes them
  // equal once more.
  return textsAtOpen_.changed() || memberGroup != groupAtOpen_;
}

void MemberDetailsController::loadMemberFields() {
  // Reset here; only writeMemberFields sets it, when Done makes a member.
  isMemberIsNew = false;
  if (member) {
    navigationItem()->title = member->name().value_or("");
    nameTextField->setText(member->name().value_or(""));
    emailTextField->setText(member->email().value_or(""));
    // Opened from a trip, the trip member's own weight and group take precedence over the member's
    // defaults.
    std::optional<foundation::Decimal> weight = tripMember ? tripMember->defaultWeight() : member->defaultWeight();
    Group* group = tripMember ? tripMember->group() : member->group();
    // The weight is formatted for the current locale, for example 1.5 shows as "1,5" in a German
    // locale; no weight leaves the field empty with its placeholder.
    if (weight) weightTextField->setText(foundation::descriptionWithLocale(*weight, foundation::Locale::current()));
    // shared_from_this turns the model's raw pointer back into a shared_ptr to the same group
    // object.
    if (group) memberGroup = std::static_pointer_cast<Group>(group->shared_from_this());
    showGroupName();
    return;
  }
  // A new member is made by Done (writeMemberFields): until then nothing of it is in the
  // context, so nothing of it can be stored, cancelled or lost while the editor is open.
  nameTextField->becomeFirstResponder();
}

void MemberDetailsController::showGroupName() {
  groupNameLabel->text = memberGroup ? memberGroup->name().value_or("") : localizedString("MEMBERS_GROUP_NONE_TITLE");
}

// --- What it shows -------------------------------------------------------------------------------

std::optional<std::string> MemberDetailsController::titleForHeaderInSection(uikit::UITableView&, size_t section) {
  switch (section) {
    case kNameSection: return localizedString("MEMBERS_NAME_TITLE");
    case kWeightSection: return localizedString("MEMBERS_WEIGHT_TITLE");
    case kEmailSection: return localizedString("MEMBERS_EMAIL_TITLE");
    default: return std::nullopt;
  }
}

std::shared_ptr<uikit::UITableViewCell> MemberDetailsController::cellForRowAtIndexPath(uikit::UITableView&,
                                                                                       const uikit::IndexPath& indexPath) {
  switch (indexPath.section) {
    case kNameSection: return nameCell_;
    case kWeightSection: return weightCell_;
    case kEmailSection: return emailCell_;
    // Every section after e-mail, that is the group section, gets the group cell.
    default: return groupCell_;
  }
}

// --- What the user does --------------------------------------------------------------------------

void MemberDetailsController::didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  // The row is deselected at once, so it does not stay highlighted while a field or the picker is
  // in front.
  tableView.deselectRowAtIndexPath(indexPath, true);
  switch (indexPath.section) {
    case kNameSection: nameTextField->becomeFirstResponder(); break;
    case kWeightSection: weightTextField->becomeFirstResponder(); break;
    case kEmailSection: emailTextField->becomeFirstResponder(); break;
    default: performSegue(kSegueSelectGroup, std::any(shared_from_this())); break;
  }
}

bool MemberDetailsController::validate() {
  // The weight is checked first; when it fails the name is not checked at all, so only the weight
  // field gets an error icon.
  if (!UIHelper::validatePositiveNumber(weightTextField.get(),
                                        uikit::weakAction(*this, &MemberDetailsController::showErrorInfo),
                                        localizedString("MEMBERS_VALIDATION_WEIGHT")))
    return false;
  return UIHelper::validateNotEmpty(nameTextField.get(),
                                    uikit::weakAction(*this, &MemberDetailsController::showMemberNameErrorInfo),
                                    localizedString("MEMBERS_VALIDATION_NAME_EMPTY"));
}

void MemberDetailsController::showErrorInfo() {
  // The message is built from the reason numberRefusal finds for the weight text, together with
  // the general weight message.
  const std::string message =
      numberRefusalMessage(numberRefusal(weightTextField->text()), localizedString("MEMBERS_VALIDATION_WEIGHT"));
  UIHelper::showInfo(message, localizedString("COMMON_VALIDATION_ERROR_TITLE"), *this);
}

void MemberDetailsController::showMemberNameErrorInfo() {
  UIHelper::showInfo(localizedString("MEMBERS_VALIDATION_NAME_EMPTY"), localizedString("COMMON_VALIDATION_ERROR_TITLE"),
                     *this);
}

bool MemberDetailsController::shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange,
                                                            const std::string&) {
  // The error icon is the field's left view; any edit clears it, even one that leaves the text
  // invalid, and the e-mail field is never validated.
  if (&textField == nameTextField.get() || &textField == weightTextField.get()) textField.setLeftView(nullptr);
  return true;
}

void MemberDetailsController::doneAction() {
  if (!validate()) return;
  // `keep` holds this controller alive through the save and the delegate call, which closes the
  // editor.
  auto keep = shared_from_this();
  std::shared_ptr<coredata::ManagedObjectContext> context;
  if (member) {
    // An existing member is saved in whatever context it lives in; a member no longer in any
    // context leaves `context` empty.
    if (auto* own = member->managedObjectContext()) context = own->shared_from_this();
  } else {
    auto services = AppServices::shared();
    // A new member goes into the shared view context when AppServices is available, otherwise into
    // the context handed in.
    context = services ? services->viewContext() : managedObjectContext;
  }
  if (!context) {
    // With no context the fields go into an existing member and nothing is saved; a new member
    // cannot be made, so the delegate then gets nullptr with isMemberIsNew false.
    writeMemberFields(nullptr);
  } else {
    // Read before the change, because writeMemberFields sets `member`.
    const bool madeHere = !member;
    foundation::Error error;
    if (!makeDirectChange(*context, [&] { writeMemberFields(context.get()); }, &error)) {
      // Taken back: a member made here is none again; the fields keep what was typed.
      if (madeHere) {
        // The member is dropped so the next Done makes a fresh one rather than reusing the
        // rolled-back object, and isMemberIsNew goes back to false to match.
        member.reset();
        isMemberIsNew = false;
      }
      UIHelper::showSaveFailure(*this, error);
      return;
    }
  }
  if (auto d = delegate.lock()) d->memberDetailsControllerDidSave(*this, member.get(), isMemberIsNew);
}

void MemberDetailsController::cancelAction() {
  // Nothing to take back: only a Done that was stored (or joined an editor's session) left
  // anything in the context, and the delegate closed the editor then.
  if (auto d = delegate.lock()) d->memberDetailsControllerDidFinish(*this);
}

void MemberDetailsController::writeMemberFields(coredata::ManagedObjectContext* context) {
  // A member is made only when a context is given; an existing member is simply overwritten.
  if (!member && context) {
    // Without room for a member there is none to fill; the save after it says why.
    member = Member::initWithContext(context);
    if (!member) return;
    // A new member starts at weight 1, so an empty weight field still leaves it a weight.
    member->setDefaultWeight(foundation::Decimal::one());
    isMemberIsNew = true;
  }
  if (!member) return;
  const std::string& weightText = weightTextField->text();
  member->setName(nameTextField->text());
  // An empty e-mail field clears the stored e-mail instead of storing an empty string.
  member->setEmail(emailTextField->text().empty() ? std::nullopt : std::optional<std::string>(emailTextField->text()));
  member->setGroup(liveGroup(memberGroup));
  // An empty weight field keeps the weight already stored, which is 1 for a member just made.
  if (!weightText.empty()) member->setDefaultWeight(parseDecimal(weightText));
  if (tripMember) {
    // The trip member gets the same weight and group, so the two stay in step.
    if (!weightText.empty()) tripMember->setDefaultWeight(parseDecimal(weightText));
    tripMember->setGroup(liveGroup(memberGroup));
  }
}

void MemberDetailsController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  if (segue.identifier() != kSegueSelectGroup) return;
  auto picker = std::dynamic_pointer_cast<GroupSelectController>(segue.destinationViewController());
  if (!picker) return;
  if (managedObjectContext) picker->managedObjectContext = managedObjectContext;
  // The picker opens with the current choice ticked and reports back to this editor.
  picker->group = memberGroup;
  picker->delegate = uikit::weakAs<GroupSelectControllerDelegate>(this);
}

void MemberDetailsController::didSelectGroup(GroupSelectController&, Group* group) {
  // nullptr means "no group"; otherwise shared_from_this recovers a shared_ptr to the picked
  // group.
  memberGroup = group ? std::static_pointer_cast<Group>(group->shared_from_this()) : nullptr;
  showGroupName();
  // The picker does not close itself, so this editor pops it.
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace tallify
