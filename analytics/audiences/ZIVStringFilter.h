#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/proto/AudienceMessages.h"
#include "platform/foundation/RegularExpression.h"

// String filters: the check that a StringFilter is usable and its comparison. Answers are
// YES, NO or nothing, as for number filters; refusals log at level 1 with the filter.
//
// Match types 2 to 6 ignore case unless the filter is case-sensitive: both texts are then
// compared after Unicode's default full case folding ("STRASSE" equals "straße"). An
// empty expression never begins, ends or is contained in a text, and exactly matches only
// an empty text, and only when case-sensitive; in-list applies the exact rule to each
// element. Regular expressions follow ICU's syntax, search the whole text unanchored and
// stop after a fixed amount of matching work: such a search has no answer (kZIVRegularExpressionMatchExceeded).
namespace analytics {

// Whether `filter` is usable. First failing rule decides: 9000 no match type; type 6
// without an expression list (kZIVStringFilterNoExpressionList); type 0 (kZIVStringFilterUnknownMatch); any other type without an expression
// (kZIVStringFilterNoExpression; an empty one passes); type 1 whose expression does not compile (kZIVUnableParseRegularExpression, with the
// error). A compiled regular expression is handed out through `compiled` when given.
[[nodiscard]] bool validateStringFilter(const ZIVPBStringFilter& filter,
                                        std::shared_ptr<foundation::RegularExpression>* compiled);
[[nodiscard]] bool isValidStringFilter(const ZIVPBStringFilter& filter);

// `value` against `filter`: nothing for no value (kZIVEvaluationStringNilAudience), an invalid filter (kZIVStringFilterInvalidAudience) or a
// regular-expression search over its limit (3/kZIVRegularExpressionMatchExceeded, with the error). Types above 6 or
// negative (valid with an expression) answer NO.
std::optional<bool> evaluateStringAgainstStringFilter(const ZIVPBStringFilter& filter, const std::string* value);

// A string filter whose check passed, with its regular expression compiled and its
// expressions folded when case is ignored, for callers that evaluate one filter many
// times. prepareStringFilter is silent: nothing for a filter validateStringFilter refuses.
// `regex` is the filter's compiled expression when the caller has it (else compiled here).
struct ZIVPreparedStringFilter {
  int32_t type = 0;
  bool caseSensitive = false;
  // In-list: each element; types 2-5: the expression unless empty. Folded when case is
  // ignored, and then nothing for an empty one (it matches nothing).
  std::vector<std::optional<std::string>> expressions;
  std::shared_ptr<foundation::RegularExpression> regex;
};
std::optional<ZIVPreparedStringFilter> prepareStringFilter(const ZIVPBStringFilter& filter,
                                                         std::shared_ptr<foundation::RegularExpression> regex = {});
// The answer of evaluateStringAgainstStringFilter for a present value; `filter` is the
// prepared one's message, for the kZIVRegularExpressionMatchExceeded line.
std::optional<bool> preparedStringAnswer(const ZIVPreparedStringFilter& prepared, const ZIVPBStringFilter& filter,
                                         const std::string& value);

}  // namespace analytics
