#include "analytics/audiences/ZIVStringFilter.h"

#include <string_view>
#include <variant>
#include <vector>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/foundation/CaseFolding.h"

namespace analytics {

namespace {

namespace slot = string_filter_slot;

bool isCaseSensitive(const ZIVPBStringFilter& filter) { return NanoGetBool(&filter, slot::kCaseSensitive); }

std::vector<std::string> expressionList(const ZIVPBStringFilter& filter) {
  std::vector<std::string> list;
  if (auto items = NanoGetArray(&filter, slot::kExpressionList)) {
    for (auto& item : *items) {
      if (auto* text = std::get_if<std::string>(&item)) list.push_back(std::move(*text));
    }
  }
  return list;
}

bool exactMatch(std::string_view text, std::string_view expression, bool caseSensitive) {
  if (caseSensitive) return text == expression;
  return !expression.empty() && foundation::foldCase(text) == foundation::foldCase(expression);
}

}  // namespace

bool validateStringFilter(const ZIVPBStringFilter& filter,
                          std::shared_ptr<foundation::RegularExpression>* compiled) {
  auto refuse = [&](int64_t code, const char* message) {
    audienceLog(1, code, message, {describeMessage(&filter)});
    return false;
  };
  if (!NanoHasField(&filter, slot::kMatchType)) return refuse(9000, "String filter has no match type");
  const int32_t type = NanoGetInt32(&filter, slot::kMatchType);
  if (type == kStringMatchInList) {
    return expressionList(filter).empty() ? refuse(9003, "String filter has no expression list") : true;
  }
  if (type == kStringMatchUnknown) return refuse(9001, "String filter has unknown match type");
  auto expression = NanoGetString(&filter, slot::kExpression);
  if (!expression) return refuse(9002, "String filter has no expression");
  if (type == kStringMatchRegex) {
    foundation::Error error;
    auto regex = foundation::RegularExpression::compile(*expression, !isCaseSensitive(filter), &error);
    if (!regex) {
      audienceLog(1, 9004, "Unable to parse regular expression", {describeMessage(&filter), error});
      return false;
    }
    if (compiled) *compiled = std::move(regex);
  }
  return true;
}

bool isValidStringFilter(const ZIVPBStringFilter& filter) { return validateStringFilter(filter, nullptr); }

std::optional<bool> evaluateStringAgainstStringFilter(const ZIVPBStringFilter& filter, const std::string* value) {
  if (!value) {
    audienceLog(1, 9005, "Evaluation string is nil. Audience filter will not be evaluated",
                {describeMessage(&filter)});
    return std::nullopt;
  }
  std::shared_ptr<foundation::RegularExpression> regex;
  if (!validateStringFilter(filter, &regex)) {
    audienceLog(1, 9006, "String filter is invalid. Audience filter will not be evaluated",
                {describeMessage(&filter)});
    return std::nullopt;
  }
  const int32_t type = NanoGetInt32(&filter, slot::kMatchType);
  const bool caseSensitive = isCaseSensitive(filter);
  if (type == kStringMatchRegex) {
    foundation::Error error;
    switch (regex->search(*value, &error)) {
      case foundation::RegularExpression::SearchResult::kMatch:
        return true;
      case foundation::RegularExpression::SearchResult::kNoMatch:
        return false;
      case foundation::RegularExpression::SearchResult::kOverLimit:
        audienceLog(3, 9007, "Regular expression match exceeded its limit. Audience filter will not be evaluated",
                    {describeMessage(&filter), error});
        return std::nullopt;
    }
  }
  if (type == kStringMatchInList) {
    for (const auto& element : expressionList(filter)) {
      if (exactMatch(*value, element, caseSensitive)) return true;
    }
    return false;
  }
  const std::string expression = *NanoGetString(&filter, slot::kExpression);
  if (type == kStringMatchExact) return exactMatch(*value, expression, caseSensitive);
  if (type < kStringMatchBeginsWith || type > kStringMatchContains || expression.empty()) return false;
  const std::string text = caseSensitive ? *value : foundation::foldCase(*value);
  const std::string needle = caseSensitive ? expression : foundation::foldCase(expression);
  switch (type) {
    case kStringMatchBeginsWith:
      return text.starts_with(needle);
    case kStringMatchEndsWith:
      return text.ends_with(needle);
    default:
      return text.find(needle) != std::string::npos;
  }
}

}  // namespace analytics
