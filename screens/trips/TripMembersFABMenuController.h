#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/contacts/CNContactPickerDelegate.h"
#include "platform/material/Button.h"
#include "platform/material/FABMenu.h"
#include "platform/material/FABMenuController.h"
#include "platform/uikit/Geometry.h"
#include "screens/trips/ReloadDataEventsDelegate.h"
#include "screens/trips/SelectTripMembersProtocol.h"

namespace tallify {

// The add-member menu around a list of a trip's members (the trip members screen, later
// the payers and participants of an expense): a floating button opening three items
// (from contacts, from other events, a new member) and a Done button. It reaches the
// wrapped list (its first child) only through SelectTripMembersProtocol. Nothing here saves.
class TripMembersFABMenuController : public material::FABMenuController, public contacts::CNContactPickerDelegate {
  TALLIFY_CONTROLLER_CLASS(TripMembersFABMenuController, material::FABMenuController)

 public:
  explicit TripMembersFABMenuController(std::shared_ptr<uikit::UIViewController> rootViewController)
      : material::FABMenuController(std::move(rootViewController)) {}

  // Told once after contacts were imported and after Done. Held weakly: no behaviour
  // depends on keeping it alive.
  std::weak_ptr<ReloadDataEventsDelegate> delegate;
  std::optional<std::string> viewTitle;
  std::optional<std::string> viewSubtitle;
  uikit::Size fabMenuSize{56, 56};
  double bottomInset = 24;
  double rightInset = 24;

  std::shared_ptr<material::FABButton> fabButton;
  std::shared_ptr<material::FABMenuItem> selectFromContactsMenuItem;
  std::shared_ptr<material::FABMenuItem> selectMembersMenuButton;
  std::shared_ptr<material::FABMenuItem> addNewMenuButton;
  std::shared_ptr<material::Button> doneButton;

  void prepare() override;

  // The items' actions; each closes the menu first.
  // A new member: the member editor, presented, reporting to the wrapped list.
  void handleAddNewMemberWithButton();
  // Members of other trips: the member picker, pushed, with the list's tracking suspended.
  void handleSelectMembersWithButton();
  // From contacts: the contact picker, presented.
  void handleSelectFromContactsWithButton();
  // Done: with the trip members screen opened for an expense, every trip member joins the
  // expense as a participant; then the menu closes (popped when it was pushed, else
  // dismissed) and the delegate reloads.
  void save();

  // Each picked contact with a name (see CNContactPickerViewController::importName)
  // becomes a member of weight 1 and a trip member of the list's trip; then the delegate
  // reloads once.
  void contactPickerDidSelectContacts(contacts::CNContactPickerViewController& picker,
                                      const std::vector<contacts::CNContact>& contacts) override;

  // The wrapped list, or nullptr.
  SelectTripMembersProtocol* wrapped() const;

 private:
  void closeMenu();
  std::shared_ptr<material::FABMenuItem> makeItem(const char* titleKey, std::shared_ptr<uikit::UIImage> icon,
                                                  uikit::UIColor color, void (TripMembersFABMenuController::*action)());
};

}  // namespace tallify
