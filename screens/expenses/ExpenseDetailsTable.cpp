/*
 * Serves the expense editor's table. It has sections for the name and date, the payers, the
 * participants and the extras (comment, photo and place), plus a delete button for a saved
 * expense. Cells for the list sections read payersInOrder and participantsInOrder, so row i is
 * element i of that order, and the row past the end adds more. Editing styles, deletion nouns and
 * row identities follow the same split between object rows and add rows. Deleting a row removes
 * the object from the expense and from its context and then reloads; adding hands off to the payer
 * or participant pickers.
 */
#include <charconv>

#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseImage.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NamedText.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/StringTable.h"
#include "platform/photos/Photos.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ParticipantsDisplayService.h"
#include "screens/expenses/PayersDisplayService.h"
#include "screens/expenses/ShortestText.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;
using uikit::IndexPath;

namespace {

// Gives empty text when the trip member, its member or the member's name is missing.
std::string memberName(const TripMember* tripMember) {
  const Member* member = tripMember ? tripMember->member() : nullptr;
  return member ? member->name().value_or("") : "";
}

// A row showing no text of its own (no comment, no place yet) is read aloud by what it is
// for; one that shows its value is read by that value.
std::optional<std::string> rowName(const std::string& shown, const char* titleKey) {
  if (!shown.empty()) return std::nullopt;
  return localizedString(titleKey);
}

// Background for participants whose share is zero, so they stand out from the white rows.
const uikit::UIColor kZeroShareColor = uikit::UIColor{1, 1, 177.0 / 255.0, 1};

// The reusable cell of `identifier` as the class registered for it; nullptr for another.
template <class Cell>
std::shared_ptr<Cell> dequeue(uikit::UITableView& tableView, const std::string& identifier,
                              const IndexPath& indexPath) {
  // The dynamic cast gives nullptr when the dequeued cell is of another class; each caller then
  // returns a plain empty cell.
  return std::dynamic_pointer_cast<Cell>(tableView.dequeueReusableCellWithIdentifier(identifier, indexPath));
}

// The last row of the payers or participants: adds to them.
std::shared_ptr<uikit::UITableViewCell> addRowCell(uikit::UITableView& tableView, const IndexPath& indexPath,
                                                   const std::string& identifier, const char* titleKey) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(identifier, indexPath);
  cell->textLabel()->text = localizedString(titleKey);
  return cell;
}

}  // namespace

// A new expense gets one section fewer, the delete button's. cellForRowAtIndexPath and
// didSelectRowAtIndexPath guard that section with the same flag.
size_t ExpenseDetailsController::numberOfSectionsInTableView(uikit::UITableView&) { return isExpenseIsNew ? 4 : 5; }

// Each list section has one row per payer or participant plus a trailing add row, so with no
// expense only the add row is left. Any other section, the delete button's included, has a single
// row.
size_t ExpenseDetailsController::numberOfRowsInSection(uikit::UITableView&, size_t section) {
  switch (section) {
    case kDetailsSection: return 2;
    case kPayersSection: return (expense ? expense->payers().size() : 0) + 1;
    case kParticipantsSection: return (expense ? expense->participants().size() : 0) + 1;
    case kExtraSection: return 3;
    default: return 1;
  }
}

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                       const IndexPath& indexPath) {
  const size_t row = indexPath.row;
  switch (indexPath.section) {
    // Row 0 is the name and any other row is the date.
    case kDetailsSection: return row == 0 ? nameCell(tableView, indexPath) : dateCell(tableView, indexPath);
    case kPayersSection: {
      const auto payers = payersInOrder();
      // Rows past the ordered list, which in practice is the last row, become the add row.
      if (row < payers.size()) return payerCell(tableView, indexPath, *payers[row]);
      return addRowCell(tableView, indexPath, kAddPayerCell, "EXPENSES_ADD_PAYER");
    }
    case kParticipantsSection: {
      const auto participants = participantsInOrder();
      if (row < participants.size()) return participantCell(tableView, indexPath, *participants[row]);
      return addRowCell(tableView, indexPath, kAddParticipantsCell, "EXPENSES_ADD_PARTICIPANTS");
    }
    case kExtraSection:
      if (row == 0) return commentCell(tableView, indexPath);
      if (row == 1) return photoCell(tableView, indexPath);
      return placeCell(tableView, indexPath);
    case kDeleteSection:
      // For a new expense this section falls through to an empty cell.
      if (!isExpenseIsNew) return UIHelper::getDeleteButtonCell(&tableView, localizedString("EXPENSES_DELETE_TITLE"));
      [[fallthrough]];
    default:
      return uikit::make<uikit::UITableViewCell>();
  }
}

