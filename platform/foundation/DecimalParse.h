#pragma once

#include <string_view>

#include "platform/foundation/Decimal.h"

namespace foundation {

// What parseDecimalExactly found in a text.
struct DecimalParse {
  enum class Status { Exact, NotANumber, TooManyDigits };
  Status status = Status::NotANumber;
  Decimal value;  // 0 unless Exact
};

// Decimal::parse's grammar without rounding, for text a person typed: Exact with the value
// when the text's value is held as it is (at most 38 significant digits once leading and
// trailing zeros are set aside, within the exponent range); TooManyDigits, value 0, for a
// number that would be rounded, overflow or underflow to fit; NotANumber, value 0, for text
// outside the grammar, "NaN" included. Never rounds, never raises.
[[nodiscard]] DecimalParse parseDecimalExactly(std::string_view text, std::string_view decimalSeparator = ".");

}  // namespace foundation
