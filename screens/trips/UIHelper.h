#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/foundation/NamedText.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

namespace tallify {

// Shared helpers of the editing screens: the error icon in a text field and the checks
// that place it, the information alert, and the delete-button cell.
//
// The error icon is a button in the field's left view (always shown); tapping it runs the
// action the check was given, by convention an alert with the field's message under the
// title "COMMON_VALIDATION_ERROR_TITLE". A check that passes removes the field's left view.
// An absent field is tolerated: nothing is placed or removed, the answer stands.
class UIHelper {
 public:
  UIHelper() = delete;

  static constexpr const char* kErrorIconImage = "icon_validationerror.png";
  static constexpr double kErrorIconWidth = 16;
  static constexpr double kErrorIconHeight = 32;
  static constexpr const char* kDeleteCellIdentifier = "DeleteCell";
  static constexpr const char* kDeleteCellImage = "button_delete.png";
  static constexpr int kDeleteCellBackgroundTag = 1001;
  static constexpr int kDeleteCellSelectedBackgroundTag = 1002;
  static constexpr const char* kEmailPattern = "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}";

  // Puts a new error button (image kErrorIconImage, 0, 0, 16, 32, clear background) into
  // `field`'s left view, shown always; a tap runs `action` (none: the tap does nothing).
  // Without a field the button is made and dropped. `message` (what the tap tells) names
  // the button for screen readers; empty, it is named by its icon.
  static void setErrorFor(uikit::UITextField* field, uikit::UIControl::Action action, const std::string& message = "");

  // Presents an alert with `title` and `message` (shown as given) and one default button
  // "COMMON_OK" (localized) from `controller`, animated.
  static void showInfo(const std::string& message, const std::string& title, uikit::UIViewController& controller);

  // Tells the user that a save failed and nothing was stored, while the change is still
  // there for Save to try again or Cancel to undo (an editor kept open with it): presents
  // from `presenter`, animated, an alert titled "COMMON_SAVE_FAILED_TITLE" with a message
  // saying what happened and what to do, by the store's fault (coredata::storeFaultOf):
  // "COMMON_SAVE_FAILED_READ_ONLY", "COMMON_SAVE_FAILED_DAMAGED", "COMMON_SAVE_FAILED_NO_ROOM"
  // (with the table's name), "COMMON_SAVE_FAILED_FILE_SIZE_LIMIT",
  // "COMMON_SAVE_FAILED_OPEN_FILES_LIMIT", "COMMON_SAVE_FAILED_SYSTEM_OPEN_FILES_LIMIT", else
  // "COMMON_SAVE_FAILED"; and one button "COMMON_OK" (all localized). The error's own words,
  // which name the store's objects and files, go to the program's log (standard error), not
  // to the alert.
  static void showSaveFailure(uikit::UIViewController& presenter, const foundation::Error& error);

  // Tells the user that a change could not be saved and was taken back, so it is not made
  // (a delete or a booking made straight from a list, an editor's Delete): the alert of
  // showSaveFailure, whose message instead begins with `notMade`, the change in words true
  // of it ("The expense was not deleted"), and goes on with the store's fault as cause and
  // remedy, from the format keys "COMMON_CHANGE_NOT_MADE" with the same endings as above
  // (each with `notMade` as its first argument; "..._NO_ROOM" the table's name as its
  // second). It promises nothing to cancel. Logged as showSaveFailure logs.
  static void showChangeNotMade(uikit::UIViewController& presenter, const foundation::NamedText& notMade,
                                const foundation::Error& error);

  // Tells the user that a setting they chose is in use but could not be written to the
  // app's preferences (which keep it in memory for the next write): presents from
  // `presenter`, animated, an alert titled "COMMON_SAVE_FAILED_TITLE" as the store's, with a
  // message by the write's fault (foundation::UserDefaults::writeFaultOf):
  // "SETTINGS_SAVE_FAILED_NO_SPACE", "SETTINGS_SAVE_FAILED_FILE_SIZE_LIMIT",
  // "SETTINGS_SAVE_FAILED_OPEN_FILES_LIMIT", "SETTINGS_SAVE_FAILED_IO_ERROR", else
  // "SETTINGS_SAVE_FAILED"; and one button "COMMON_OK" (all localized): there is nothing to
  // cancel. The error's own words went to standard error with the failed write.
  static void showSettingNotSaved(uikit::UIViewController& presenter, const foundation::Error& error);

  // Tells the user that the members named `names` (one or more) paid or share in an
  // expense and cannot be removed: presents from `presenter`, animated, an alert titled
  // "MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE_TITLE" whose message is the format
  // "MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE" (one name) or "..._MULTIPLE" filled with the
  // names joined by ", ", each said to be a name (foundation::NamedText), and one button
  // "COMMON_OK" (all localized).
  static void showMembersCannotBeDeleted(uikit::UIViewController& presenter, const std::vector<std::string>& names);

  // Asks before a deletion: presents from `presenter`, animated, an action sheet without
  // title or message holding a cancel action titled `cancelKey` and a destructive action
  // titled `deleteKey` (both localized) that runs `onDelete`; `onDelete` should hold its
  // screen weakly, since the sheet may outlive it. The sheet shows no title; its name, said
  // to assistive technology, is the delete action's words followed by `what` it deletes
  // ("Delete trip Alps"; the words alone when `what` is empty).
  static void confirmDeletion(uikit::UIViewController& presenter, const std::string& cancelKey,
                              const std::string& deleteKey, const std::string& what, std::function<void()> onDelete);

  // The field's text is present and not only white space and line breaks.
  // Each check takes the `message` its error button is named by (see setErrorFor).
  [[nodiscard]] static bool validateNotEmpty(uikit::UITextField* field, uikit::UIControl::Action action,
                                             const std::string& message = "");
  // The same check of `validationString`; the icon goes into `field`.
  [[nodiscard]] static bool validateNotEmpty(uikit::UITextField* field,
                                             const std::optional<std::string>& validationString,
                                             uikit::UIControl::Action action, const std::string& message = "");
  // The field's text is not blank and, read as typed (not trimmed), is a number above 0
  // (numberRefusal). The error icon is named by `message` for a blank, zero or negative
  // text, and by numberRefusalMessage for text that is no number or has too many digits.
  [[nodiscard]] static bool validatePositiveNumber(uikit::UITextField* field, uikit::UIControl::Action action,
                                                   const std::string& message = "");
  // The same check of `validationString`; the icon goes into `field`.
  [[nodiscard]] static bool validatePositiveNumber(uikit::UITextField* field,
                                                   const std::optional<std::string>& validationString,
                                                   uikit::UIControl::Action action, const std::string& message = "");
  // The whole text matches kEmailPattern (no trimming); false without a text. Shows no icon.
  [[nodiscard]] static bool validateEmail(const std::optional<std::string>& text);

  // Red from bits 16-23, green from 8-15, blue from 0-7, each / 255; alpha 1. Higher bits
  // are ignored.
  static uikit::UIColor UIColorFromRGBWithRgbValue(uint64_t rgbValue);

  // A cell styled as a delete button, titled `text` in white: reused from `tableView`
  // ("DeleteCell") when it has one to give, otherwise new (default style, background image
  // view tagged 1001 with "button_delete.png", selected-background image view tagged 1002,
  // bold system font 20, centred). The caller owns the answer.
  static std::shared_ptr<uikit::UITableViewCell> getDeleteButtonCell(uikit::UITableView* tableView,
                                                                     const std::optional<std::string>& text);
};

}  // namespace tallify
