/*
 * Judges the text of amount and rate fields: numberRefusal sorts it into a NumberRefusal,
 * numberRefusalMessage turns that into words, and markNumberField and validateDecimalField put
 * both onto a kit ErrorTextField.
 */
#include "screens/trips/ValidateDecimalField.h"

#include "model/ParseDecimal.h"
#include "platform/foundation/StringTable.h"

namespace tallify {

NumberRefusal numberRefusal(const std::optional<std::string>& text) {
  // Trimming is used only to spot a blank text, which is refused as NotPositive, never as
  // NotANumber.
  if (!text || material::trimmed(*text).empty()) return NumberRefusal::NotPositive;
  const foundation::DecimalParse number = readTypedNumber(*text);
  switch (number.status) {
    case foundation::DecimalParse::Status::NotANumber:
      return NumberRefusal::NotANumber;
    case foundation::DecimalParse::Status::TooManyDigits:
      return NumberRefusal::TooManyDigits;
    case foundation::DecimalParse::Status::Exact:
      break;
  }
  // Only an exact parse gets here: a text read as exactly 0 gives NotPositive, since zero < 0 is
  // false.
  return foundation::Decimal::zero() < number.value ? NumberRefusal::None : NumberRefusal::NotPositive;
}

std::string numberRefusalMessage(NumberRefusal refusal, const std::string& notPositiveMessage) {
  switch (refusal) {
    case NumberRefusal::None:
      return "";
    case NumberRefusal::NotPositive:
      return notPositiveMessage;
    case NumberRefusal::NotANumber:
      return foundation::localizedString("COMMON_VALIDATION_NOT_A_NUMBER");
    case NumberRefusal::TooManyDigits:
      return foundation::localizedString("COMMON_VALIDATION_TOO_MANY_DIGITS");
  }
  return notPositiveMessage;
}

bool markNumberField(material::ErrorTextField& field, const std::optional<std::string>& text,
                     const std::string& notPositiveMessage) {
  const NumberRefusal refusal = numberRefusal(text);
  field.isErrorRevealed = refusal != NumberRefusal::None;
  // The error words are rewritten only on refusal; a valid text hides the error but leaves its
  // last words.
  if (refusal != NumberRefusal::None) field.error = numberRefusalMessage(refusal, notPositiveMessage);
  return refusal == NumberRefusal::None;
}

bool validateDecimalField(material::ErrorTextField& field, const std::string& notPositiveMessage) {
  if (markNumberField(field, field.text(), notPositiveMessage)) return true;
  // A blank text keeps its offset; only refused typed text moves down to 10.
  if (!material::trimmed(field.text()).empty()) field.errorVerticalOffset = 10;
  return false;
}

bool returnInDecimalField(uikit::UITextField& textField, const std::string& notPositiveMessage) {
  if (auto* field = dynamic_cast<material::ErrorTextField*>(&textField)) {
    (void)validateDecimalField(*field, notPositiveMessage);
  }
  // A field that is not an ErrorTextField goes unchecked; Return is taken anyway.
  return true;
}

}  // namespace tallify
