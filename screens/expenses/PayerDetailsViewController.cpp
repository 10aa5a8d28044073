/*
 * Edits one payer's amount and currency. viewDidLoad builds the amount field, either a row of
 * currency buttons or a single chooser, and the OK and Cancel buttons. fillValues then loads the
 * existing payer's values, or a zero amount in the trip's main currency, and updateCurrencyMarks
 * shows the chosen currency in the label and the buttons. Currency choices go straight into an
 * existing payer, and so do amounts once editing ends on a valid number. A new payer is made only
 * by save, which adds it to the expense and dismisses the screen; the delegate is told to reload
 * after each write.
 */
#include "screens/expenses/PayerDetailsViewController.h"

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/Factories.h"
#include "model/Member.h"
#include "model/ParseDecimal.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "model/TripSummary.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Layout.h"
#include "platform/material/RobotoFont.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "screens/trips/ValidateDecimalField.h"

namespace tallify {

using foundation::localizedString;

namespace {

// A missing currency, or one without a short name, gives an empty code. Buttons are titled with
// this code and are matched back to currencies by it.
std::string codeOf(const Currency* currency) { return currency ? currency->shortName().value_or("") : ""; }

// What the amount field says for an amount of 0 or less, or none.
std::string notPositiveMessage() { return localizedString("PAYER_AMOUNT_VALIDATION"); }

}  // namespace

// --- Set-up --------------------------------------------------------------------------------------

void PayerDetailsViewController::viewDidLoad() {
  uikit::UIViewController::viewDidLoad();
  auto root = view();
  root->backgroundColor = material::Color::white;

  // The placeholder text is replaced by the localized label carrying the currency code whenever
  // updateCurrencyMarks runs with a currency set. "Amount" stays only when there is none.
  amountLabel = uikit::make<uikit::UILabel>();
  amountLabel->text = "Amount";
  amountField = uikit::make<material::ErrorTextField>();
  amountField->placeholder = localizedString("PAYER_AMOUNT_TITLE");
  amountField->setLeftView(amountLabel);
  amountField->leftViewMode = uikit::UITextFieldViewMode::Always;
  amountField->font = material::RobotoFont::regular(24);
  amountField->clearButtonMode = uikit::UITextFieldViewMode::WhileEditing;
  amountField->keyboardType = uikit::UIKeyboardType::DecimalPad;
  amountField->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
  // The error text is set up front but hidden. showErrorInfo reveals it, and textFieldShouldClear
  // hides it again.
  amountField->error = notPositiveMessage();
  amountField->errorColor = material::Color::red.base;
  amountField->isErrorRevealed = false;

  // Must run before the bar is filled below, because the bar reads currencyButtons and the
  // chooser.
  makeCurrencyButtons();

  saveButton = uikit::make<material::Button>(localizedString("COMMON_OK"));
  cancelButton = uikit::make<material::Button>(localizedString("COMMON_CANCEL"));
  for (const auto& button : {saveButton, cancelButton}) {
    button->tintColor = material::Color::white;
    button->setTitleColor(material::Color::white);
  }
  saveButton->addTarget(uikit::weakAction(*this, &PayerDetailsViewController::save),
                        uikit::UIControlEvents::TouchUpInside);
  cancelButton->addTarget(uikit::weakAction(*this, &PayerDetailsViewController::cancel),
                          uikit::UIControlEvents::TouchUpInside);

  bottomBar = uikit::make<material::Bar>();
  // makeCurrencyButtons leaves currencyButtons empty when there are more than five currencies, so
  // this else-branch is reached only in that case. For example, 3 currencies give 3 buttons, while
  // 7 give the chooser alone.
  if (!currencyButtons.empty()) {
    bottomBar->setCenterViews({currencyButtons.begin(), currencyButtons.end()});
  } else if (!tripCurrencies(expense ? expense->trip() : nullptr).empty()) {
    bottomBar->setCenterViews({singleCurrencyButton});
  }
  // A trip without any currency leaves the bar empty: an untitled chooser would lead nowhere.
  material::layout(root, amountField).center(0, -100).leftRight(20, 20);
  material::layout(root, bottomBar).center(0, -30).leftRight(20, 20);

  // Needs the field and the buttons made above, because it writes the text and marks the currency.
  fillValues();
  // Whose amount it is: the screen is titled with the payer's name.
  Member* member = tripMember ? tripMember->member() : nullptr;
  setTitle(member ? member->name().value_or("") : "");

  // Only a new payer gets OK and Cancel in place of the back button. An existing payer leaves by
  // Back, which refreshes the delegate in viewWillDisappear.
  if (!payer) {
    auto& item = navigationItem();
    item->leftViews = {cancelButton};
    item->rightViews = {saveButton};
    item->hidesBackButton = true;
  }
  // The snapshot is taken after fillValues, so the loaded values count as unchanged;
  // isModalInPresentation compares against it.
  textsAtOpen_.take({amountField});
  currencyAtOpen_ = currency;
  (void)amountField->becomeFirstResponder();
  root->layoutIfNeeded();
}

bool PayerDetailsViewController::isModalInPresentation() const {
  // The currency is compared by pointer identity with the one shown at open. An existing payer's
  // screen is never modal.
  return !payer && (textsAtOpen_.changed() || currency != currencyAtOpen_);
}

void PayerDetailsViewController::makeCurrencyButtons() {
  // Clearing first means a second call rebuilds the buttons instead of adding to them.
  currencyButtons.clear();
  const auto currencies = tripCurrencies(expense ? expense->trip() : nullptr);
  if (currencies.empty()) return;
  // With 6 or more currencies (above kMaxCurrencyButtons), only the orange chooser is styled and
  // wired. With 5 or fewer, each currency gets one white button titled with its code.
  if (currencies.size() > kMaxCurrencyButtons) {
    singleCurrencyButton->setTitleColor(material::Color::white);
    singleCurrencyButton->backgroundColor = material::Color::orange.base;
    singleCurrencyButton->constraints.width = kChooserWidth;
    singleCurrencyButton->setImage(uikit::UIImage::imageNamed("angle-right"));
    singleCurrencyButton->tintColor = material::Color::white;
    singleCurrencyButton->addTarget(uikit::weakAction(*this, &PayerDetailsViewController::onSingleCurrencySelect),
                                    uikit::UIControlEvents::TouchUpInside);
    return;
  }
  for (Currency* c : currencies) {
    auto button = uikit::make<PayerCurrencyButton>(codeOf(c), material::Color::orange.base);
    button->backgroundColor = material::Color::white;
    button->constraints.width = kCurrencyButtonWidth;
    button->addTarget(uikit::weakAction(*this, &PayerDetailsViewController::onCurrencySelectWithButton),
                      uikit::UIControlEvents::TouchUpInside);
    currencyButtons.push_back(button);
  }
}

void PayerDetailsViewController::fillValues() {
  // For an existing payer, the member comes from the payer itself and replaces any tripMember set
  // from outside.
  if (payer) {
    Payer* p = payer.get();
    tripMember = p->tripMember() ? std::static_pointer_cast<TripMember>(p->tripMember()->sharedFromThis()) : nullptr;
    amount = p->amount();
    currency = p->currency() ? std::static_pointer_cast<Currency>(p->currency()->sharedFromThis()) : nullptr;
  } else {
    // A new payer starts at zero in the trip's main currency, or with no currency when the
    // expense, trip or main currency is missing.
    amount = foundation::Decimal(0);
    Currency* main = expense && expense->trip() ? expense->trip()->mainCurrency() : nullptr;
    currency = main ? std::static_pointer_cast<Currency>(main->sharedFromThis()) : nullptr;
  }
  // A missing or zero amount leaves the field empty so the placeholder shows. Any other amount is
  // written using the current locale's conventions.
  if (!amount) {
    amountField->setText("");
  } else {
    amountField->setText(amount->isZero() ? "" : foundation::descriptionWithLocale(*amount, foundation::Locale::current()));
  }
  updateCurrencyMarks();
}

void PayerDetailsViewController::updateCurrencyMarks() {
  // With no currency, the label and the marks keep whatever they showed before.
  if (!currency) return;
  const std::string code = codeOf(currency.get());
  amountLabel->text = foundation::localizedStringWithFormat("PAYER_AMOUNT_LABEL", {code});
  // With no buttons, the code goes on the chooser's title; this happens even when the trip has no
  // currencies and the chooser is not in the bar.
  if (currencyButtons.empty()) {
    singleCurrencyButton->setTitle(code);
    return;
  }
  for (const auto& button : currencyButtons) {
    const std::string title = button->titleForState(uikit::UIControlState::Normal);
    // Buttons are titled by codeOf, so an empty title comes only from a currency without a short
    // name, and marking stops at that button.
    if (title.empty()) break;
    const bool chosen = title == code;
    // The chosen button is drawn orange and underlined; the others are drawn teal.
    button->setTitleColor(chosen ? material::Color::orange.base : material::Color::teal.base);
    button->isTitleUnderlined = chosen;
  }
}

// --- What the user does --------------------------------------------------------------------------

void PayerDetailsViewController::setCurrency(Currency* chosen) {
  // Reached from the picker's answer. An existing payer takes the currency at once, while a new
  // one gets it only in save. A null choice clears the screen's currency but leaves the payer's.
  currency = chosen ? std::static_pointer_cast<Currency>(chosen->sharedFromThis()) : nullptr;
  if (payer && chosen) payer->setCurrency(chosen);
  updateCurrencyMarks();
}

void PayerDetailsViewController::onCurrencySelectWithButton(uikit::UIControl& control) {
  auto* button = dynamic_cast<uikit::UIButton*>(&control);
  if (!button) return;
  const std::string title = button->titleForState(uikit::UIControlState::Normal);
  Currency* found = nullptr;
  // The first trip currency whose code equals the button's title wins. With no match, the screen's
  // currency becomes null, the payer keeps its own, and updateCurrencyMarks changes nothing.
  for (Currency* c : tripCurrencies(expense ? expense->trip() : nullptr)) {
    if (codeOf(c) == title) {
      found = c;
      break;
    }
  }
  currency = found ? std::static_pointer_cast<Currency>(found->sharedFromThis()) : nullptr;
  if (payer && found) payer->setCurrency(found);
  updateCurrencyMarks();
}

// The screen is passed as the sender, but prepareForSegue ignores it.
void PayerDetailsViewController::onSingleCurrencySelect() { performSegue(kSegueSetCurrency, std::any(shared_from_this())); }

void PayerDetailsViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  // Prepares only the currency picker: a single-selection list preselected with the current
  // currency, scoped to the expense's trip, with this screen as its delegate.
  if (segue.identifier() != kSegueSetCurrency) return;
  auto picker = std::dynamic_pointer_cast<TripFilteredCurrenciesViewController>(segue.destinationViewController());
  if (!picker) return;
  // The context comes from the app services, not from the expense. Without shared services it is
  // left unset.
  if (auto services = AppServices::shared()) picker->managedObjectContext = services->viewContext();
  picker->isAllowMultipleSelection = false;
  picker->selectedCurrencies.clear();
  if (currency) picker->selectedCurrencies.push_back(currency);
  Trip* trip = expense ? expense->trip() : nullptr;
  picker->trip = trip ? std::static_pointer_cast<Trip>(trip->sharedFromThis()) : nullptr;
  picker->delegate = uikit::weakAs<CurrencySelectControllerDelegate>(this);
}

