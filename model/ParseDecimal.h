#pragma once

#include <string_view>

#include "platform/foundation/Decimal.h"

namespace tallify {

// The value of a typed amount, weight or rate, read exactly (never through a binary
// float). The whole text must be a plain number: an optional "-", digits and at most one
// decimal separator with a digit on at least one side ("12.5", "-3", ".5", "5."); no
// blanks, grouping, exponent, "NaN" or "Inf". It is read with "." as the separator
// first, then with ","; so "12.5" and "12,5" are 12.5, and "1,234" is 1.234. Text that is
// no such number, or whose value is outside the decimal's range, gives 0 (callers that
// must tell a typed 0 from such text check the text themselves). More than 38
// significant digits round plain.
foundation::Decimal parseDecimal(std::string_view text);

}  // namespace tallify
