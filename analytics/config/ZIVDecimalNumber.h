#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Decimal.h"

namespace analytics {

// True for a non-empty text of the form ^[+-]?(([0-9]+\.?)|([0-9]*\.[0-9]+))$: an
// optional sign, then digits with an optional trailing point, or optional digits, a point
// and at least one digit. No exponent, no grouping, no blanks. Matched by a linear scan,
// so texts of any length are safe.
bool isDecimalNumberString(std::string_view text);

// The exact decimal number of `text`, read with "." as the decimal separator, or nothing
// after a monitor message at level 2:
//   kZIVStringValueDoesNotRepresent "String value does not represent a numeric value. Value" (not a decimal string)
//   kZIVDecimalFromStringFailed "Unable to create a NSDecimalNumber from string value. Value" (out of range)
//   kZIVDecimalFromStringLosesPrecision "Unable to create a NSDecimalNumber from string value: loss of precision. Value"
//         (the number does not hold every digit of the text, e.g. beyond 38 digits)
// Leading zeros and trailing zeros of the fraction are no loss ("007" gives 7).
[[nodiscard]] std::optional<foundation::Decimal> decimalNumberFromString(std::string_view text);

}  // namespace analytics
