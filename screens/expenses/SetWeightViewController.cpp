/*
 * Edits one participant's share. A switch chooses between a weight and a direct amount with its
 * currency, and the table shows rows only in the section of the chosen mode. viewDidLoad builds
 * the cells once, cellForRowAtIndexPath returns them as fixed objects, and fillFields copies the
 * participant into them. Each edit writes straight to the participant: the mode on a switch
 * change, the numbers when a field ends editing, the currency when one is picked. After each write
 * the delegate is asked to reload, with this controller as the sender. validate checks only the
 * field of the current mode.
 */
#include "screens/expenses/SetWeightViewController.h"

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/Member.h"
#include "model/ParseDecimal.h"
#include "model/Participant.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Layout.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "screens/trips/UIHelper.h"
#include "screens/trips/ValidateDecimalField.h"

namespace tallify {

using foundation::localizedString;

namespace {

std::string localized(const std::optional<foundation::Decimal>& value) {
  // A null value gives empty text; otherwise the value is written in the current locale's
  // notation.
  return value ? foundation::descriptionWithLocale(*value, foundation::Locale::current()) : "";
}

// A row of a field with its name drawn before it: the name stays in view once the field
// holds a value, where a placeholder would be gone.
std::shared_ptr<uikit::UITableViewCell> fieldCell(const std::string& name, const std::shared_ptr<uikit::UITextField>& field) {
  constexpr double kNameWidth = 96;
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, "");
  auto label = uikit::make<uikit::UILabel>();
  label->text = name;
  // The name label is 96 points wide from x = 16. The field starts at 16 + 96 + 8 = 120, fills the
  // row's height and stops 16 points from the right edge.
  material::layout(cell->contentView(), label).centerY(0).left(16).width(kNameWidth);
  material::layout(cell->contentView(), field).topBottom(0, 0).left(16 + kNameWidth + 8).right(16);
  return cell;
}

}  // namespace

// --- Set-up --------------------------------------------------------------------------------------

void SetWeightViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  // The title is the member's name. It is empty when the participant, its trip member or the
  // member is missing.
  Member* member = participant && participant->tripMember() ? participant->tripMember()->member() : nullptr;
  setTitle(member ? member->name().value_or("") : "");

  // The static cells.
  participationModeSwitch = uikit::make<uikit::UISwitch>();
  participationModeSwitch->addTarget(uikit::weakAction(*this, &SetWeightViewController::modeValueChanged),
                                     uikit::UIControlEvents::ValueChanged);
  modeCell_ = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, "");
  modeCell_->textLabel()->text = localizedString("EXPENSES_PARTICIPANT_DIRECT");
  material::layout(modeCell_->contentView(), participationModeSwitch).centerY(0).right(16);
  directAmountTextField = uikit::make<uikit::UITextField>();
  directAmountTextField->placeholder = localizedString("EXPENSES_PARTICIPANT_DIRECT_AMOUNT");
  // The placeholder text also serves as the row's name label.
  directAmountCell = fieldCell(directAmountTextField->placeholder, directAmountTextField);
  directCurrencyLabel = uikit::make<uikit::UILabel>();
  directCurrencyCell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, "");
  directCurrencyCell->textLabel()->text = localizedString("EXPENSES_PARTICIPANT_DIRECT_CURRENCY");
  directCurrencyCell->accessoryView = directCurrencyLabel;
  directCurrencyCell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  // A tap on the currency row triggers kSegueSetCurrency, which prepareForSegue configures.
  directCurrencyCell->triggeredSegue = kSegueSetCurrency;
  participationWeight = uikit::make<uikit::UITextField>();
  participationWeight->placeholder = localizedString("EXPENSES_PARTICIPANT_WEIGHT");
  weightCell = fieldCell(participationWeight->placeholder, participationWeight);

  // Runs only after every field, switch and label exists, since fillFields writes into them
  // without checks.
  fillFields();
  for (const auto& field : {participationWeight, directAmountTextField}) {
    field->keyboardType = uikit::UIKeyboardType::DecimalPad;
    // Both numeric fields report to this controller, so ending an edit reaches
    // storeParticipationValues and each key press reaches shouldChangeCharactersInRange.
    field->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
  }
  // In weight mode the weight field takes the focus at once.
  if (!isDirect()) (void)participationWeight->becomeFirstResponder();
  auto table = tableView();
  table->setTableFooterView(uikit::make<uikit::UIView>());
  table->setTableHeaderView(uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, table->frame.width(), 0.01)));
}

