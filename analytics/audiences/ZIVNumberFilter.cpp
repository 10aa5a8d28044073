/*
 * Implements the check and the two comparison routes declared in the header. validateNumberFilter
 * gates both evaluate functions; each route then reads its operands from the filter's string slots
 * and parses them (from_chars for doubles, the logging decimal parser for decimals) before compare
 * or doubleAnswer gives the answer. prepareNumberFilter applies the same rules and both parsers up
 * front without logging, so preparedDoubleAnswer and preparedDecimalAnswer answer with no check,
 * parse or log. Nothing is kept between calls.
 */
#include "analytics/audiences/ZIVNumberFilter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/config/ZIVDecimalNumber.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {

namespace {

namespace number_slot = number_filter_slot;

int32_t comparisonType(const ZIVPBNumberFilter& filter) { return NanoGetInt32(&filter, number_slot::kComparisonType); }

// A missing slot counts as not decimal, the same as text that fails isDecimalNumberString.
bool isDecimalOperand(const ZIVPBNumberFilter& filter, int32_t operand) {
  auto text = NanoGetString(&filter, operand);
  return text && isDecimalNumberString(*text);
}

void logFilter(const ZIVLogCode& code, const ZIVPBNumberFilter& filter) {
  audienceLog(code, {describeMessage(&filter)});
}

// The exact answer of `value` against operands of one route (doubles or decimals).
template <class T>
bool compare(int32_t type, const T& value, const T& c, const T& min, const T& max) {
  // Callers reach this only after validation or preparation, so any type other than the three
  // one-operand types is between. Worked: between 1 and 5 with value 5 gives 1 <= 5 && 5 <= 5,
  // true, so both bounds are included.
  switch (type) {
    case kNumberCompareLessThan:
      return value < c;
    case kNumberCompareGreaterThan:
      return value > c;
    case kNumberCompareEqual:
      return value == c;
    default:
      return min <= value && value <= max;
  }
}

// The floating-point answer: as compare, except that equal admits the comparison value
// and the two neighbouring doubles on each side.
bool doubleAnswer(int32_t type, double value, double c, double min, double max) {
  // lo and hi are each two steps from c and both tests are strict, so exactly three doubles pass:
  // c and the single neighbour on each side. A NaN value fails every comparison, so it is never
  // equal.
  if (type == kNumberCompareEqual) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double lo = std::nextafter(std::nextafter(c, -inf), -inf);
    const double hi = std::nextafter(std::nextafter(c, inf), inf);
    return lo < value && value < hi;
  }
  return compare(type, value, c, min, max);
}

// The nearest double of an operand's text, or nothing, silently. from_chars reads the C
// locale's form whatever the process locale; it takes no "+".
std::optional<double> parseDouble(const std::optional<std::string>& text) {
  // A missing slot gives nothing without logging; doubleOperand is the one that logs.
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // Only one leading "+" is stripped; from_chars would refuse it, and "++1" still fails.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed, so "2.5x" gives nothing; a range error from from_chars (a
  // value too large or too small for a double) also gives nothing.
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The exact decimal of an operand's text, or nothing, silently. Only texts of at most 30
// digits are taken: a decimal holds those exactly, so the answer is the one the logging
// parser gives; longer texts are left to it.
std::optional<foundation::Decimal> parseShortDecimal(const std::optional<std::string>& text) {
  constexpr size_t kMaxDigits = 30;
  // isDecimalNumberString runs first so the digit count only ever sees accepted numeric text.
  if (!text || !isDecimalNumberString(*text)) return std::nullopt;
  size_t digits = 0;
  // Only digits are counted, so sign and decimal point are free: "-123.45" counts 5.
  for (char c : *text) digits += c >= '0' && c <= '9';
  if (digits > kMaxDigits) return std::nullopt;
  auto number = foundation::Decimal::parse(*text, ".");
  if (!number || number->isNaN()) return std::nullopt;
  return number;
}

}  // namespace

bool validateNumberFilter(const ZIVPBNumberFilter& filter) {
  if (!NanoHasField(&filter, number_slot::kComparisonType)) {
    logFilter(kZIVNumberFilterNoComparison, filter);
    return false;
  }
  const int32_t type = comparisonType(filter);
  // Relies on the one-operand types being the contiguous range 1 to 3.
  if (type >= kNumberCompareLessThan && type <= kNumberCompareEqual) {
    if (isDecimalOperand(filter, number_slot::kComparisonValue)) return true;
    logFilter(kZIVNumericFilterDoesNotValid, filter);
    return false;
  }
  if (type == kNumberCompareBetween) {
    // Both bounds are tested without stopping early, so a filter missing both logs two lines
    // before the false.
    bool valid = true;
    if (!isDecimalOperand(filter, number_slot::kMin)) {
      logFilter(kZIVNumericFilterDoesNotValidMin, filter);
      valid = false;
    }
    if (!isDecimalOperand(filter, number_slot::kMax)) {
      logFilter(kZIVNumericFilterDoesNotValidMax, filter);
      valid = false;
    }
    return valid;
  }
  if (type == kNumberCompareUnknown) {
    logFilter(kZIVNumberFilterUnknownComparison, filter);
    return false;
  }
  logFilter(kZIVNumberFilterRealUnknown, filter);
  return false;
}

// Runs only after validateNumberFilter, so the text already looks numeric; a failure here is a
// from_chars refusal such as a value beyond the double range.
std::optional<double> doubleOperand(const ZIVPBNumberFilter& filter, int32_t operand) {
  if (auto value = parseDouble(NanoGetString(&filter, operand))) return value;
  audienceLog(kZIVNumberFilterInvalidComparison, {describeMessage(&filter)});
  return std::nullopt;
}

