/*
 * Table of string filter cases: each row gives a match type, expression, case flag, list and text
 * value, together with the expected answer and the log codes it must produce. Rows with a nullopt
 * answer are refusals, and their codes name the reason. The rows cover each match type (1 regex, 2
 * begins, 3 ends, 4 contains, 5 exact, 6 in list), empty expressions, unknown types, and regex
 * searches that hit the match limit.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"

// The string filter cases: each match type's answers and lines, shared by the string
// filter's tests and those of prepared filters, which must give the same.
namespace analytics::testing::string_cases {

// One string filter case; every field but the name maps onto a filter operand or an expected
// outcome.
struct Case {
  const char* what;
  // A missing type and type 0 are refused; any other type with an expression passes validation,
  // and types outside 1..6 never match.
  std::optional<int32_t> type;
  // Ignored by type 6, which reads the list instead; every other type with no expression, or one
  // that is not UTF-8, is refused with the no-expression code.
  std::optional<std::string> expression;
  bool caseSensitive;
  // Used only by type 6; an empty list with type 6 is refused.
  std::vector<std::string> list;
  // A missing value is refused with the nil-value code alone, without the invalid-audience code.
  std::optional<std::string> value;
  // nullopt means the filter gives no answer at all, as opposed to a false match.
  std::optional<bool> expected;
  // The log codes the case expects, in the order listed; empty means nothing is logged.
  std::vector<int64_t> codes = {};
};

// Against the pattern (a+)+$ this text cannot match, so the search backtracks until it reaches its
// limit and gives no answer.
inline const std::string k28AsAndB = std::string(28, 'a') + "b";

// The two quadratic rows run .*premium.* on long inputs and stay within the limit: 256 plain
// characters answer false with no code, and a case-insensitive PREMIUM after 240 characters
// matches. Empty expressions answer true only on a case-sensitive exact or list match with empty
// text.
inline const std::vector<Case> kCases = {
    {"regex in the middle", 1, "ab", false, {}, "xaby", true},
    {"regex ignoring case", 1, "ab", false, {}, "XABY", true},
    {"regex with case", 1, "ab", true, {}, "XABY", false},
    {"begins, same case", 2, "Pre", true, {}, "Premium", true},
    {"begins, other case, sensitive", 2, "pre", true, {}, "Premium", false},
    {"begins, other case, insensitive", 2, "pre", false, {}, "Premium", true},
    {"begins, not at the start", 2, "mium", false, {}, "Premium", false},
    {"ends, sensitive", 3, "IUM", true, {}, "Premium", false},
    {"ends, insensitive", 3, "IUM", false, {}, "Premium", true},
    {"ends, longer than the text", 3, "xPremium", false, {}, "Premium", false},
    {"contains, sensitive", 4, "EMI", true, {}, "Premium", false},
    {"contains, insensitive", 4, "EMI", false, {}, "Premium", true},
    {"contains, absent", 4, "gold", false, {}, "Premium", false},
    {"exact, sensitive", 5, "Gold", true, {}, "Gold", true},
    {"exact, sensitive, other case", 5, "gold", true, {}, "Gold", false},
    {"exact, insensitive", 5, "gold", false, {}, "GOLD", true},
    {"exact, insensitive, a prefix only", 5, "gold", false, {}, "golden", false},
    {"exact, full folding", 5, "STRASSE", false, {}, "straße", true},
    {"in list, insensitive", 6, {}, false, {"silver", "gold"}, "Gold", true},
    {"in list, sensitive", 6, {}, true, {"gold"}, "Gold", false},
    {"in list, none", 6, {}, false, {"silver"}, "Gold", false},
    // The empty expression never begins, ends or is contained; exact only with case.
    {"empty begins", 2, "", true, {}, "abc", false},
    {"empty begins, insensitive", 2, "", false, {}, "abc", false},
    {"empty ends", 3, "", true, {}, "abc", false},
    {"empty ends, insensitive", 3, "", false, {}, "", false},
    {"empty contains", 4, "", true, {}, "abc", false},
    {"empty contains, insensitive", 4, "", false, {}, "abc", false},
    {"empty exact, empty text", 5, "", true, {}, "", true},
    {"empty exact, empty text, insensitive", 5, "", false, {}, "", false},
    {"empty exact, a text", 5, "", true, {}, "a", false},
    {"empty in list", 6, {}, true, {""}, "", true},
    {"empty in list, insensitive", 6, {}, false, {""}, "", false},
    // Types above 6 are valid with an expression and never match.
    {"type 7", 7, "x", false, {}, "x", false},
    {"type -2", -2, "x", false, {}, "x", false},
    // Refusals.
    {"no value", 5, "x", false, {}, {}, std::nullopt, {kZIVEvaluationStringNilAudience.code}},
    {"no match type", {}, "x", false, {}, "x", std::nullopt, {kZIVStringFilterNoMatch.code, kZIVStringFilterInvalidAudience.code}},
    {"type 0", 0, "x", false, {}, "x", std::nullopt, {kZIVStringFilterUnknownMatch.code, kZIVStringFilterInvalidAudience.code}},
    {"no expression", 4, {}, false, {}, "x", std::nullopt, {kZIVStringFilterNoExpression.code, kZIVStringFilterInvalidAudience.code}},
    {"type 7 without expression", 7, {}, false, {}, "x", std::nullopt, {kZIVStringFilterNoExpression.code, kZIVStringFilterInvalidAudience.code}},
    {"no list", 6, "x", false, {}, "x", std::nullopt, {kZIVStringFilterNoExpressionList.code, kZIVStringFilterInvalidAudience.code}},
    {"a pattern that does not compile", 1, "(ab", false, {}, "ab", std::nullopt, {kZIVUnableParseRegularExpression.code, kZIVStringFilterInvalidAudience.code}},
    {"an expression that is not UTF-8", 1, "a\xff", false, {}, "a", std::nullopt, {kZIVStringFilterNoExpression.code, kZIVStringFilterInvalidAudience.code}},
    // A search that stops at its limit has no answer, and logs why.
    {"catastrophic backtracking", 1, "(a+)+$", true, {}, k28AsAndB, std::nullopt, {kZIVRegularExpressionMatchExceeded.code}},
    {"quadratic pattern over 256 characters", 1, ".*premium.*", false, {}, std::string(256, 'x'), false},
    {"quadratic pattern that matches", 1, ".*premium.*", false, {}, std::string(240, 'x') + "PREMIUM", true},
};

}  // namespace analytics::testing::string_cases
