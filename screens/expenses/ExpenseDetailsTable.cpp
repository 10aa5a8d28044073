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
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/StringTable.h"
#include "platform/photos/Photos.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ParticipantsDisplayService.h"
#include "screens/expenses/PayersDisplayService.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;
using uikit::IndexPath;

namespace {

std::string memberName(const TripMember* tripMember) {
  const Member* member = tripMember ? tripMember->member() : nullptr;
  return member ? member->name().value_or("") : "";
}

// The shortest text that reads back as the same double.
std::string shortest(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// A row showing no text of its own (no comment, no place yet) is read aloud by what it is
// for; one that shows its value is read by that value.
std::optional<std::string> rowName(const std::string& shown, const char* titleKey) {
  if (!shown.empty()) return std::nullopt;
  return localizedString(titleKey);
}

const uikit::UIColor kZeroShareColor = uikit::UIColor{1, 1, 177.0 / 255.0, 1};

}  // namespace

size_t ExpenseDetailsController::numberOfSectionsInTableView(uikit::UITableView&) { return isExpenseIsNew ? 4 : 5; }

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
    case kDetailsSection:
      if (row == 0) {
        // A reload while the name is being typed keeps what was typed.
        if (expenseNameTextField && expenseNameTextField->isEditing()) expenseName = expenseNameTextField->text();
        auto cell = std::dynamic_pointer_cast<ExpenseNameCell>(tableView.dequeueReusableCellWithIdentifier(kNameCell, indexPath));
        if (cell && expense) {
          cell->expenseNameTextField->setText(expenseName);
          cell->expenseNameTextField->placeholder = localizedString("EXPENSES_NAME_PLACEHOLDER");
          cell->expenseNameTextField->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
          if (isExpenseIsNew && isFirstLoad) {
            (void)cell->expenseNameTextField->becomeFirstResponder();
            isFirstLoad = false;
          }
        }
        expenseNameTextField = cell ? cell->expenseNameTextField : nullptr;
        return cell ? cell : uikit::make<uikit::UITableViewCell>();
      } else {
        auto cell = std::dynamic_pointer_cast<ExpenseDateCell>(tableView.dequeueReusableCellWithIdentifier(kDateCell, indexPath));
        dateLabel = cell ? cell->expenseDateLabel : nullptr;
        datePicker = cell ? cell->datePicker : nullptr;
        if (!cell) return uikit::make<uikit::UITableViewCell>();
        if (expense && expenseDate) {
          cell->expenseDateLabel->text = dateFormatter ? dateFormatter->stringFromDate(*expenseDate) : "";
          cell->datePicker->setDate(*expenseDate);
        }
        cell->datePicker->hidden = !dateCellExpanded;
        cell->datePicker->removeAllTargets();
        cell->datePicker->addTarget(uikit::weakAction(*this, &ExpenseDetailsController::dateChanged),
                                    uikit::UIControlEvents::ValueChanged);
        return cell;
      }
    case kPayersSection: {
      auto payers = payersInOrder();
      if (row < payers.size()) {
        auto cell = std::dynamic_pointer_cast<PayersCell>(tableView.dequeueReusableCellWithIdentifier(kPayersCell, indexPath));
        if (!cell) return uikit::make<uikit::UITableViewCell>();
        Payer* payer = payers[row];
        cell->payersLabel->text = memberName(payer->tripMember());
        cell->payerAmountLabel->text = AmountFormatter::formatAmount(payer->amount(), payer->currency()).value_or("");
        cell->triggeredSegue = kSegueSetPayerDetails;
        return cell;
      }
      auto cell = tableView.dequeueReusableCellWithIdentifier(kAddPayerCell, indexPath);
      cell->textLabel()->text = localizedString("EXPENSES_ADD_PAYER");
      return cell;
    }
    case kParticipantsSection: {
      auto participants = participantsInOrder();
      if (row < participants.size()) {
        auto cell = std::dynamic_pointer_cast<DetailAndSubtitleCell>(
            tableView.dequeueReusableCellWithIdentifier(kParticipantCell, indexPath));
        if (!cell) return uikit::make<uikit::UITableViewCell>();
        Participant* p = participants[row];
        cell->titleLabel->text = memberName(p->tripMember());
        if (p->direct()) {
          cell->detailLabel->text = AmountFormatter::formatAmount(p->directAmount(), p->directCurrency()).value_or("");
        } else {
          cell->detailLabel->text =
              p->weight() ? foundation::descriptionWithLocale(*p->weight(), foundation::Locale::current()) : "";
        }
        cell->subtitleLabel->text = p->participantShareText(expense->displayCurrency());
        cell->backgroundColor = p->hasZeroShare() ? kZeroShareColor : uikit::UIColor::whiteColor();
        cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
        cell->editingAccessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
        cell->triggeredSegue = kSegueSetWeight;
        return cell;
      }
      auto cell = tableView.dequeueReusableCellWithIdentifier(kAddParticipantsCell, indexPath);
      cell->textLabel()->text = localizedString("EXPENSES_ADD_PARTICIPANTS");
      return cell;
    }
    case kExtraSection:
      if (row == 0) {
        // A reload while the name is being typed keeps what was typed.
        if (expenseNameTextField && expenseNameTextField->isEditing()) expenseName = expenseNameTextField->text();
        auto cell =
            std::dynamic_pointer_cast<ExpenseCommentCell>(tableView.dequeueReusableCellWithIdentifier(kCommentCell, indexPath));
        if (!cell) return uikit::make<uikit::UITableViewCell>();
        cell->expenseCommentLabel->text = expenseComment;
        cell->accessibilityLabel = rowName(expenseComment, "EXPENSES_COMMENT_TITLE");
        cell->triggeredSegue = kSegueEditComment;
        return cell;
      } else if (row == 1) {
        auto cell = std::dynamic_pointer_cast<PhotoCell>(tableView.dequeueReusableCellWithIdentifier(kPhotoCell, indexPath));
        if (!cell) return uikit::make<uikit::UITableViewCell>();
        ExpenseImage* image = expense ? expense->expenseImage() : nullptr;
        auto thumbnail = image ? image->thumbnail() : std::nullopt;
        auto shown = thumbnail ? photos::imageWithData(*thumbnail) : nullptr;
        cell->photoImage->image = shown ? shown : uikit::UIImage::imageNamed(kNoPhotoImage);
        cell->photoImage->accessibilityLabel = shown ? localizedString("EXPENSES_PHOTO_ALT") : "";
        cell->accessibilityLabel = localizedString("EXPENSES_PHOTO_TITLE");
        cell->triggeredSegue = kSegueSetPhoto;
        return cell;
      } else {
        auto cell = tableView.dequeueReusableCellWithIdentifier(kLocationCell, indexPath);
        auto place = expense && !isExpenseIsNew ? expense->location() : std::nullopt;
        cell->textLabel()->text = place ? shortest(place->latitude) + " , " + shortest(place->longitude) : "";
        cell->accessibilityLabel = rowName(cell->textLabel()->text, "EXPENSES_PLACE_TITLE");
        cell->triggeredSegue = kSegueViewLocation;
        return cell;
      }
    case kDeleteSection:
      if (!isExpenseIsNew) return UIHelper::getDeleteButtonCell(&tableView, localizedString("EXPENSES_DELETE_TITLE"));
      [[fallthrough]];
    default:
      return uikit::make<uikit::UITableViewCell>();
  }
}