// --- The rows, one function per kind -------------------------------------------------------------

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::nameCell(uikit::UITableView& tableView,
                                                                           const IndexPath& indexPath) {
  // A reload while the name is being typed keeps what was typed.
  if (expenseNameTextField && expenseNameTextField->isEditing()) expenseName = expenseNameTextField->text();
  auto cell = dequeue<ExpenseNameCell>(tableView, kNameCell, indexPath);
  if (cell && expense) {
    cell->expenseNameTextField->setText(expenseName);
    cell->expenseNameTextField->placeholder = localizedString("EXPENSES_NAME_PLACEHOLDER");
    cell->expenseNameTextField->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
    // The keyboard comes up only once, on the first draw of a new expense's name row; clearing
    // isFirstLoad keeps later reloads from taking focus again.
    if (isExpenseIsNew && isFirstLoad) {
      (void)cell->expenseNameTextField->becomeFirstResponder();
      isFirstLoad = false;
    }
  }
  // Remembers the field on screen, so that didSelectRowAtIndexPath and the next reload reach it. A
  // failed cast clears it.
  expenseNameTextField = cell ? cell->expenseNameTextField : nullptr;
  return cell ? cell : uikit::make<uikit::UITableViewCell>();
}

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::dateCell(uikit::UITableView& tableView,
                                                                           const IndexPath& indexPath) {
  auto cell = dequeue<ExpenseDateCell>(tableView, kDateCell, indexPath);
  // Both views are replaced before the null check, so a failed dequeue leaves them null rather
  // than pointing into an older cell.
  dateLabel = cell ? cell->expenseDateLabel : nullptr;
  datePicker = cell ? cell->datePicker : nullptr;
  if (!cell) return uikit::make<uikit::UITableViewCell>();
  if (expense && expenseDate) {
    // With no formatter the label is blank, while the picker still gets the date.
    cell->expenseDateLabel->text = dateFormatter ? dateFormatter->stringFromDate(*expenseDate) : "";
    cell->datePicker->setDate(*expenseDate);
  }
  // Visibility follows dateCellExpanded, which didSelectRowAtIndexPath toggles;
  // heightForRowAtIndexPath sizes the row to match.
  cell->datePicker->hidden = !dateCellExpanded;
  // Targets are cleared first because a reused cell keeps the ones it had. Without this, each
  // redraw would add another dateChanged call for each value change.
  cell->datePicker->removeAllTargets();
  cell->datePicker->addTarget(uikit::weakAction(*this, &ExpenseDetailsController::dateChanged),
                              uikit::UIControlEvents::ValueChanged);
  return cell;
}

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::payerCell(uikit::UITableView& tableView,
                                                                            const IndexPath& indexPath,
                                                                            const Payer& payer) {
  auto cell = dequeue<PayersCell>(tableView, kPayersCell, indexPath);
  if (!cell) return uikit::make<uikit::UITableViewCell>();
  cell->payersLabel->text = memberName(payer.tripMember());
  // An amount the formatter cannot render shows as blank.
  cell->payerAmountLabel->text = AmountFormatter::formatAmount(payer.amount(), payer.currency()).value_or("");
  cell->triggeredSegue = kSegueSetPayerDetails;
  return cell;
}

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::participantCell(uikit::UITableView& tableView,
                                                                                  const IndexPath& indexPath,
                                                                                  const Participant& participant) {
  auto cell = dequeue<DetailAndSubtitleCell>(tableView, kParticipantCell, indexPath);
  if (!cell) return uikit::make<uikit::UITableViewCell>();
  cell->titleLabel->text = memberName(participant.tripMember());
  // A direct participant shows a fixed amount in its own currency. Any other shows its weight
  // written for the current locale, or nothing when the weight is unset.
  if (participant.direct()) {
    cell->detailLabel->text =
        AmountFormatter::formatAmount(participant.directAmount(), participant.directCurrency()).value_or("");
  } else {
    cell->detailLabel->text =
        participant.weight() ? foundation::descriptionWithLocale(*participant.weight(), foundation::Locale::current())
                             : "";
  }
  // The share line is written in the expense's display currency.
  cell->subtitleLabel->text = participant.participantShareText(expense->displayCurrency());
  cell->backgroundColor = participant.hasZeroShare() ? kZeroShareColor : uikit::UIColor::whiteColor();
  cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  cell->editingAccessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  cell->triggeredSegue = kSegueSetWeight;
  return cell;
}

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::commentCell(uikit::UITableView& tableView,
                                                                              const IndexPath& indexPath) {
  auto cell = dequeue<ExpenseCommentCell>(tableView, kCommentCell, indexPath);
  if (!cell) return uikit::make<uikit::UITableViewCell>();
  cell->expenseCommentLabel->text = expenseComment;
  // An empty comment makes the row speak the comment title instead.
  cell->accessibilityLabel = rowName(expenseComment, "EXPENSES_COMMENT_TITLE");
  cell->triggeredSegue = kSegueEditComment;
  return cell;
}

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::photoCell(uikit::UITableView& tableView,
                                                                            const IndexPath& indexPath) {
  auto cell = dequeue<PhotoCell>(tableView, kPhotoCell, indexPath);
  if (!cell) return uikit::make<uikit::UITableViewCell>();
  ExpenseImage* image = expense ? expense->expenseImage() : nullptr;
  auto thumbnail = image ? image->thumbnail() : std::nullopt;
  // Only the stored thumbnail is decoded here, never the full photo. When there is no thumbnail,
  // or imageWithData gives no image, the row shows the placeholder and no photo description.
  auto shown = thumbnail ? photos::imageWithData(*thumbnail) : nullptr;
  cell->photoImage->image = shown ? shown : uikit::UIImage::imageNamed(kNoPhotoImage);
  cell->photoImage->accessibilityLabel = shown ? localizedString("EXPENSES_PHOTO_ALT") : "";
  cell->accessibilityLabel = localizedString("EXPENSES_PHOTO_TITLE");
  cell->triggeredSegue = kSegueSetPhoto;
  return cell;
}

