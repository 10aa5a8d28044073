/*
 * Checks and evaluates string filters in steps that share one set of rules. validateStringFilter
 * logs why a filter is unusable and may hand out its compiled regular expression.
 * prepareStringFilter repeats the checks silently and folds expressions once, and
 * preparedStringAnswer compares one value against that prepared form.
 * evaluateStringAgainstStringFilter chains all three for a single value and passes the regex along
 * so it is compiled once; callers that evaluate a filter many times can prepare it once and reuse
 * it.
 */
#include "analytics/audiences/ZIVStringFilter.h"

#include <string_view>
#include <variant>
#include <vector>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/foundation/CaseFolding.h"

namespace analytics {

namespace {

namespace string_slot = string_filter_slot;

bool isCaseSensitive(const ZIVPBStringFilter& filter) { return NanoGetBool(&filter, string_slot::kCaseSensitive); }

std::vector<std::string> expressionList(const ZIVPBStringFilter& filter) {
  std::vector<std::string> list;
  if (auto items = NanoGetArray(&filter, string_slot::kExpressionList)) {
    for (auto& item : *items) {
      // Non-string items in the list are skipped, so a list holding only such items counts as
      // empty.
      if (auto* text = std::get_if<std::string>(&item)) list.push_back(std::move(*text));
    }
  }
  return list;
}

}  // namespace

bool validateStringFilter(const ZIVPBStringFilter& filter,
                          std::shared_ptr<foundation::RegularExpression>* compiled) {
  auto refuse = [&](const ZIVLogCode& code) {
    audienceLog(code, {describeMessage(&filter)});
    return false;
  };
  if (!NanoHasField(&filter, string_slot::kMatchType)) return refuse(kZIVStringFilterNoMatch);
  const int32_t type = NanoGetInt32(&filter, string_slot::kMatchType);
  if (type == kStringMatchInList) {
    return expressionList(filter).empty() ? refuse(kZIVStringFilterNoExpressionList) : true;
  }
  if (type == kStringMatchUnknown) return refuse(kZIVStringFilterUnknownMatch);
  // The expression is read only after the in-list and unknown types have returned, since in-list
  // filters need none.
  auto expression = NanoGetString(&filter, string_slot::kExpression);
  if (!expression) return refuse(kZIVStringFilterNoExpression);
  if (type == kStringMatchRegex) {
    foundation::Error error;
    // The second argument asks for case-insensitive matching, which is the reverse of the filter's
    // case-sensitive flag.
    auto regex = foundation::RegularExpression::compile(*expression, !isCaseSensitive(filter), &error);
    if (!regex) {
      audienceLog(kZIVUnableParseRegularExpression, {describeMessage(&filter), error});
      return false;
    }
    // The caller's pointer is filled only for a regex type that compiled; other types leave it
    // untouched.
    if (compiled) *compiled = std::move(regex);
  }
  return true;
}

bool isValidStringFilter(const ZIVPBStringFilter& filter) { return validateStringFilter(filter, nullptr); }

std::optional<ZIVPreparedStringFilter> prepareStringFilter(const ZIVPBStringFilter& filter,
                                                         std::shared_ptr<foundation::RegularExpression> regex) {
  // Repeats validateStringFilter's checks in the same order but logs nothing.
  if (!NanoHasField(&filter, string_slot::kMatchType)) return std::nullopt;
  ZIVPreparedStringFilter prepared;
  prepared.type = NanoGetInt32(&filter, string_slot::kMatchType);
  prepared.caseSensitive = isCaseSensitive(filter);
  auto fold = [&](const std::string& text) -> std::optional<std::string> {
    if (prepared.caseSensitive) return text;
    // Ignoring case, an empty expression matches nothing.
    return text.empty() ? std::nullopt : std::optional<std::string>(foundation::foldCase(text));
  };
  if (prepared.type == kStringMatchInList) {
    // Each element is kept, as nothing when it is empty and case is ignored. An in-list of only
    // empty elements then matches no text, while in case-sensitive mode an empty element matches
    // the empty text.
    for (const auto& element : expressionList(filter)) prepared.expressions.push_back(fold(element));
    if (prepared.expressions.empty()) return std::nullopt;
    return prepared;
  }
  if (prepared.type == kStringMatchUnknown) return std::nullopt;
  auto expression = NanoGetString(&filter, string_slot::kExpression);
  if (!expression) return std::nullopt;
  if (prepared.type == kStringMatchRegex) {
    // Compiled here only when the caller gave none, with no error output because this path is
    // silent.
    if (!regex) regex = foundation::RegularExpression::compile(*expression, !prepared.caseSensitive, nullptr);
    if (!regex) return std::nullopt;
    prepared.regex = std::move(regex);
  } else if (!expression->empty()) {
    prepared.expressions.push_back(fold(*expression));
  }
  return prepared;
}

std::optional<bool> preparedStringAnswer(const ZIVPreparedStringFilter& prepared, const ZIVPBStringFilter& filter,
                                         const std::string& value) {
  // A stored regex decides the answer alone; only regex-type filters get one.
  if (prepared.regex) {
    foundation::Error error;
    switch (prepared.regex->search(value, &error)) {
      case foundation::RegularExpression::SearchResult::kMatch:
        return true;
      case foundation::RegularExpression::SearchResult::kNoMatch:
        return false;
      case foundation::RegularExpression::SearchResult::kOverLimit:
        audienceLog(kZIVRegularExpressionMatchExceeded, {describeMessage(&filter), error});
        return std::nullopt;
    }
  }
  const bool exact = prepared.type == kStringMatchExact || prepared.type == kStringMatchInList;
  // Types that are neither exact nor in-list and fall outside begins-with to contains answer NO
  // without reading the expressions.
  if (!exact && (prepared.type < kStringMatchBeginsWith || prepared.type > kStringMatchContains)) return false;
  if (exact && prepared.type == kStringMatchExact && prepared.expressions.empty()) {
    // The empty expression: matches only an empty text, and only when case-sensitive.
    return prepared.caseSensitive && value.empty();
  }
  if (prepared.expressions.empty()) return false;
  // The value is folded once rather than per expression; when case-sensitive, the empty string is
  // never read.
  const std::string folded = prepared.caseSensitive ? std::string() : foundation::foldCase(value);
  const std::string& text = prepared.caseSensitive ? value : folded;
  for (const auto& expression : prepared.expressions) {
    // Empty expressions folded to nothing match nothing and are skipped.
    if (!expression) continue;
    switch (prepared.type) {
      case kStringMatchBeginsWith:
        if (text.starts_with(*expression)) return true;
        break;
      case kStringMatchEndsWith:
        if (text.ends_with(*expression)) return true;
        break;
      case kStringMatchContains:
        if (text.find(*expression) != std::string::npos) return true;
        break;
      // Exact and in-list both compare whole texts here.
      default:
        if (text == *expression) return true;
    }
  }
  return false;
}

std::optional<bool> evaluateStringAgainstStringFilter(const ZIVPBStringFilter& filter, const std::string* value) {
  if (!value) {
    audienceLog(kZIVEvaluationStringNilAudience, {describeMessage(&filter)});
    return std::nullopt;
  }
  std::shared_ptr<foundation::RegularExpression> regex;
  std::optional<ZIVPreparedStringFilter> prepared;
  // Preparing runs only after validation passes, so a refusal logs its specific code once and then
  // the general invalid-filter line.
  if (validateStringFilter(filter, &regex)) prepared = prepareStringFilter(filter, std::move(regex));
  if (!prepared) {
    audienceLog(kZIVStringFilterInvalidAudience, {describeMessage(&filter)});
    return std::nullopt;
  }
  return preparedStringAnswer(*prepared, filter, *value);
}

}  // namespace analytics