std::string ExpenseDetailsController::payersHeaderTitle() const {
  if (auto name = suggestedPayerMemo_->suggestedPayerName(trip.get())) {
    return foundation::stringWithFormat(localizedString("EXPENSES_WHO_PAID_WITH_SUGGESTED"), {*name});
  }
  return localizedString("EXPENSES_WHO_PAID");
}

std::optional<std::string> ExpenseDetailsController::titleForHeaderInSection(uikit::UITableView&, size_t section) {
  switch (section) {
    case kPayersSection: return payersHeaderTitle();
    case kParticipantsSection: return localizedString("EXPENSES_PARTICIPANTS");
    case kExtraSection: return localizedString("EXPENSES_EXTRA");
    default: return std::string();
  }
}

std::optional<std::string> ExpenseDetailsController::titleForFooterInSection(uikit::UITableView&, size_t section) {
  if (section != kPayersSection) return std::string();
  updateTotal();
  return foundation::stringWithFormat(localizedString("EXPENSE_TOTAL"), {expense ? expense->totalText() : std::string()});
}

std::shared_ptr<uikit::UIView> ExpenseDetailsController::viewForFooterInSection(uikit::UITableView& tableView,
                                                                               size_t section) {
  if (section != kPayersSection) return uikit::UITableViewController::viewForFooterInSection(tableView, section);
  auto footer = uikit::make<ExpenseDetailsFooterView>(uikit::Rect::make(0, 0, tableView.frame.width(), kRowHeight));
  totalFooterLabel = footer->totalFooterLabel;
  updateTotal();
  return totalFooterLabel;
}

