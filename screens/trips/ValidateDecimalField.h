#pragma once

#include <optional>
#include <string>

#include "platform/material/ErrorTextField.h"

namespace tallify {

// Why a number field's text is refused.
enum class NumberRefusal {
  None,           // a number above 0
  NotPositive,    // absent, blank, 0 or negative
  NotANumber,     // text parseDecimal does not read
  TooManyDigits,  // a number the money type cannot hold as typed; never rounded
};

// How the number fields judge their text: read as typed (not trimmed) with readTypedNumber.
NumberRefusal numberRefusal(const std::optional<std::string>& text);

// What a refused field says: the field's own `notPositiveMessage` for NotPositive, "Please
// enter a number" for NotANumber, "The amount has too many digits" for TooManyDigits;
// empty for None.
std::string numberRefusalMessage(NumberRefusal refusal, const std::string& notPositiveMessage);

// The keystroke check of an ErrorTextField that takes a number: true when the text is a
// number above 0, and the error state is cleared; otherwise false, the error state is
// shown and the field's error text says why (numberRefusalMessage).
bool markNumberField(material::ErrorTextField& field, const std::optional<std::string>& text,
                     const std::string& notPositiveMessage);

// The positive-amount check of the editors that use the kit's ErrorTextField:
// markNumberField on the field's own text; a refused text that is not blank also moves the
// error text down to errorVerticalOffset 10. Editors also call it only to show the field's
// state as the user types; they cast the answer away and say so.
[[nodiscard]] bool validateDecimalField(material::ErrorTextField& field, const std::string& notPositiveMessage);

// The Return key (the page's Enter) in an amount or rate field: checks the field with
// validateDecimalField when it is an ErrorTextField, so that a valid number is never shown
// as wrong. Answers true: the key is taken either way, and the answer only shows on the
// field.
bool returnInDecimalField(uikit::UITextField& textField, const std::string& notPositiveMessage);

}  // namespace tallify