void PayerDetailsViewController::didSelectCurrencies(CurrenciesViewController&, CurrencySet& selectedCurrencies, bool) {
  // Only a one-currency answer is taken; an empty or larger set changes nothing. The picker is
  // popped either way.
  if (selectedCurrencies.size() == 1) setCurrency(selectedCurrencies.front().get());
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

bool PayerDetailsViewController::validate() {
  // Without a field this answers false. The refusal shown is the not-positive message.
  return amountField && validateDecimalField(*amountField, notPositiveMessage());
}

void PayerDetailsViewController::textFieldDidEndEditing(uikit::UITextField&) {
  // An invalid entry leaves both the amount and the payer as they were.
  if (!amountField || !validateDecimalField(*amountField, notPositiveMessage())) return;
  // An empty field that passes validation keeps the last amount rather than writing zero.
  if (amountField->text().empty()) return;
  amount = parseDecimal(amountField->text());
  // For a new payer the amount is only remembered here; save writes it.
  if (!payer) return;
  payer->setAmount(amount);
  if (auto d = delegate.lock()) d->reloadData(std::any(shared_from_this()));
}

void PayerDetailsViewController::save() {
  if (!amountField || !validateDecimalField(*amountField, notPositiveMessage())) return;
  // OK may come while the field is still being edited: what it shows is the amount.
  amount = parseDecimal(amountField->text());
  auto* context = expense ? expense->managedObjectContext() : nullptr;
  // Without a member, an expense or its context, nothing is made and the screen stays open.
  if (!tripMember || !expense || !context) return;
  // Keeps the screen alive so it can still be handed to the delegate after the dismissal has
  // started.
  auto keep = shared_from_this();
  // Makes the payer through the factory. Once payer is set, isModalInPresentation answers false,
  // and nothing here saves the context.
  payer = addPayerToExpense(tripMember.get(), expense.get(), context);
  if (!payer) return;
  payer->setAmount(amount);
  payer->setCurrency(currency.get());
  expense->addPayersObject(payer.get());
  dismissViewControllerAnimated(true, [] {});
  if (auto d = delegate.lock()) d->reloadData(std::any(keep));
}

void PayerDetailsViewController::cancel() { dismissViewControllerAnimated(true, [] {}); }

// This also runs after save and cancel dismiss the screen, so after save the delegate is asked to
// reload twice.
void PayerDetailsViewController::viewWillDisappear(bool animated) {
  if (auto d = delegate.lock()) d->reloadData(std::any(shared_from_this()));
  uikit::UIViewController::viewWillDisappear(animated);
}

void PayerDetailsViewController::showErrorInfo() {
  if (amountField) amountField->isErrorRevealed = true;
  // The field is marked first, then an alert with a single OK explains the zero-amount rule.
  auto alert = uikit::UIAlertController::alertControllerWithTitle(localizedString("COMMON_VALIDATION_ERROR_TITLE"),
                                                                  localizedString("EXPENSES_VALIDATION_AMOUNT_ZERO"),
                                                                  uikit::UIAlertControllerStyle::Alert);
  alert->addAction(uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default));
  presentViewController(alert, true);
}

bool PayerDetailsViewController::textFieldShouldClear(uikit::UITextField& textField) {
  // Clearing hides the error mark, and answering true lets the field clear.
  if (auto* field = dynamic_cast<material::ErrorTextField*>(&textField)) field->isErrorRevealed = false;
  return true;
}

bool PayerDetailsViewController::textFieldShouldReturn(uikit::UITextField& textField) {
  // Return handling is shared with the other decimal fields and uses the same not-positive
  // message.
  return returnInDecimalField(textField, notPositiveMessage());
}

}  // namespace tallify
