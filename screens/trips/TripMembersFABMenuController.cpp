/*
 * Builds and runs the add-member floating menu and the Done button around a wrapped members list.
 * prepare creates the main button, the three items and the navigation item. Each item's action
 * closes the menu, then opens a member editor or member picker that reports to the list, or a
 * contact picker that reports to this controller. Contact import and Done add objects to the
 * list's context directly, then tell the weak delegate to reload.
 */
#include "screens/trips/TripMembersFABMenuController.h"

#include "model/Expense.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/contacts/CNContactPickerViewController.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Icon.h"
#include "platform/material/Layout.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/SelectMembersViewController.h"
#include "screens/trips/TripMembersStoryboard.h"
#include "screens/trips/TripMembersViewController.h"

namespace tallify {

using foundation::localizedString;

SelectTripMembersProtocol* TripMembersFABMenuController::wrapped() const {
  const auto& children = childViewControllers();
  // With no children, or a first child that does not adopt the protocol, every action below finds
  // no list and does nothing after closing the menu.
  return children.empty() ? nullptr : dynamic_cast<SelectTripMembersProtocol*>(children.front().get());
}

// --- Set-up --------------------------------------------------------------------------------------

std::shared_ptr<material::FABMenuItem> TripMembersFABMenuController::makeItem(
    const char* titleKey, std::shared_ptr<uikit::UIImage> icon, uikit::UIColor color,
    void (TripMembersFABMenuController::*action)()) {
  auto item = uikit::make<material::FABMenuItem>();
  item->setTitle(localizedString(titleKey));
  item->fabButton()->setImage(std::move(icon));
  item->fabButton()->tintColor = material::Color::white;
  item->fabButton()->pulseColor = material::Color::white;
  item->fabButton()->backgroundColor = color;
  // The item's button calls the given member function on this controller on touch-up inside.
  item->fabButton()->addTarget(uikit::weakAction(*this, action), uikit::UIControlEvents::TouchUpInside);
  return item;
}

void TripMembersFABMenuController::prepare() {
  // The base preparation runs first; it provides the fabMenu configured below.
  material::FABMenuController::prepare();

  fabButton = uikit::make<material::FABButton>(material::Icon::cm::add(), material::Color::white);
  fabButton->pulseColor = material::Color::white;
  fabButton->backgroundColor = material::Color::red.base;

  selectFromContactsMenuItem = makeItem("MEMBERS_FAB_MENU_SELECT_FROM_CONTACTS", material::Icon::cm::search(),
                                        material::Color::amber.base,
                                        &TripMembersFABMenuController::handleSelectFromContactsWithButton);
  selectMembersMenuButton = makeItem("MEMBERS_FAB_MENU_SELECT_FROM_OTHER_EVENTS", material::Icon::cm::check(),
                                     material::Color::teal.base,
                                     &TripMembersFABMenuController::handleSelectMembersWithButton);
  addNewMenuButton = makeItem("MEMBERS_FAB_MENU", material::Icon::addCircle(), material::Color::red.base,
                              &TripMembersFABMenuController::handleAddNewMemberWithButton);

  fabMenu()->setFabButton(fabButton);
  // The items are set in this order: contacts, other events, then a new member.
  fabMenu()->setFabMenuItems({selectFromContactsMenuItem, selectMembersMenuButton, addNewMenuButton});
  fabMenuBacking = material::FABMenuBacking::none;
  // Layout happens only when the view is already loaded; by default the menu is 56 by 56 points,
  // 24 points from the bottom and right edges.
  if (auto v = viewIfLoaded()) {
    material::layout(v, fabMenu()).size(fabMenuSize).bottom(bottomInset).right(rightInset);
  }

  doneButton = uikit::make<material::Button>(localizedString("COMMON_DONE"), material::Color::white);
  doneButton->tintColor = material::Color::white;
  doneButton->addTarget(uikit::weakAction(*this, &TripMembersFABMenuController::save),
                        uikit::UIControlEvents::TouchUpInside);
  auto& item = navigationItem();
  // There are no left views, and Done is the only right view.
  item->leftViews = {};
  item->rightViews = {doneButton};
  // viewTitle and viewSubtitle must be set before prepare runs to replace the localized defaults;
  // the title goes to both the label and the item.
  const std::string title = viewTitle.value_or(localizedString("MEMBERS_FAB_MENU_TITLE"));
  item->titleLabel()->text = title;
  item->title = title;
  item->detailLabel()->text = viewSubtitle.value_or(localizedString("MEMBERS_FAB_MENU_SUBTITLE"));
  item->titleLabel()->textColor = material::Color::white;
  item->detailLabel()->textColor = material::Color::white;
}

// --- The items -----------------------------------------------------------------------------------

void TripMembersFABMenuController::closeMenu() {
  // The button turns back with the menu's own closing.
  fabMenu()->close(0.15, 0, 0.5, 0);
}

void TripMembersFABMenuController::handleAddNewMemberWithButton() {
  closeMenu();
  auto storyboard = uikit::UIStoryboard::storyboardWithName(TripMembersStoryboard::kName);
  auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(TripMembersStoryboard::kMemberDetailsNavigationScene)
                 : nullptr);
  // The scene must be a navigation controller whose first child is a MemberDetailsController;
  // otherwise nothing opens, although the menu has already closed.
  if (!navigation || navigation->viewControllers().empty()) return;
  auto editor = std::dynamic_pointer_cast<MemberDetailsController>(navigation->viewControllers().front());
  auto* list = wrapped();
  if (!editor || !list) return;
  // The editor writes into the list's context.
  editor->managedObjectContext = list->selectManagedObjectContext();
  if (auto* listDelegate = dynamic_cast<MemberDetailsControllerDelegate*>(list)) {
    auto owner = childViewControllers().front();
    // The aliasing pointer shares the first child's ownership while pointing at its delegate part.
    editor->delegate = std::shared_ptr<MemberDetailsControllerDelegate>(owner, listDelegate);
  }
  presentViewController(navigation, true);
}

