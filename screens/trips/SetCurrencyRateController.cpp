/*
 * Wires the two rate fields of the exchange-rate editor to one CurrencyRate. viewDidLoad builds
 * the bar buttons, fields and labels, seeds both fields from the stored rate, and records their
 * texts in textsAtOpen_. Each keystroke goes through shouldChangeCharactersInRange, which checks
 * the text the field would hold and either stores the rate and mirrors it into the other field, or
 * empties that field. Ending an edit repeats the check. done and cancel hand off to a live
 * delegate; otherwise leave pops the editor.
 */
#include "screens/trips/SetCurrencyRateController.h"

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/ParseDecimal.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Layout.h"
#include "platform/material/RobotoFont.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/trips/ValidateDecimalField.h"

namespace tallify {
namespace {

constexpr double kFontSize = 24;

// Formats in the user's current locale, so the fields read in the user's own number format, such
// as a comma as the decimal separator.
std::string localized(const foundation::Decimal& value) {
  return foundation::descriptionWithLocale(value, foundation::Locale::current());
}

// A missing currency or short name gives an empty code rather than failing.
std::string codeOf(const Currency* currency) { return currency ? currency->shortName().value_or("") : ""; }

// What a rate field says for a rate of 0 or less, or none.
std::string notPositiveMessage() { return foundation::localizedString("CURRENCIES_VALIDATION_MESSAGE"); }

}  // namespace

// --- Set-up --------------------------------------------------------------------------------------

void SetCurrencyRateController::viewDidLoad() {
  uikit::UIViewController::viewDidLoad();
  view()->backgroundColor = material::Color::white;

  doneButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Done,
                                                        uikit::weakAction(*this, &SetCurrencyRateController::done));
  cancelButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Cancel,
                                                          uikit::weakAction(*this, &SetCurrencyRateController::cancel));
  navigationItem()->setRightBarButtonItem(doneButton);
  navigationItem()->setLeftBarButtonItem(cancelButton);

  currencyRateLabel = uikit::make<uikit::UILabel>();
  currencyRateRightLabel = uikit::make<uikit::UILabel>();
  currencyRateField = buildField(currencyRateLabel);
  backCurrencyRateLabel = uikit::make<uikit::UILabel>();
  backCurrencyRateRightLabel = uikit::make<uikit::UILabel>();
  backCurrencyRateField = buildField(backCurrencyRateLabel);
  for (const auto& label : {currencyRateLabel, currencyRateRightLabel, backCurrencyRateLabel, backCurrencyRateRightLabel}) {
    label->font = material::RobotoFont::regular(kFontSize);
  }
  layoutRateFields();

  if (currencyRate) {
    setTitle(foundation::localizedStringWithFormat(
        "CURRENCIES_CURRENCY_TO_CURRENCY", {codeOf(currencyRate->fromCurrency()), codeOf(currencyRate->toCurrency())}));
    // The candidate is taken before any field can change the rate, so Cancel without a delegate
    // can put it back; a rate with no value stays without one.
    currencyRateCandidate = currencyRate->rate();
    if (auto rate = currencyRate->rate()) {
      currencyRateField->setText(localized(*rate));
      // A rate of 0 leaves the backward field empty instead of dividing by zero; a rate of 4 fills
      // it with 0.25.
      if (!rate->isZero()) backCurrencyRateField->setText(localized(foundation::Decimal::one() / *rate));
    }
  } else {
    currencyRateCandidate.reset();
  }
  fillRateLabels();
  // Recorded after the fields are filled, so isModalInPresentation compares against what the
  // editor showed, not against an empty form.
  textsAtOpen_.take({currencyRateField, backCurrencyRateField});
  currencyRateField->becomeFirstResponder();
}

std::shared_ptr<material::ErrorTextField> SetCurrencyRateController::buildField(
    const std::shared_ptr<uikit::UILabel>& left) {
  auto field = uikit::make<material::ErrorTextField>();
  field->setLeftView(left);
  field->leftViewMode = uikit::UITextFieldViewMode::Always;
  field->font = material::RobotoFont::regular(kFontSize);
  field->clearButtonMode = uikit::UITextFieldViewMode::WhileEditing;
  field->keyboardType = uikit::UIKeyboardType::DecimalPad;
  field->error = notPositiveMessage();
  field->errorColor = material::Color::red.base;
  // Both fields share this controller as their delegate; the handlers tell them apart by pointer.
  field->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
  return field;
}

void SetCurrencyRateController::layoutRateFields() {
  auto root = view();
  // Each currency code stands in the room the field leaves on its right (100 points, less
  // the margin), whatever the screen's width: placed from the left edge it would fall off
  // a phone's screen.
  constexpr double kFieldRight = 100, kMargin = 20, kGap = 8;
  material::layout(root, currencyRateField).centerY(-100).left(kMargin).right(kFieldRight);
  // 100 − 20 − 8 leaves a 72-point label that ends 20 points from the right edge and starts 8
  // points clear of the field's end.
  material::layout(root, currencyRateRightLabel).centerY(-100).width(kFieldRight - kMargin - kGap).right(kMargin);
  material::layout(root, backCurrencyRateField).centerY(-30).left(kMargin).right(kFieldRight);
  material::layout(root, backCurrencyRateRightLabel).centerY(-30).width(kFieldRight - kMargin - kGap).right(kMargin);
}