std::shared_ptr<uikit::UITableViewCell> ExpenseDetailsController::placeCell(uikit::UITableView& tableView,
                                                                            const IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kLocationCell, indexPath);
  // A new expense never shows a place. An existing one shows its latitude and longitude, each as
  // shortest text, joined by " , ".
  auto place = expense && !isExpenseIsNew ? expense->location() : std::nullopt;
  cell->textLabel()->text = place ? shortest(place->latitude) + " , " + shortest(place->longitude) : "";
  // Reads the label text that was just set, so a blank place makes the row speak the place title.
  cell->accessibilityLabel = rowName(cell->textLabel()->text, "EXPENSES_PLACE_TITLE");
  cell->triggeredSegue = kSegueViewLocation;
  return cell;
}

foundation::NamedText ExpenseDetailsController::payersHeaderTitle() const {
  // When the shared memo has a suggested payer for this trip, the header puts that name into a
  // formatted title; otherwise it uses the plain heading.
  if (auto name = suggestedPayerMemo_->suggestedPayerName(trip.get())) {
    return foundation::localizedNamedTextWithFormat("EXPENSES_WHO_PAID_WITH_SUGGESTED",
                                                    {foundation::NamedText::name(*name)});
  }
  return foundation::NamedText::words(localizedString("EXPENSES_WHO_PAID"));
}

std::optional<std::string> ExpenseDetailsController::titleForHeaderInSection(uikit::UITableView& tableView,
                                                                             size_t section) {
  // The plain-text header is the named title's text, so both header paths always agree.
  auto named = namedTitleForHeaderInSection(tableView, section);
  return named ? std::optional<std::string>(named->text()) : std::nullopt;
}

