#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"

// The number filter cases: each route's answers and lines, shared by the number filter's
// tests and those of prepared filters, which must give the same.
namespace analytics::testing::number_cases {

struct Operands {
  std::optional<int32_t> type;
  std::optional<std::string> value = std::nullopt;
  std::optional<std::string> min = std::nullopt;
  std::optional<std::string> max = std::nullopt;
};

// A value on the floating-point route (double), the integer route (int64) or the decimal
// route from text (std::string, parsed as a property value is).
using Input = std::variant<double, int64_t, std::string>;

struct Case {
  const char* what;
  Operands filter;
  Input value;
  std::optional<bool> expected;
  std::vector<int64_t> codes = {};
};

inline const std::string k40Digits = "1234567890123456789012345678901234567890";
inline const std::string kHuge = "1" + std::string(400, '0');
inline const std::string kTiny = "0." + std::string(400, '0') + "1";

inline const std::vector<Case> kCases = {
    // Between includes both bounds on every route; min above max matches nothing.
    {"double 1 in 1..5", {4, {}, "1", "5"}, 1.0, true},
    {"double 5 in 1..5", {4, {}, "1", "5"}, 5.0, true},
    {"double 5.5 in 1..5", {4, {}, "1", "5"}, 5.5, false},
    {"double 3 in 5..1", {4, {}, "5", "1"}, 3.0, false},
    {"int 1 in 1..5", {4, {}, "1", "5"}, int64_t{1}, true},
    {"int 5 in 1..5", {4, {}, "1", "5"}, int64_t{5}, true},
    {"text 5.5 in 1..5", {4, {}, "1", "5"}, std::string("5.5"), false},
    {"int 3 in 5..1", {4, {}, "5", "1"}, int64_t{3}, false},
    // Equality: neighbouring doubles on the floating-point route, exact on the decimal one.
    {"0.1 + 0.2 equals 0.3", {3, "0.3"}, 0.1 + 0.2, true},
    {"0.3 + 4 ulps is not 0.3", {3, "0.3"}, std::nextafter(std::nextafter(std::nextafter(0.1 + 0.2, 1.0), 1.0), 1.0), false},
    {"int 3 is not 3.0000001", {3, "3.0000001"}, int64_t{3}, false},
    {"text 0.30 equals 0.3", {3, "0.3"}, std::string("0.30"), true},
    {"+1.5 as operand", {3, "+1.5"}, 1.5, true},
    {"-3 < -3", {1, "-3"}, int64_t{-3}, false},
    {"-4 < -3", {1, "-3"}, int64_t{-4}, true},
    {"count 3 > 2.5", {2, "2.5"}, int64_t{3}, true},
    {"count 2 > 2.5", {2, "2.5"}, int64_t{2}, false},
    {"double -0.5 < .5", {1, ".5"}, -0.5, true},
    {"int64 minimum exact", {3, "-9223372036854775808"}, std::numeric_limits<int64_t>::min(), true},
    {"int64 maximum exact", {3, "9223372036854775807"}, std::numeric_limits<int64_t>::max(), true},
    {"int64 maximum not one below", {3, "9223372036854775806"}, std::numeric_limits<int64_t>::max(), false},
    // Invalid filters.
    {"no type", {{}, "1"}, 1.0, std::nullopt, {kZIVNumberFilterNoComparison.code}},
    {"type 0", {0, "1"}, int64_t{1}, std::nullopt, {kZIVNumberFilterUnknownComparison.code}},
    {"type 7", {7, "1"}, 1.0, std::nullopt, {kZIVNumberFilterRealUnknown.code}},
    {"type -1", {-1, "1"}, int64_t{1}, std::nullopt, {kZIVNumberFilterRealUnknown.code}},
    {"equal without value", {3}, 1.0, std::nullopt, {kZIVNumericFilterDoesNotValid.code}},
    {"less than 1e5", {1, "1e5"}, int64_t{1}, std::nullopt, {kZIVNumericFilterDoesNotValid.code}},
    {"between without bounds", {4}, 1.0, std::nullopt, {kZIVNumericFilterDoesNotValidMin.code, kZIVNumericFilterDoesNotValidMax.code}},
    {"between without max", {4, {}, "1"}, int64_t{1}, std::nullopt, {kZIVNumericFilterDoesNotValidMax.code}},
    // Operands a route cannot hold.
    {"40 digits on the decimal route", {3, k40Digits}, int64_t{1}, std::nullopt,
     {kZIVDecimalFromStringLosesPrecision.code, kZIVNumberFilterComparisonValue.code, kZIVParsedDecimalNumberComparison.code}},
    {"40 digits on the double route", {1, k40Digits}, 1.0, true},
    {"40-digit min on the decimal route", {4, {}, k40Digits, "1"}, int64_t{1}, std::nullopt,
     {kZIVDecimalFromStringLosesPrecision.code, kZIVNumberFilterMinComparison.code, kZIVParsedDecimalNumberComparison.code}},
    {"40-digit max on the decimal route", {4, {}, "1", k40Digits}, int64_t{1}, std::nullopt,
     {kZIVDecimalFromStringLosesPrecision.code, kZIVNumberFilterMaxComparison.code, kZIVParsedDecimalNumberComparison.code}},
    {"1 and 400 zeros on the double route", {2, kHuge}, 1.0, std::nullopt, {kZIVNumberFilterInvalidComparison.code}},
    {"a tiny bound on the double route", {4, {}, kTiny, "1"}, 0.5, std::nullopt, {kZIVNumberFilterInvalidComparison.code}},
};

}  // namespace analytics::testing::number_cases