// A missing participant counts as weight mode.
bool SetWeightViewController::isDirect() const { return participant && participant->direct(); }

void SetWeightViewController::fillFields() {
  if (participant) {
    participationWeight->setText(localized(participant->weight()));
    participationModeSwitch->setOn(participant->direct());
    auto direct = participant->directAmount();
    // A stored zero amount shows as an empty field, the inverse of storeParticipationValues
    // turning empty text into zero.
    directAmountTextField->setText(direct && direct->isZero() ? "" : localized(direct));
  }
  fillCurrencyLabel();
  tableView()->reloadData();
}

void SetWeightViewController::fillCurrencyLabel() {
  Currency* currency = participant ? participant->directCurrency() : nullptr;
  directCurrencyLabel->text = currency ? currency->shortName().value_or("") : "";
}

// --- What it shows -------------------------------------------------------------------------------

size_t SetWeightViewController::numberOfRowsInSection(uikit::UITableView&, size_t section) {
  // Without a participant, each section shows its one row whatever the mode.
  if (!participant) return 1;
  switch (section) {
    case kModeSection:
      return 1;
    case kDirectSection:
      // Direct mode shows two rows here (amount, currency) and none in the weight section; weight
      // mode does the reverse. default covers the weight section.
      return isDirect() ? 2 : 0;
    default:
      return isDirect() ? 0 : 1;
  }
}

std::shared_ptr<uikit::UITableViewCell> SetWeightViewController::cellForRowAtIndexPath(uikit::UITableView&,
                                                                                       const uikit::IndexPath& indexPath) {
  switch (indexPath.section) {
    case kModeSection:
      return modeCell_;
    case kDirectSection:
      // Row 0 is the amount field and row 1 the currency row.
      return indexPath.row == 0 ? directAmountCell : directCurrencyCell;
    default:
      return weightCell;
  }
}

std::optional<double> SetWeightViewController::heightForHeaderInSection(uikit::UITableView&, size_t section) {
  if (!participant || section == kModeSection) return 32;
  // shown is true for the current mode's section. For example, with direct on, the direct section
  // gets a 1-point header and the weight section a 32-point one.
  const bool shown = (section == kDirectSection) == isDirect();
  return shown ? 1 : 32;
}

std::optional<double> SetWeightViewController::heightForFooterInSection(uikit::UITableView&, size_t section) {
  if (!participant || section == kModeSection) return 16;
  const bool shown = (section == kDirectSection) == isDirect();
  // The current mode's section gets a 16-point footer; the row-less hidden section gets 1 point.
  return shown ? 16 : 1;
}

std::shared_ptr<uikit::UIView> SetWeightViewController::viewForHeaderInSection(uikit::UITableView&, size_t section) {
  if (!participant || section == kModeSection) return nullptr;
  const bool shown = (section == kDirectSection) == isDirect();
  // The hidden section gets an empty zero-size view; the mode section and the current mode's
  // section get null.
  return shown ? nullptr : uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, 0, 0));
}

std::shared_ptr<uikit::UIView> SetWeightViewController::viewForFooterInSection(uikit::UITableView& tableView,
                                                                               size_t section) {
  // Footers follow the same rule as headers.
  return viewForHeaderInSection(tableView, section);
}

// --- What the user does --------------------------------------------------------------------------

void SetWeightViewController::didSelectRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath& indexPath) {
  // Focuses the field of the tapped row; the currency row is handled by its segue instead.
  if (indexPath.section == kDirectSection && indexPath.row == 0) (void)directAmountTextField->becomeFirstResponder();
  if (indexPath.section == kWeightSection) (void)participationWeight->becomeFirstResponder();
}