std::optional<foundation::NamedText> ExpenseDetailsController::namedTitleForHeaderInSection(uikit::UITableView&,
                                                                                            size_t section) {
  switch (section) {
    case kPayersSection: return payersHeaderTitle();
    case kParticipantsSection: return foundation::NamedText::words(localizedString("EXPENSES_PARTICIPANTS"));
    case kExtraSection: return foundation::NamedText::words(localizedString("EXPENSES_EXTRA"));
    // Other sections get an empty NamedText, not nullopt.
    default: return foundation::NamedText();
  }
}

std::optional<std::string> ExpenseDetailsController::titleForFooterInSection(uikit::UITableView&, size_t section) {
  // Only the payers section has footer text; every other section returns an empty string. The
  // total is refreshed before its text is read.
  if (section != kPayersSection) return std::string();
  updateTotal();
  return foundation::stringWithFormat(localizedString("EXPENSE_TOTAL"), {expense ? expense->totalText() : std::string()});
}

std::shared_ptr<uikit::UIView> ExpenseDetailsController::viewForFooterInSection(uikit::UITableView& tableView,
                                                                               size_t section) {
  if (section != kPayersSection) return uikit::UITableViewController::viewForFooterInSection(tableView, section);
  // The footer is as wide as the table and one row tall. Its label is kept in totalFooterLabel so
  // updateTotal can write into it, and that label, not the footer view, is what gets returned.
  auto footer = uikit::make<ExpenseDetailsFooterView>(uikit::Rect::make(0, 0, tableView.frame.width(), kRowHeight));
  totalFooterLabel = footer->totalFooterLabel;
  updateTotal();
  return totalFooterLabel;
}

std::optional<double> ExpenseDetailsController::heightForFooterInSection(uikit::UITableView&, size_t section) {
  // Zero height leaves every other section without a footer.
  return section == kPayersSection ? kPayersFooterHeight : 0;
}

std::optional<double> ExpenseDetailsController::heightForRowAtIndexPath(uikit::UITableView&, const IndexPath& indexPath) {
  // The date row grows to hold the picker only while it is expanded.
  if (indexPath.section == kDetailsSection && indexPath.row == 1) {
    return dateCellExpanded ? kExpandedDateRowHeight : kRowHeight;
  }
  if (indexPath.section == kParticipantsSection || (indexPath.section == kExtraSection && indexPath.row == 0)) {
    return std::nullopt;  // as tall as the content
  }
  return kRowHeight;
}

bool ExpenseDetailsController::canEditRowAtIndexPath(uikit::UITableView&, const IndexPath& indexPath) {
  // Only the list sections enter editing; their add rows get the Insert style from
  // editingStyleForRowAtIndexPath.
  return indexPath.section == kPayersSection || indexPath.section == kParticipantsSection;
}

uikit::UITableViewCellEditingStyle ExpenseDetailsController::editingStyleForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                          const IndexPath& indexPath) {
  if (indexPath.section != kPayersSection && indexPath.section != kParticipantsSection) {
    return uikit::UITableViewCellEditingStyle::None;
  }
  // count is the number of object rows. For example, with 2 payers the section has 3 rows: rows 0
  // and 1 get Delete and row 2 gets Insert.
  const size_t count = numberOfRowsInSection(tableView, indexPath.section) - 1;
  return indexPath.row < count ? uikit::UITableViewCellEditingStyle::Delete : uikit::UITableViewCellEditingStyle::Insert;
}

std::optional<std::string> ExpenseDetailsController::deletionNounForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                   const IndexPath& indexPath) {
  switch (indexPath.section) {
    case kPayersSection: return localizedString("EXPENSES_PAYER_NOUN");
    case kParticipantsSection:
      // Its add row adds several at once.
      return localizedString(indexPath.row + 1 < numberOfRowsInSection(tableView, indexPath.section)
                                 ? "EXPENSES_PARTICIPANT_NOUN"
                                 : "EXPENSES_PARTICIPANTS_NOUN");
    default: return std::nullopt;
  }
}

