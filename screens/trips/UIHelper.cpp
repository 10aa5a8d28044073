/*
 * Gathers shared user interface helpers: alerts for failed store saves, failed settings writes and
 * refused member deletions, a deletion confirmation sheet, text field validators, an e-mail check,
 * a colour from a packed RGB value and a reusable delete row. A store fault is mapped to an ending
 * appended to a localized string key, so each known fault picks its own text and any other fault
 * falls back to the plain key. Each validator returns whether its text passed and, in the same
 * call, either puts an error button in the field's left view or removes it.
 */
#include "screens/trips/UIHelper.h"

#include "platform/console/Console.h"
#include "platform/coredata/CoreDataError.h"
#include "platform/foundation/NamedText.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/material/ErrorTextField.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "screens/trips/ValidateDecimalField.h"

namespace tallify {
namespace {

// Absent text, or text that is empty after material::trimmed, counts as blank.
bool isBlank(const std::optional<std::string>& text) { return !text || material::trimmed(*text).empty(); }

void clearError(uikit::UITextField* field) {
  // Clearing the left view removes the error button that setErrorFor put there.
  if (field) field->setLeftView(nullptr);
}

// A null field gives nullopt, which isBlank treats as blank.
std::optional<std::string> textOf(const uikit::UITextField* field) {
  if (!field) return std::nullopt;
  return field->text();
}

// ASCII only, so an address with non-ASCII letters is refused.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The e-mail pattern as a whole-text match, without a regex engine (whose backtracking
// and recursion grow with the text): the local part cannot hold '@' and neither can the
// domain, so there is exactly one '@'; the domain's last dot must be followed by 2 to 4
// letters and preceded by at least one domain character.
bool matchesEmailPattern(std::string_view text) {
  // The first '@' splits the text; a second '@' fails the domain's character check below.
  const size_t at = text.find('@');
  // An empty local part is refused.
  if (at == std::string_view::npos || at == 0) return false;
  // The local part may hold letters, digits and "._%+-" only.
  for (char c : text.substr(0, at)) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && std::string_view("._%+-").find(c) == std::string_view::npos) return false;
  }
  const std::string_view domain = text.substr(at + 1);
  for (char c : domain) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '.' && c != '-') return false;
  }
  const size_t dot = domain.rfind('.');
  // A domain with no dot, or one that starts with its last dot (as in "a@.com"), is refused.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view tld = domain.substr(dot + 1);
  if (tld.size() < 2 || tld.size() > 4) return false;
  for (char c : tld) {
    if (!isAsciiLetter(c)) return false;
  }
  return true;
}

}  // namespace

void UIHelper::setErrorFor(uikit::UITextField* field, uikit::UIControl::Action action, const std::string& message) {
  // The button is built even for a null field, which then returns without showing it.
  auto button = uikit::make<uikit::UIButton>(uikit::UIButtonType::Custom);
  button->accessibilityLabel = message;
  button->frame = uikit::Rect::make(0, 0, kErrorIconWidth, kErrorIconHeight);
  button->setImage(uikit::UIImage::imageNamed(kErrorIconImage), uikit::UIControlState::Normal);
  button->backgroundColor = uikit::UIColor::clearColor();
  // A null action is replaced by a no-op, so the button always has a callable target.
  button->addTarget(action ? std::move(action) : [](uikit::UIControl&) {}, uikit::UIControlEvents::TouchUpInside);
  if (!field) return;
  field->setLeftView(button);
  // The error icon stays visible whether or not the field is being edited.
  field->leftViewMode = uikit::UITextFieldViewMode::Always;
}

void UIHelper::showInfo(const std::string& message, const std::string& title, uikit::UIViewController& controller) {
  auto alert = uikit::UIAlertController::alertControllerWithTitle(title, message, uikit::UIAlertControllerStyle::Alert);
  // A single OK action with no handler; tapping it only dismisses the alert.
  alert->addAction(uikit::UIAlertAction::actionWithTitle(foundation::localizedString("COMMON_OK"),
                                                         uikit::UIAlertActionStyle::Default));
  controller.presentViewController(alert, true);
}

namespace {

// The ending of the save-failure texts' keys for the store's fault ("" for a fault with no
// text of its own: a full disk, an I/O error, a lock held elsewhere).
std::string faultKeyEnding(coredata::StoreFault fault) {
  switch (fault) {
    case coredata::StoreFault::ReadOnly: return "_READ_ONLY";
    case coredata::StoreFault::Damaged: return "_DAMAGED";
    case coredata::StoreFault::NoRoomInTable: return "_NO_ROOM";
    case coredata::StoreFault::FileSizeLimit: return "_FILE_SIZE_LIMIT";
    case coredata::StoreFault::OpenFilesLimit: return "_OPEN_FILES_LIMIT";
    case coredata::StoreFault::SystemOpenFilesLimit: return "_SYSTEM_OPEN_FILES_LIMIT";
    // Every other fault gives "", leaving the plain key "COMMON_SAVE_FAILED".
    default: return "";
  }
}

void logSaveFailure(const foundation::Error& error) {
  console::writeLine(console::Channel::StandardError, "[UIHelper] A save failed: " + error.description());
}

// The name of the table without room for the error's insertion ("" when it names none).
std::string tableWithoutRoom(const foundation::Error& error) {
  const auto table = error.userInfo.find(coredata::kTableWithoutRoomKey);
  // Gives "" when the error's userInfo lacks the table-without-room key.
  return table == error.userInfo.end() ? "" : table->second;
}

}  // namespace