std::optional<double> ExpenseDetailsController::heightForFooterInSection(uikit::UITableView&, size_t section) {
  return section == kPayersSection ? kPayersFooterHeight : 0;
}

std::optional<double> ExpenseDetailsController::heightForRowAtIndexPath(uikit::UITableView&, const IndexPath& indexPath) {
  if (indexPath.section == kDetailsSection && indexPath.row == 1) {
    return dateCellExpanded ? kExpandedDateRowHeight : kRowHeight;
  }
  if (indexPath.section == kParticipantsSection || (indexPath.section == kExtraSection && indexPath.row == 0)) {
    return std::nullopt;  // as tall as the content
  }
  return kRowHeight;
}

bool ExpenseDetailsController::canEditRowAtIndexPath(uikit::UITableView&, const IndexPath& indexPath) {
  return indexPath.section == kPayersSection || indexPath.section == kParticipantsSection;
}

uikit::UITableViewCellEditingStyle ExpenseDetailsController::editingStyleForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                          const IndexPath& indexPath) {
  if (indexPath.section != kPayersSection && indexPath.section != kParticipantsSection) {
    return uikit::UITableViewCellEditingStyle::None;
  }
  const size_t count = numberOfRowsInSection(tableView, indexPath.section) - 1;
  return indexPath.row < count ? uikit::UITableViewCellEditingStyle::Delete : uikit::UITableViewCellEditingStyle::Insert;
}

void ExpenseDetailsController::commitEditingStyle(uikit::UITableView&, uikit::UITableViewCellEditingStyle style,
                                                  const IndexPath& indexPath) {
  using Style = uikit::UITableViewCellEditingStyle;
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
  if (!expense || row >= participants.size()) return;
  Participant* participant = participants[row];
  expense->removeParticipantsObject(participant);
  if (auto* c = expense->managedObjectContext()) c->deleteObject(participant);
  tableView()->deleteRowsAtIndexPaths({IndexPath(kParticipantsSection, row)}, uikit::UITableViewRowAnimation::Fade);
  tableView()->reloadData();
}

void ExpenseDetailsController::addPayers() { PayersDisplayService::presentAddPayers(*this, trip.get(), expense.get()); }

void ExpenseDetailsController::addParticipants() {
  ParticipantsDisplayService::showSelectParticipants(*this, expense ? expense->trip() : nullptr, expense.get(), context_);
}

void ExpenseDetailsController::didSelectRowAtIndexPath(uikit::UITableView& tableView, const IndexPath& indexPath) {
  const size_t count = numberOfRowsInSection(tableView, indexPath.section) - 1;
  switch (indexPath.section) {
    case kDetailsSection:
      if (indexPath.row == 0) {
        if (expenseNameTextField) (void)expenseNameTextField->becomeFirstResponder();
      } else {
        dateCellExpanded = !dateCellExpanded;
        if (datePicker) datePicker->hidden = !dateCellExpanded;
        tableView.beginUpdates();
        tableView.endUpdates();
      }
      break;
    case kPayersSection:
      if (indexPath.row == count) addPayers();
      break;
    case kParticipantsSection:
      if (indexPath.row == count) addParticipants();
      break;
    case kDeleteSection:
      if (!isExpenseIsNew) confirmDeleteExpense();
      break;
    default:
      break;
  }
}

}  // namespace tallify