std::optional<bool> evaluateDoubleAgainstNumberFilter(const ZIVPBNumberFilter& filter, double value) {
  if (!validateNumberFilter(filter)) return std::nullopt;
  const int32_t type = comparisonType(filter);
  if (type == kNumberCompareBetween) {
    // The maximum is not read once the minimum fails, so at most one operand line is logged.
    auto min = doubleOperand(filter, number_slot::kMin);
    if (!min) return std::nullopt;
    auto max = doubleOperand(filter, number_slot::kMax);
    if (!max) return std::nullopt;
    // 0 stands in for the unused comparison value; compare's between branch reads only min and
    // max.
    return doubleAnswer(type, value, 0, *min, *max);
  }
  auto c = doubleOperand(filter, number_slot::kComparisonValue);
  if (!c) return std::nullopt;
  return doubleAnswer(type, value, *c, 0, 0);
}

ZIVAudienceComparisonValues decimalOperands(const ZIVPBNumberFilter& filter) {
  ZIVAudienceComparisonValues values;
  // A missing slot gives nothing without calling the parser, so only present texts can produce the
  // parser's own lines.
  auto parse = [&](int32_t operand) -> std::optional<foundation::Decimal> {
    auto text = NanoGetString(&filter, operand);
    return text ? decimalNumberFromString(*text) : std::nullopt;
  };
  if (comparisonType(filter) == kNumberCompareBetween) {
    values.minComparisonValue = parse(number_slot::kMin);
    if (!values.minComparisonValue) {
      logFilter(kZIVNumberFilterMinComparison, filter);
      values.valid = false;
    } else {
      // The maximum is parsed only after the minimum succeeded, so one bad bound yields its own
      // line plus the summary line, never both bound lines.
      values.maxComparisonValue = parse(number_slot::kMax);
      if (!values.maxComparisonValue) {
        logFilter(kZIVNumberFilterMaxComparison, filter);
        values.valid = false;
      }
    }
  } else {
    values.comparisonValue = parse(number_slot::kComparisonValue);
    if (!values.comparisonValue) {
      logFilter(kZIVNumberFilterComparisonValue, filter);
      values.valid = false;
    }
  }
  // The summary line always follows the specific operand line.
  if (!values.valid) {
    logFilter(kZIVParsedDecimalNumberComparison,
              filter);
  }
  return values;
}

std::optional<bool> evaluateDecimalAgainstNumberFilter(const ZIVPBNumberFilter& filter,
                                                       const foundation::Decimal& value) {
  if (!validateNumberFilter(filter)) return std::nullopt;
  const auto values = decimalOperands(filter);
  if (!values.valid) return std::nullopt;
  const int32_t type = comparisonType(filter);
  if (type == kNumberCompareBetween) {
    // value fills the unused comparison slot and, below, the unused bounds; compare never reads
    // them for those types.
    return compare(type, value, value, *values.minComparisonValue, *values.maxComparisonValue);
  }
  return compare(type, value, *values.comparisonValue, value, value);
}

std::optional<ZIVPreparedNumberFilter> prepareNumberFilter(const ZIVPBNumberFilter& filter) {
  // These checks repeat validateNumberFilter's rules without its lines: no type, type 0 and
  // unknown types all give nothing.
  if (!NanoHasField(&filter, number_slot::kComparisonType)) return std::nullopt;
  ZIVPreparedNumberFilter prepared;
  prepared.type = comparisonType(filter);
  const bool between = prepared.type == kNumberCompareBetween;
  if (!between && (prepared.type < kNumberCompareLessThan || prepared.type > kNumberCompareEqual)) {
    return std::nullopt;
  }
  // For the one-operand types both reads take the same slot, so each route parses the comparison
  // value twice.
  const int32_t first = between ? number_slot::kMin : number_slot::kComparisonValue;
  const int32_t second = between ? number_slot::kMax : number_slot::kComparisonValue;
  auto firstDouble = parseDouble(NanoGetString(&filter, first));
  auto secondDouble = parseDouble(NanoGetString(&filter, second));
  auto firstDecimal = parseShortDecimal(NanoGetString(&filter, first));
  auto secondDecimal = parseShortDecimal(NanoGetString(&filter, second));
  // Every operand must parse on both routes, so a prepared filter can answer a double or a decimal
  // without any later failure; anything less is left to the logging functions.
  if (!firstDouble || !secondDouble || !firstDecimal || !secondDecimal) return std::nullopt;
  // For the one-operand types both slots hold the comparison value; compare reads only it.
  prepared.doubles = {*firstDouble, *secondDouble};
  prepared.decimals = {*firstDecimal, *secondDecimal};
  return prepared;
}

bool preparedDoubleAnswer(const ZIVPreparedNumberFilter& filter, double value) {
  const auto& [first, second] = filter.doubles;
  // first is passed as both the comparison value and the minimum: for between it is the minimum,
  // for the other types the comparison value.
  return doubleAnswer(filter.type, value, first, first, second);
}

bool preparedDecimalAnswer(const ZIVPreparedNumberFilter& filter, const foundation::Decimal& value) {
  const auto& [first, second] = filter.decimals;
  return compare(filter.type, value, first, first, second);
}

std::optional<bool> evaluateInt64AgainstNumberFilter(const ZIVPBNumberFilter& filter, int64_t value) {
  // The integer becomes an exact decimal, so large counts compare exactly; 2^53 + 1, for example,
  // is not merged with 2^53 as a double would merge them.
  return evaluateDecimalAgainstNumberFilter(filter, foundation::Decimal(value));
}

}  // namespace analytics