void TripMembersFABMenuController::handleSelectMembersWithButton() {
  closeMenu();
  auto* list = wrapped();
  auto storyboard = uikit::UIStoryboard::storyboardWithName(TripMembersStoryboard::kName);
  auto picker = std::dynamic_pointer_cast<SelectMembersViewController>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(TripMembersStoryboard::kSelectTripMembersScene)
                 : nullptr);
  if (!list || !picker) return;
  // Tracking is suspended before the picker is configured and pushed.
  list->setSuspendAutomaticTracking(true);
  picker->managedObjectContext = list->selectManagedObjectContext();
  // The delegate pointer shares ownership with the first child while pointing at the list.
  picker->delegate = std::shared_ptr<SelectMembersViewControllerDelegate>(childViewControllers().front(), list);
  picker->isAllowMultipleSelection = true;
  picker->trip = list->selectTrip() ? std::static_pointer_cast<Trip>(list->selectTrip()->shared_from_this()) : nullptr;
  // The trip's current members start out selected in the picker.
  picker->selectedObjects = coredata::holdEach(list->tripMembers());
  // Without a navigation controller, the picker is configured but never shown, and tracking stays
  // suspended.
  if (auto navigation = navigationController()) navigation->pushViewController(picker, true);
}

void TripMembersFABMenuController::handleSelectFromContactsWithButton() {
  closeMenu();
  auto picker = std::make_shared<contacts::CNContactPickerViewController>();
  // The contact picker reports back to this controller, not to the list.
  picker->delegate = uikit::weakAs<contacts::CNContactPickerDelegate>(this);
  presentViewController(picker, true);
}

void TripMembersFABMenuController::contactPickerDidSelectContacts(contacts::CNContactPickerViewController&,
                                                                  const std::vector<contacts::CNContact>& picked) {
  auto* list = wrapped();
  if (!list) return;
  auto context = list->selectManagedObjectContext();
  Trip* trip = list->selectTrip();
  // Both a context and a trip are needed; without them, the delegate hears nothing either.
  if (!context || !trip) return;
  for (const auto& contact : picked) {
    const std::string name = contacts::CNContactPickerViewController::importName(contact);
    // Contacts whose imported name is empty are skipped; for example, three picked contacts with
    // one nameless make two members.
    if (name.empty()) continue;
    // A store with no room for another member stops the import; the next save says so.
    auto member = Member::initWithContext(context.get());
    // A member that cannot be created stops the loop, so any earlier contacts stay imported.
    if (!member) break;
    member->setName(name);
    // New members get weight 1, and their email is the contact's first address or an empty string.
    member->setDefaultWeight(foundation::Decimal::one());
    member->setEmail(contact.emailAddresses.empty() ? std::string() : contact.emailAddresses.front().value);
    auto tripMember = TripMember::initWithNewMember(member.get(), trip, context.get());
    if (!tripMember) break;
    trip->addTripMembersObject(tripMember.get());
  }
  // There is one reload for the whole batch, carrying this controller in std::any, even when no
  // member was made.
  if (auto d = delegate.lock()) d->reloadData(std::any(shared_from_this()));
}

// --- Done ----------------------------------------------------------------------------------------

void TripMembersFABMenuController::save() {
  auto* screen = dynamic_cast<TripMembersViewController*>(wrapped());
  // Participants are only made when the screen was opened for an expense and has its trip and
  // context.
  if (screen && screen->expense && screen->trip && screen->managedObjectContext) {
    for (TripMember* tripMember : screen->trip->tripMembers()) {
      auto participant = makeParticipant(tripMember, screen->expense.get(), screen->managedObjectContext.get());
      // A null participant is skipped, and the loop continues with the next trip member.
      if (participant) screen->expense->addParticipantsObject(participant.get());
    }
  }
  // The strong pointer keeps the controller alive until the dismissal completion runs.
  auto self = std::static_pointer_cast<TripMembersFABMenuController>(shared_from_this());
  auto report = [self] {
    // The reload carries this controller, cast to UIViewController, in std::any.
    if (auto d = self->delegate.lock()) d->reloadData(std::any(std::static_pointer_cast<uikit::UIViewController>(self)));
  };
  // Pushed over another screen (an expense's participants), Done returns to that screen;
  // dismissing would close the whole presentation under it.
  auto navigation = navigationController();
  // When pushed, report runs right after the pop starts rather than after it finishes.
  if (navigation && !navigation->viewControllers().empty() && navigation->viewControllers().front().get() != this) {
    navigation->popViewControllerAnimated(true);
    report();
    return;
  }
  // When presented, the reload waits for the dismissal animation to complete.
  dismissViewControllerAnimated(true, report);
}

}  // namespace tallify
