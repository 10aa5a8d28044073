#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;

// The one display text of an amount with its currency: the amount rounded plain (halves
// away from zero) to 2 places, or 4 for exchange rates, printed in the current locale
// (its decimal separator, no grouping, no trailing zeros, "-" for negatives, never "-0"),
// one blank, then the currency's shortName: "12.35 EUR", "12,35 EUR" in German.
class AmountFormatter {
 public:
  AmountFormatter() = delete;

  // Nothing without a currency; " <code>" without an amount.
  static std::optional<std::string> formatAmount(const std::optional<foundation::Decimal>& amount,
                                                 const Currency* currency);
  // The same with 4 decimal places.
  static std::optional<std::string> formatAmountFourDecimals(const std::optional<foundation::Decimal>& amount,
                                                             const Currency* currency);
};

}  // namespace tallify
