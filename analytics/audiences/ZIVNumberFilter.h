#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "analytics/proto/AudienceMessages.h"
#include "platform/foundation/Decimal.h"

// Number filters: the check that a NumberFilter is usable and its comparisons. Answers
// are YES, NO or nothing ("not evaluated": the caller keeps what it had). Numbers take
// one of two routes that differ in equality:
//   - doubles: the operands become their nearest doubles (locale-free), and "equal"
//     admits the comparison value's two neighbouring doubles on either side;
//   - 64-bit integers and numeric strings: exact decimal arithmetic (38 digits), and
//     "equal" is exact.
// Between includes both bounds on both routes. Every refusal logs at level 1 with the
// filter as context. Plain functions without state.
namespace analytics {

// The parsed operands of the decimal route. Starts valid; an operand that does not parse
// makes it invalid.
struct ZIVAudienceComparisonValues {
  std::optional<foundation::Decimal> comparisonValue;
  std::optional<foundation::Decimal> minComparisonValue;
  std::optional<foundation::Decimal> maxComparisonValue;
  bool valid = true;
};

// Whether `filter` is usable. First failing rule decides, each with its line:
//   kZIVNumberFilterNoComparison no comparison type; kZIVNumericFilterDoesNotValid types 1-3 without a decimal comparison value;
//   kZIVNumericFilterDoesNotValidMin / kZIVNumericFilterDoesNotValidMax type 4 without a decimal minimum / maximum (both tested and logged);
//   kZIVNumberFilterUnknownComparison type 0; kZIVNumberFilterRealUnknown any other type.
[[nodiscard]] bool validateNumberFilter(const ZIVPBNumberFilter& filter);

// The floating-point route. Nothing for an invalid filter, and kZIVNumberFilterInvalidComparison for an operand
// beyond the double range (above about 1.8e308, or so small it would round to 0).
std::optional<bool> evaluateDoubleAgainstNumberFilter(const ZIVPBNumberFilter& filter, double value);

// The decimal route for an integer (event counts included): exact.
std::optional<bool> evaluateInt64AgainstNumberFilter(const ZIVPBNumberFilter& filter, int64_t value);

// The decimal route. Nothing for an invalid filter, or when an operand does not parse
// exactly (kZIVNumberFilterComparisonValue, kZIVNumberFilterMinComparison, kZIVNumberFilterMaxComparison and then kZIVParsedDecimalNumberComparison; the parser logs its own 26001-26003).
std::optional<bool> evaluateDecimalAgainstNumberFilter(const ZIVPBNumberFilter& filter,
                                                       const foundation::Decimal& value);

// The operands of a valid filter in the form each route compares (nothing for an operand
// the route cannot use, after the lines above). Exposed so callers that evaluate one
// filter many times may parse once.
std::optional<double> doubleOperand(const ZIVPBNumberFilter& filter, int32_t slot);
ZIVAudienceComparisonValues decimalOperands(const ZIVPBNumberFilter& filter);

// A number filter whose check passed and whose operands parsed on both routes, for
// callers that evaluate one filter many times. prepareNumberFilter is silent: it gives
// nothing for a filter whose evaluation would log anything of its own (a refused check,
// an operand that one route cannot use, or a decimal operand of more than 30 digits,
// which is left to the logging parser); such a filter goes through the functions above.
struct ZIVPreparedNumberFilter {
  int32_t type = 0;
  // Minimum and maximum for between; for the other types both are the comparison value.
  std::pair<double, double> doubles;
  std::pair<foundation::Decimal, foundation::Decimal> decimals;
};
std::optional<ZIVPreparedNumberFilter> prepareNumberFilter(const ZIVPBNumberFilter& filter);
// The answers of evaluateDoubleAgainstNumberFilter and evaluateDecimalAgainstNumberFilter.
bool preparedDoubleAnswer(const ZIVPreparedNumberFilter& filter, double value);
bool preparedDecimalAnswer(const ZIVPreparedNumberFilter& filter, const foundation::Decimal& value);

}  // namespace analytics