void SetCurrencyRateController::fillRateLabels() {
  if (!currencyRate) return;
  const std::string from = codeOf(currencyRate->fromCurrency());
  const std::string to = codeOf(currencyRate->toCurrency());
  // Each row names the other currency on its right: with from EUR and to USD, the forward row
  // reads "1 USD =" … "EUR" and the backward row reads "1 EUR =" … "USD".
  currencyRateLabel->text = foundation::stringWithFormat("1 %@ =", {to});
  currencyRateRightLabel->text = from;
  backCurrencyRateLabel->text = foundation::stringWithFormat("1 %@ =", {from});
  backCurrencyRateRightLabel->text = to;
}

// --- Bar buttons ---------------------------------------------------------------------------------

void SetCurrencyRateController::done() {
  // Done accepts what the fields show, so it asks the same as the back button: a field
  // without a positive number would otherwise let the last accepted value pass unseen.
  if (!validate()) return;
  // The delegate may dismiss and release the editor inside didSave; keep holds it until this
  // method returns.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) {
    d->didSave(*this, currencyRate.get());
    return;
  }
  // Without a delegate, Done only pops: the rate was already stored while typing.
  leave();
}

void SetCurrencyRateController::cancel() {
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) {
    d->didCancel(*this, currencyRate.get());
    return;
  }
  // The editing ends first: ending it later (as the editor leaves) would store the
  // field's text over the rate put back.
  (void)view()->endEditing(true);
  if (currencyRate) {
    auto* context = currencyRate->managedObjectContext();
    // A rate added for this visit is deleted only when it still has a context; otherwise its
    // opening value, which may be none, is put back.
    if (isRateAddedForThisVisit && context) {
      context->deleteObject(currencyRate.get());
    } else {
      currencyRate->setRate(currencyRateCandidate);
    }
  }
  leave();
}

void SetCurrencyRateController::leave() {
  // Pops only when the editor sits in a navigation controller; otherwise nothing happens.
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

bool SetCurrencyRateController::validate() {
  // The backward field is checked only when the forward one passes, so a failing forward field is
  // the only one marked.
  if (!validateDecimalField(*currencyRateField, notPositiveMessage())) return false;
  return validateDecimalField(*backCurrencyRateField, notPositiveMessage());
}

// --- The fields ----------------------------------------------------------------------------------

bool SetCurrencyRateController::isAcceptableText(material::ErrorTextField& field,
                                                 const std::optional<std::string>& text) {
  return markNumberField(field, text, notPositiveMessage());
}

bool SetCurrencyRateController::shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange range,
                                                              const std::string& replacement) {
  // The keystroke is always allowed; the handler only reacts to the text the field will hold, and
  // does nothing when the edit cannot be applied.
  auto edited = uikit::replaceCharactersInRange(textField.text(), range, replacement);
  if (!edited) return true;
  if (&textField == currencyRateField.get()) {
    if (isAcceptableText(*currencyRateField, *edited)) {
      forwardTextChanged(*edited);
    } else {
      // A rejected forward text leaves the stored rate at its last accepted value and empties the
      // mirror, so no stale inverse stays visible.
      backCurrencyRateField->setText("");
    }
  } else if (&textField == backCurrencyRateField.get()) {
    if (isAcceptableText(*backCurrencyRateField, *edited)) {
      backwardTextChanged(*edited);
    } else {
      currencyRateField->setText("");
    }
  }
  return true;
}

void SetCurrencyRateController::forwardTextChanged(const std::optional<std::string>& text) {
  if (!text) return;
  const foundation::Decimal value = parseDecimal(*text);
  if (currencyRate) currencyRate->setRate(value);
  // The isZero check keeps 1/0 out. For example, typing 0.8 stores 0.8 and shows 1.25 in the
  // backward field.
  if (!value.isZero() && currencyRate) backCurrencyRateField->setText(localized(foundation::Decimal::one() / value));
  (void)validateDecimalField(*backCurrencyRateField, notPositiveMessage());  // only shows the mirrored field's state
}

void SetCurrencyRateController::backwardTextChanged(const std::optional<std::string>& text) {
  if (!text) return;
  const foundation::Decimal value = parseDecimal(*text);
  std::optional<foundation::Decimal> rate;
  if (currencyRate && !value.isZero()) {
    rate = foundation::Decimal::one() / value;
    // A value so large that its inverse underflows to 0 must not store a rate of 0.
    if (rate->isZero()) rate = foundation::Decimal::one();
    currencyRate->setRate(rate);
  }
  // When no rate was computed (no currencyRate, or a value of 0), the forward field is emptied.
  // For example, typing 4 below stores 0.25 and shows it above.
  currencyRateField->setText(rate ? localized(*rate) : "");
  (void)validateDecimalField(*currencyRateField, notPositiveMessage());  // only shows the mirrored field's state
}

void SetCurrencyRateController::textFieldDidEndEditing(uikit::UITextField& textField) {
  if (&textField == currencyRateField.get()) {
    // Ending an edit checks the final text again and, when it passes, stores and mirrors it once
    // more; a field left invalid keeps its error shown.
    if (validateDecimalField(*currencyRateField, notPositiveMessage())) forwardTextChanged(currencyRateField->text());
  } else if (&textField == backCurrencyRateField.get()) {
    if (validateDecimalField(*backCurrencyRateField, notPositiveMessage())) {
      backwardTextChanged(backCurrencyRateField->text());
    }
  }
}

bool SetCurrencyRateController::textFieldShouldClear(uikit::UITextField& textField) {
  // Clearing hides the error mark, so an emptied field is not shown as wrong until it is checked
  // again.
  if (auto* field = dynamic_cast<material::ErrorTextField*>(&textField)) field->isErrorRevealed = false;
  return true;
}

bool SetCurrencyRateController::textFieldShouldReturn(uikit::UITextField& textField) {
  return returnInDecimalField(textField, notPositiveMessage());
}

}  // namespace tallify
