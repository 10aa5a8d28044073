#pragma once

#include "platform/material/ErrorTextField.h"

namespace tallify {

// The positive-amount check of the editors that use the kit's ErrorTextField: true when
// the field's text, read with parseDecimal as typed, is above 0, and the field's error
// state is cleared. Otherwise false and the field shows its error state: an empty or
// blank text sets isErrorRevealed; a text that is 0, negative or not a number also moves
// the error text down to errorVerticalOffset 10. Editors also call it only to show the
// field's state as the user types; they cast the answer away and say so.
[[nodiscard]] bool validateDecimalField(material::ErrorTextField& field);

// The Return key (the page's Enter) in an amount or rate field: checks the field with
// validateDecimalField when it is an ErrorTextField, so that a valid number is never shown
// as wrong. Answers true: the key is taken either way, and the answer only shows on the
// field.
bool returnInDecimalField(uikit::UITextField& textField);

}  // namespace tallify
