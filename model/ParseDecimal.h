#pragma once

#include <string_view>

#include "platform/foundation/DecimalParse.h"

namespace tallify {

// A typed amount, weight or rate, read exactly (never through a binary float and never
// rounded). The whole text must be a plain number: an optional "-", digits and at most one
// decimal separator with a digit on at least one side ("12.5", "-3", ".5", "5."); no
// blanks, grouping, "+", exponent, "NaN" or "Inf". It is read with "." as the separator
// first, then with ","; so "12.5" and "12,5" are 12.5, and "1,234" is 1.234.
// Answers Exact with the value; NotANumber for any other text, the empty text included;
// TooManyDigits for a number the decimal cannot hold as typed (more than 38 significant
// digits, or beyond its range), which a person must shorten rather than see rounded.
foundation::DecimalParse readTypedNumber(std::string_view text);

// readTypedNumber's value: 0 for text that is no number or has too many digits (callers
// that must tell a typed 0 from such text check the text themselves).
foundation::Decimal parseDecimal(std::string_view text);

}  // namespace tallify