std::optional<std::string> ExpenseDetailsController::identityForRowAtIndexPath(uikit::UITableView&,
                                                                               const IndexPath& indexPath) {
  // Object rows are named by their object's ID, so the identity follows the object rather than its
  // position. The add row gets "add/" followed by the section index.
  auto identity = [&](const auto& objects) -> std::string {
    if (indexPath.row < objects.size()) return objects[indexPath.row]->objectID().description();
    return "add/" + std::to_string(indexPath.section);
  };
  switch (indexPath.section) {
    case kPayersSection: return identity(payersInOrder());
    case kParticipantsSection: return identity(participantsInOrder());
    default: return std::nullopt;
  }
}

void ExpenseDetailsController::commitEditingStyle(uikit::UITableView&, uikit::UITableViewCellEditingStyle style,
                                                  const IndexPath& indexPath) {
  using Style = uikit::UITableViewCellEditingStyle;
  // Delete and Insert go by section; any other pairing of style and section does nothing.
  if (style == Style::Delete && indexPath.section == kPayersSection) {
    deletePayerAt(indexPath.row);
  } else if (style == Style::Delete && indexPath.section == kParticipantsSection) {
    deleteParticipantAt(indexPath.row);
  } else if (style == Style::Insert && indexPath.section == kPayersSection) {
    addPayers();
  } else if (style == Style::Insert && indexPath.section == kParticipantsSection) {
    addParticipants();
  }
}

// The payer leaves the expense and is deleted from its context before its row fades out; the total
// is refreshed afterwards and a full reload follows. With no expense or a row out of range, only
// the refresh and the reload run.
void ExpenseDetailsController::deletePayerAt(size_t row) {
  auto payers = payersInOrder();
  if (expense && row < payers.size()) {
    Payer* payer = payers[row];
    expense->removePayersObject(payer);
    if (auto* c = expense->managedObjectContext()) c->deleteObject(payer);
    tableView()->deleteRowsAtIndexPaths({IndexPath(kPayersSection, row)}, uikit::UITableViewRowAnimation::Fade);
  }
  updateTotal();
  tableView()->reloadData();
}

void ExpenseDetailsController::deleteParticipantAt(size_t row) {
  auto participants = participantsInOrder();
  // Unlike deletePayerAt, a bad row or a missing expense returns without any reload, and no total
  // update happens on either path.
  if (!expense || row >= participants.size()) return;
  Participant* participant = participants[row];
  expense->removeParticipantsObject(participant);
  if (auto* c = expense->managedObjectContext()) c->deleteObject(participant);
  tableView()->deleteRowsAtIndexPaths({IndexPath(kParticipantsSection, row)}, uikit::UITableViewRowAnimation::Fade);
  tableView()->reloadData();
}

// The payer picker gets this controller's trip, while addParticipants passes the expense's own
// trip and this controller's context.
void ExpenseDetailsController::addPayers() { PayersDisplayService::presentAddPayers(*this, trip.get(), expense.get()); }

void ExpenseDetailsController::addParticipants() {
  ParticipantsDisplayService::showSelectParticipants(*this, expense ? expense->trip() : nullptr, expense.get(), context_);
}

void ExpenseDetailsController::didSelectRowAtIndexPath(uikit::UITableView& tableView, const IndexPath& indexPath) {
  // count is the index of the add row in the payers and participants sections.
  const size_t count = numberOfRowsInSection(tableView, indexPath.section) - 1;
  switch (indexPath.section) {
    case kDetailsSection:
      if (indexPath.row == 0) {
        if (expenseNameTextField) (void)expenseNameTextField->becomeFirstResponder();
      } else {
        // Toggles the picker in place. The empty beginUpdates/endUpdates pair makes the table ask
        // for row heights again and animate the date row's new height without reloading the cell.
        dateCellExpanded = !dateCellExpanded;
        if (datePicker) datePicker->hidden = !dateCellExpanded;
        tableView.beginUpdates();
        tableView.endUpdates();
      }
      break;
    case kPayersSection:
      // Of a list section's rows, only the add row acts on a tap here.
      if (indexPath.row == count) addPayers();
      break;
    case kParticipantsSection:
      if (indexPath.row == count) addParticipants();
      break;
    case kDeleteSection:
      // Guarded by the same flag that leaves the delete section out for a new expense.
      if (!isExpenseIsNew) confirmDeleteExpense();
      break;
    default:
      break;
  }
}

}  // namespace tallify
