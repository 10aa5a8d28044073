#include "screens/trips/ValidateDecimalField.h"

#include "model/ParseDecimal.h"

namespace tallify {

bool validateDecimalField(material::ErrorTextField& field) {
  if (field.text().empty() || material::trimmed(field.text()).empty()) {
    field.isErrorRevealed = true;
    return false;
  }
  if (foundation::Decimal::zero() < parseDecimal(field.text())) {
    field.isErrorRevealed = false;
    return true;
  }
  field.isErrorRevealed = true;
  field.errorVerticalOffset = 10;
  return false;
}

bool returnInDecimalField(uikit::UITextField& textField) {
  if (auto* field = dynamic_cast<material::ErrorTextField*>(&textField)) (void)validateDecimalField(*field);
  return true;
}

}  // namespace tallify