void SetWeightViewController::modeValueChanged() {
  // The mode is stored as 1 or 0 straight away, not on Save.
  if (participant) participant->setIsDirect(participationModeSwitch->isOn() ? 1 : 0);
  // Reloads first so the newly shown field's row exists before it is focused.
  tableView()->reloadData();
  // A field that cannot take the focus now just leaves the keyboard where it was.
  (void)(participationModeSwitch->isOn() ? directAmountTextField : participationWeight)->becomeFirstResponder();
  if (auto d = delegate.lock()) d->reloadData(std::any(shared_from_this()));
}

void SetWeightViewController::textFieldDidEndEditing(uikit::UITextField& textField) { storeParticipationValues(textField); }

void SetWeightViewController::storeParticipationValues(uikit::UITextField& textField) {
  if (!participant) return;
  const std::string& text = textField.text();
  if (&textField == participationWeight.get()) {
    // An empty weight stores one and an empty amount stores zero. Any other text is passed to
    // parseDecimal.
    participant->setWeight(text.empty() ? foundation::Decimal::one() : parseDecimal(text));
  } else if (&textField == directAmountTextField.get()) {
    participant->setDirectAmount(text.empty() ? foundation::Decimal::zero() : parseDecimal(text));
  } else {
    // Any other field writes nothing and does not notify the delegate.
    return;
  }
  if (auto d = delegate.lock()) d->reloadData(std::any(shared_from_this()));
}

bool SetWeightViewController::shouldChangeCharactersInRange(uikit::UITextField&, uikit::TextRange, const std::string&) {
  // Each key press removes the left view from both fields and always lets the edit through.
  participationWeight->setLeftView(nullptr);
  directAmountTextField->setLeftView(nullptr);
  return true;
}

bool SetWeightViewController::validate() {
  // Checks only the current mode's field. showErrorInfo is the action the check is handed.
  auto field = isDirect() ? directAmountTextField : participationWeight;
  return UIHelper::validatePositiveNumber(field.get(), field->text(),
                                          uikit::weakAction(*this, &SetWeightViewController::showErrorInfo),
                                          localizedString("EXPENSES_VALIDATION_COEF_ZERO"));
}

void SetWeightViewController::showErrorInfo() {
  // Says what is wrong with the text the check refused.
  auto field = isDirect() ? directAmountTextField : participationWeight;
  const std::string message =
      numberRefusalMessage(numberRefusal(field->text()), localizedString("EXPENSES_VALIDATION_COEF_ZERO"));
  auto alert = uikit::UIAlertController::alertControllerWithTitle(localizedString("COMMON_VALIDATION_ERROR_TITLE"),
                                                                  message, uikit::UIAlertControllerStyle::Alert);
  alert->addAction(uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default));
  presentViewController(alert, true);
}

void SetWeightViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  // Ignores any segue other than the currency one.
  if (segue.identifier() != kSegueSetCurrency) return;
  auto picker = std::dynamic_pointer_cast<TripFilteredCurrenciesViewController>(segue.destinationViewController());
  if (!picker || !participant) return;
  if (auto services = AppServices::shared()) picker->managedObjectContext = services->viewContext();
  picker->isAllowMultipleSelection = false;
  // Single selection, seeded with the participant's current currency when there is one.
  picker->selectedCurrencies.clear();
  if (Currency* current = participant->directCurrency())
    picker->selectedCurrencies.push_back(std::static_pointer_cast<Currency>(current->sharedFromThis()));
  // The trip comes through the expense; the picker gets null when the participant has no expense.
  Trip* trip = participant->expense() ? participant->expense()->trip() : nullptr;
  picker->trip = trip ? std::static_pointer_cast<Trip>(trip->sharedFromThis()) : nullptr;
  picker->delegate = uikit::weakAs<CurrencySelectControllerDelegate>(this);
}

void SetWeightViewController::didSelectCurrencies(CurrenciesViewController&, CurrencySet& selectedCurrencies, bool) {
  // Only a choice of exactly one currency is taken; otherwise nothing changes.
  if (selectedCurrencies.size() == 1 && participant) {
    participant->setDirectCurrency(selectedCurrencies.front().get());
    fillCurrencyLabel();
    if (auto d = delegate.lock()) d->reloadData(std::any(shared_from_this()));
  }
  // The picker is popped in every case, whether or not a currency was taken.
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace tallify