void UIHelper::showSaveFailure(uikit::UIViewController& presenter, const foundation::Error& error) {
  // The error is always logged, whichever text the user then sees.
  logSaveFailure(error);
  const coredata::StoreFault fault = coredata::storeFaultOf(error);
  // Example: a ReadOnly fault gives the key "COMMON_SAVE_FAILED_READ_ONLY".
  const std::string key = "COMMON_SAVE_FAILED" + faultKeyEnding(fault);
  // Only NoRoomInTable uses a formatted text, filled with the name of the table.
  const std::string message = fault == coredata::StoreFault::NoRoomInTable
                                  ? foundation::localizedStringWithFormat(key, {tableWithoutRoom(error)})
                                  : foundation::localizedString(key);
  showInfo(message, foundation::localizedString("COMMON_SAVE_FAILED_TITLE"), presenter);
}

void UIHelper::showChangeNotMade(uikit::UIViewController& presenter, const foundation::NamedText& notMade,
                                 const foundation::Error& error) {
  logSaveFailure(error);
  const coredata::StoreFault fault = coredata::storeFaultOf(error);
  // The change not made is always the first argument; the table's name is appended as the second
  // only for NoRoomInTable.
  std::vector<foundation::NamedFormatArg> args = {notMade};
  if (fault == coredata::StoreFault::NoRoomInTable) args.emplace_back(tableWithoutRoom(error));
  auto alert = uikit::UIAlertController::alertControllerWithTitle(
      foundation::localizedString("COMMON_SAVE_FAILED_TITLE"),
      foundation::localizedNamedTextWithFormat("COMMON_CHANGE_NOT_MADE" + faultKeyEnding(fault), args),
      uikit::UIAlertControllerStyle::Alert);
  alert->addAction(uikit::UIAlertAction::actionWithTitle(foundation::localizedString("COMMON_OK"),
                                                         uikit::UIAlertActionStyle::Default));
  presenter.presentViewController(alert, true);
}

void UIHelper::showSettingNotSaved(uikit::UIViewController& presenter, const foundation::Error& error) {
  using Fault = foundation::UserDefaults::WriteFault;
  // The fallback key when the write fault matches none of the cases below; unlike store saves,
  // these failures are not logged.
  const char* key = "SETTINGS_SAVE_FAILED";
  switch (foundation::UserDefaults::writeFaultOf(error)) {
    case Fault::NoSpace: key = "SETTINGS_SAVE_FAILED_NO_SPACE"; break;
    case Fault::FileSizeLimit: key = "SETTINGS_SAVE_FAILED_FILE_SIZE_LIMIT"; break;
    case Fault::OpenFilesLimit: key = "SETTINGS_SAVE_FAILED_OPEN_FILES_LIMIT"; break;
    case Fault::IOError: key = "SETTINGS_SAVE_FAILED_IO_ERROR"; break;
    default: break;
  }
  showInfo(foundation::localizedString(key), foundation::localizedString("COMMON_SAVE_FAILED_TITLE"), presenter);
}

void UIHelper::showMembersCannotBeDeleted(uikit::UIViewController& presenter, const std::vector<std::string>& names) {
  // Exactly one name picks the singular text; an empty list or several names pick the plural one.
  const char* key = names.size() == 1 ? "MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE"
                                      : "MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE_MULTIPLE";
  // The names are joined with ", " into a single argument of the chosen text.
  auto alert = uikit::UIAlertController::alertControllerWithTitle(
      foundation::localizedString("MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE_TITLE"),
      foundation::localizedNamedTextWithFormat(key, {foundation::joinedNames(names, ", ")}),
      uikit::UIAlertControllerStyle::Alert);
  alert->addAction(uikit::UIAlertAction::actionWithTitle(foundation::localizedString("COMMON_OK"),
                                                         uikit::UIAlertActionStyle::Default, nullptr));
  presenter.presentViewController(alert, true);
}

void UIHelper::confirmDeletion(uikit::UIViewController& presenter, const std::string& cancelKey,
                               const std::string& deleteKey, const std::string& what,
                               std::function<void()> onDelete) {
  // An action sheet with neither title nor message: only the cancel and delete actions show.
  auto sheet = uikit::UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                                  uikit::UIAlertControllerStyle::ActionSheet);
  const std::string deleteTitle = foundation::localizedString(deleteKey);
  // With a non-empty `what`, the accessibility label names the thing to be deleted next to the
  // delete title.
  sheet->accessibilityLabel = what.empty() ? deleteTitle
                                           : foundation::localizedStringWithFormat("ACCESSIBILITY_DELETE_NAMED",
                                                                                   {deleteTitle, what});
  sheet->addAction(uikit::UIAlertAction::actionWithTitle(foundation::localizedString(cancelKey),
                                                         uikit::UIAlertActionStyle::Cancel));
  sheet->addAction(uikit::UIAlertAction::actionWithTitle(
      deleteTitle, uikit::UIAlertActionStyle::Destructive,
      [onDelete = std::move(onDelete)](uikit::UIAlertAction&) {
        // A null onDelete makes the delete action only dismiss the sheet.
        if (onDelete) onDelete();
      }));
  presenter.presentViewController(sheet, true);
}

bool UIHelper::validateNotEmpty(uikit::UITextField* field, uikit::UIControl::Action action,
                                const std::string& message) {
  // Reads the field's own text, nullopt for a null field, and validates that.
  return validateNotEmpty(field, textOf(field), std::move(action), message);
}

bool UIHelper::validateNotEmpty(uikit::UITextField* field, const std::optional<std::string>& validationString,
                                uikit::UIControl::Action action, const std::string& message) {
  // Blank text sets the error button with the caller's message; otherwise any earlier error is
  // removed.
  if (isBlank(validationString)) {
    setErrorFor(field, std::move(action), message);
    return false;
  }
  clearError(field);
  return true;
}

bool UIHelper::validatePositiveNumber(uikit::UITextField* field, uikit::UIControl::Action action,
                                      const std::string& message) {
  return validatePositiveNumber(field, textOf(field), std::move(action), message);
}

bool UIHelper::validatePositiveNumber(uikit::UITextField* field, const std::optional<std::string>& validationString,
                                      uikit::UIControl::Action action, const std::string& message) {
  // numberRefusal decides whether the text passes; on a refusal numberRefusalMessage builds the
  // shown text from the reason and the caller's message.
  const NumberRefusal refusal = numberRefusal(validationString);
  if (refusal == NumberRefusal::None) {
    clearError(field);
    return true;
  }
  setErrorFor(field, std::move(action), numberRefusalMessage(refusal, message));
  return false;
}

// Absent text is refused without running the pattern.
bool UIHelper::validateEmail(const std::optional<std::string>& text) { return text && matchesEmailPattern(*text); }

uikit::UIColor UIHelper::UIColorFromRGBWithRgbValue(uint64_t rgbValue) {
  // Bits above the low 24 are ignored and alpha is always 1. Example: 0x3366CC gives 51/255 = 0.2,
  // 102/255 = 0.4 and 204/255 = 0.8.
  return uikit::UIColor{static_cast<double>((rgbValue >> 16) & 0xFF) / 255.0,
                        static_cast<double>((rgbValue >> 8) & 0xFF) / 255.0, static_cast<double>(rgbValue & 0xFF) / 255.0,
                        1.0};
}

std::shared_ptr<uikit::UITableViewCell> UIHelper::getDeleteButtonCell(uikit::UITableView* tableView,
                                                                      const std::optional<std::string>& text) {
  std::shared_ptr<uikit::UITableViewCell> cell;
  std::shared_ptr<uikit::UIImageView> background;
  // With a null table view nothing is dequeued, so a new cell is built every time.
  if (tableView) cell = tableView->dequeueReusableCellWithIdentifier(kDeleteCellIdentifier);
  if (cell) {
    // A reused cell's background is found by its tag; when the lookup fails it is null and the
    // image below is skipped.
    background = std::dynamic_pointer_cast<uikit::UIImageView>(cell->viewWithTag(kDeleteCellBackgroundTag));
  } else {
    cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, kDeleteCellIdentifier);
    background = uikit::make<uikit::UIImageView>();
    auto selectedBackground = uikit::make<uikit::UIImageView>();
    selectedBackground->tag = kDeleteCellSelectedBackgroundTag;
    background->tag = kDeleteCellBackgroundTag;
    // The row is red under its icon, so its white text reads on any screen width.
    background->backgroundColor = uikit::UIColor::rgb(198, 40, 40);
    cell->setBackgroundView(background);
    cell->setSelectedBackgroundView(selectedBackground);
    cell->textLabel()->backgroundColor = uikit::UIColor::clearColor();
    cell->textLabel()->textAlignment = uikit::NSTextAlignment::Center;
    cell->textLabel()->font = uikit::UIFont::boldSystemFontOfSize(20);
  }
  // The image, text and text colour are set on every call, for new and reused cells alike.
  if (background) background->image = uikit::UIImage::imageNamed(kDeleteCellImage);
  cell->textLabel()->text = text.value_or("");
  cell->textLabel()->textColor = uikit::UIColor::whiteColor();
  return cell;
}

}  // namespace tallify
