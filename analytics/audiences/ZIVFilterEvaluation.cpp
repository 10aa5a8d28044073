/*
 * Decides whether an event or a user property meets an audience filter stored as a serialized
 * message, answering true, false or nothing when the filter cannot be decided, which mostly also
 * logs a line. Fresh evaluation decodes the stored data and reads each message field on every
 * call. Prepared evaluation decodes a stored filter once into a ZIVPreparedEventFilter or
 * ZIVPreparedPropertyFilter, keeps the decoded message for its log lines, and reuses it. Both
 * paths check values through compareValue and log through the same helpers, so a check that fails
 * the same way writes the same line.
 */
#include "analytics/audiences/ZIVFilterEvaluation.h"

#include <cmath>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/audiences/ZIVMessageItems.h"
#include "analytics/audiences/ZIVNumberFilter.h"
#include "analytics/audiences/ZIVStringFilter.h"
#include "analytics/config/ZIVDecimalNumber.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDisplayNames.h"

namespace analytics {

namespace {

// The lines of the checks that fresh and prepared evaluation share.
void logNoEventName(const NanoMessageBase* filter) {
  audienceLog(kZIVEventNameNilAudience, {describeMessage(filter)});
}
void logOtherEventName(std::string_view eventName, const NanoMessageBase* filter) {
  audienceLog(kZIVEventFilterNameDoesNotMatch, {displayEventName(eventName), describeMessage(filter)});
}
void logOtherAggregates(const ZIVEventAggregates* aggregates, std::string_view eventName,
                        const NanoMessageBase* filter) {
  audienceLog(kZIVEventAggregatesNameDoesNotMatch,
              {aggregates ? ZIVLogContext(displayEventName(aggregates->name())) : ZIVLogContext(), displayEventName(eventName), describeMessage(filter)});
}
void logMissingParameter(std::string_view eventName, const ZIVParameters& parameters, const NanoMessageBase* filter) {
  audienceLog(kZIVEventDoesNotParameter,
              {displayEventName(eventName), describeParameters(parameters), describeMessage(filter)});
}
void logStringWithoutStringFilter(std::string_view eventName, const ZIVParameters& parameters,
                                  const NanoMessageBase* filter) {
  audienceLog(kZIVEventParamStringFilter,
              {displayEventName(eventName), describeParameters(parameters), describeMessage(filter)});
}
void logNoProperty(const NanoMessageBase* filter) {
  audienceLog(kZIVUserPropertyNilAudience, {describeMessage(filter)});
}
void logOtherPropertyName(const ZIVUserAttribute& attribute, const NanoMessageBase* filter) {
  audienceLog(kZIVUserPropertyNameDoesNotMatch, {displayUserPropertyName(attribute.name()), describeMessage(filter)});
}
// Whether the property's value is of a kind a filter tests; if not, its line.
bool hasComparableValue(const ZIVUserAttribute& attribute) {
  const ZIVValuePtr& value = attribute.value();
  // Only string, int64 and double values can be compared; a null value or any other kind logs the
  // unknown-type line and the property filter answers nothing.
  if (value && (value->isString() || value->isInt64() || value->isDouble())) return true;
  audienceLog(kZIVUnknownUserPropertyType, {displayUserPropertyName(attribute.name())});
  return false;
}

// One value against a Filter with a NumberFilter (`number`) or a StringFilter (`string`),
// either possibly null: the checks of the value's kind and their lines, then the answer
// of `answers` (the filter's own functions, or a prepared filter's).
template <class Answers>
std::optional<bool> compareValue(const ZIVPBFilter& filter, const ZIVPBNumberFilter* number,
                                 const ZIVPBStringFilter* string, const ZIVValuePtr& value, const Answers& answers) {
  // A Filter with neither sub-filter cannot be decided for any value.
  if (!number && !string) {
    audienceLog(kZIVFilterNeitherNumberNor, {describeValue(value), describeMessage(&filter)});
    return std::nullopt;
  }
  // When a Filter carries both sub-filters, the number filter is used and the string filter is
  // ignored.
  if (number) {
    if (!value) return std::nullopt;
    // A string value under a number filter is compared as a decimal: a numeric string is parsed
    // and handed to answers.decimal, while a non-numeric string logs and answers nothing. A parse
    // that fails after the check answers nothing without a line.
    if (const std::string* text = value->stringValue()) {
      if (!isDecimalNumberString(*text)) {
        audienceLog(kZIVStringValueNotNumeric, {*text, describeMessage(&filter)});
        return std::nullopt;
      }
      auto decimal = decimalNumberFromString(*text);
      if (!decimal) return std::nullopt;
      return answers.decimal(*decimal);
    }
    // Doubles are compared as doubles, not decimals; NaN and infinities log and answer nothing.
    if (value->isDouble()) {
      const double number = value->doubleValue();
      if (!std::isfinite(number)) {
        audienceLog(kZIVValueNotWithinDouble, {describeValue(value), describeMessage(&filter)});
        return std::nullopt;
      }
      return answers.floating(number);
    }
    // Int64 values become a Decimal, so they are compared exactly as numeric strings are; any
    // other kind, or a null value, answers nothing without a line.
    if (value->isInt64()) return answers.decimal(foundation::Decimal(value->int64Value()));
    return std::nullopt;
  }
  // The string branch accepts only string values; a null or numeric value logs and answers
  // nothing.
  const std::string* text = value ? value->stringValue() : nullptr;
  if (!text) {
    audienceLog(kZIVValueNotStringAudience, {describeValue(value), describeMessage(&filter)});
    return std::nullopt;
  }
  return answers.string(*text);
}

// The answers of a Filter's own sub-filters, checked on every call.
struct FreshAnswers {
  const ZIVPBNumberFilter* numberFilter;
  const ZIVPBStringFilter* stringFilter;
  // Each answer dereferences only the sub-filter that compareValue's branch has already found
  // non-null: decimal and floating are reached only with a number filter, and string only without
  // one.
  std::optional<bool> decimal(const foundation::Decimal& value) const {
    return evaluateDecimalAgainstNumberFilter(*numberFilter, value);
  }
  std::optional<bool> floating(double value) const { return evaluateDoubleAgainstNumberFilter(*numberFilter, value); }
  std::optional<bool> string(const std::string& value) const {
    return evaluateStringAgainstStringFilter(*stringFilter, &value);
  }
};

// The answers of a prepared Filter.
struct PreparedAnswers {
  const ZIVPreparedValueFilter& filter;
  std::optional<bool> decimal(const foundation::Decimal& value) const {
    return preparedDecimalAnswer(*filter.number, value);
  }
  std::optional<bool> floating(double value) const { return preparedDoubleAnswer(*filter.number, value); }
  std::optional<bool> string(const std::string& value) const {
    return preparedStringAnswer(*filter.string, *filter.stringMessage, value);
  }
};

std::optional<bool> negated(const ZIVPBFilter& filter, std::optional<bool> answer) {
  // Negation flips only a decided answer, so true becomes false and nothing stays nothing.
  if (answer && NanoGetBool(&filter, filter_slot::kNegate)) return !*answer;
  return answer;
}

std::optional<bool> evaluatePreparedValueFilter(const ZIVPreparedValueFilter& filter, const ZIVValuePtr& value) {
  const ZIVPBNumberFilter* number = filter.numberMessage.get();
  // The string message is passed only when there is no number message, because prepareValueFilter
  // prepares just the number half in that case and the string half would be empty.
  return negated(*filter.message,
                 compareValue(*filter.message, number, number ? nullptr : filter.stringMessage.get(), value,
                              PreparedAnswers{filter}));
}

// The Filter prepared, or nothing when any part of it would log when evaluated.
std::optional<ZIVPreparedValueFilter> prepareValueFilter(std::unique_ptr<ZIVPBFilter> message) {
  ZIVPreparedValueFilter prepared;
  prepared.numberMessage = NanoGetMessage<ZIVPBNumberFilter>(message.get(), filter_slot::kNumberFilter);
  prepared.stringMessage = NanoGetMessage<ZIVPBStringFilter>(message.get(), filter_slot::kStringFilter);
  // As in compareValue, a number filter wins over a string filter, and a Filter with neither is
  // not prepared, since evaluating it would only log.
  if (prepared.numberMessage) {
    prepared.number = prepareNumberFilter(*prepared.numberMessage);
    if (!prepared.number) return std::nullopt;
  } else if (prepared.stringMessage) {
    prepared.string = prepareStringFilter(*prepared.stringMessage);
    if (!prepared.string) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The message is moved in only once preparation has succeeded; the prepared filter reads its
  // negate flag from it and describes it in log lines.
  prepared.message = std::move(message);
  return prepared;
}

}  // namespace

std::optional<bool> evaluateValueAgainstFilter(const ZIVPBFilter& filter, const ZIVValuePtr& value) {
  // The fresh path reads both sub-messages again on every call.
  auto number = NanoGetMessage<ZIVPBNumberFilter>(&filter, filter_slot::kNumberFilter);
  auto string = NanoGetMessage<ZIVPBStringFilter>(&filter, filter_slot::kStringFilter);
  return negated(filter, compareValue(filter, number.get(), string.get(), value,
                                      FreshAnswers{number.get(), string.get()}));
}

std::optional<bool> evaluateEventFilter(const ZIVPBEventFilter* filter, std::string_view eventName,
                                        const ZIVParameters& parameters, const ZIVEventAggregates* aggregates) {
  namespace slot = event_filter_slot;
  if (!filter) {
    audienceLog(kZIVEventFilterNilAudience, {displayEventName(eventName)});
    return std::nullopt;
  }
  // An empty event name cannot match any filter name and logs instead.
  if (eventName.empty()) {
    logNoEventName(filter);
    return std::nullopt;
  }
  auto filterName = NanoGetString(filter, slot::kEventName);
  if (!filterName || *filterName != eventName) {
    logOtherEventName(eventName, filter);
    return std::nullopt;
  }
  auto countFilter = NanoGetMessage<ZIVPBNumberFilter>(filter, slot::kCountFilter);
  const auto parameterFilters = messageItems<ZIVPBFilter>(filter, slot::kFilters);
  const bool hasParameterFilters = !parameterFilters.empty();
  // With no count filter and no parameter filters, a matching event name alone makes the filter
  // pass.
  if (!countFilter && !hasParameterFilters) return true;
  if (countFilter) {
    // The aggregates must belong to this event. A session-scoped filter tests the current
    // session's count and any other tests the lifetime count.
    if (!aggregates || aggregates->name() != eventName) {
      logOtherAggregates(aggregates, eventName, filter);
      return std::nullopt;
    }
    const int64_t count = NanoGetBool(filter, slot::kSessionScoped) ? aggregates->currentSessionCount()
                                                                     : aggregates->lifetimeCount();
    auto answer = evaluateInt64AgainstNumberFilter(*countFilter, count);
    // A count answering false or nothing ends the evaluation, so parameters are checked only once
    // the count has passed.
    if (answer != std::optional<bool>(true)) return answer;
  }
  if (!hasParameterFilters) return true;
  // Parameter filters combine as AND in their stored order. The first answer that is not true is
  // returned, so if the first filter answers false, a later filter naming a missing parameter is
  // never reached or logged.
  for (const auto& item : parameterFilters) {
    const ZIVPBFilter& parameterFilter = *item;
    auto parameterName = NanoGetString(&parameterFilter, filter_slot::kParamName);
    if (!parameterName) {
      audienceLog(kZIVEventFilterDoesNotParameter, {describeMessage(filter)});
      return std::nullopt;
    }
    auto found = parameters.find(*parameterName);
    if (found == parameters.end()) {
      logMissingParameter(eventName, parameters, &parameterFilter);
      return std::nullopt;
    }
    // A string parameter needs a filter with a string filter; for a parameter, a numeric string is
    // parsed against a number filter only when the filter also carries a string filter.
    if (found->second && found->second->isString() &&
        !NanoHasField(&parameterFilter, filter_slot::kStringFilter)) {
      logStringWithoutStringFilter(eventName, parameters, &parameterFilter);
      return std::nullopt;
    }
    auto answer = evaluateValueAgainstFilter(parameterFilter, found->second);
    if (answer != std::optional<bool>(true)) return answer;
  }
  return true;
}

std::optional<bool> evaluatePropertyFilter(const ZIVPBPropertyFilter* filter, const ZIVUserAttribute* attribute) {
  namespace slot = property_filter_slot;
  if (!filter) {
    // A missing filter is logged with the attribute's name when there is an attribute, and with an
    // empty context otherwise.
    audienceLog(kZIVPropertyFilterNilAudience,
                {attribute ? ZIVLogContext(displayUserPropertyName(attribute->name())) : ZIVLogContext()});
    return std::nullopt;
  }
  if (!attribute) {
    logNoProperty(filter);
    return std::nullopt;
  }
  auto propertyName = NanoGetString(filter, slot::kPropertyName);
  if (!propertyName || *propertyName != attribute->name()) {
    logOtherPropertyName(*attribute, filter);
    return std::nullopt;
  }
  auto valueFilter = NanoGetMessage<ZIVPBFilter>(filter, slot::kFilter);
  if (!valueFilter) {
    audienceLog(kZIVPropertyFilterDoesNotFilter, {describeMessage(filter)});
    return std::nullopt;
  }
  // The value's kind is checked before the Filter is used, so an unsupported kind logs its own
  // line rather than a Filter line.
  if (!hasComparableValue(*attribute)) return std::nullopt;
  return evaluateValueAgainstFilter(*valueFilter, attribute->value());
}

std::optional<bool> evaluateStoredEventFilter(const ZIVEventFilter& filter, const ZIVParameters& parameters,
                                              const ZIVEventAggregates* aggregates) {
  // Empty data is not decoded. Both empty and undecodable data log with the filter's event name,
  // IDs and dynamic flag.
  auto message = filter.data().empty() ? nullptr : ZIVPBEventFilter::fromBuffer(filter.data());
  if (!message) {
    audienceLog(kZIVEventFilterContainsNoData,
                {displayEventName(filter.eventName()), filter.filterID(), filter.audienceID(), filter.isDynamic()});
    return std::nullopt;
  }
  return evaluateEventFilter(message.get(), filter.eventName(), parameters, aggregates);
}

std::optional<bool> evaluateStoredPropertyFilter(const ZIVPropertyFilter& filter, const ZIVUserAttribute* attribute) {
  auto message = filter.data().empty() ? nullptr : ZIVPBPropertyFilter::fromBuffer(filter.data());
  if (!message) {
    audienceLog(kZIVUserPropertyFilterContains,
                {displayUserPropertyName(filter.propertyName()), filter.filterID(), filter.audienceID(), filter.isDynamic()});
    return std::nullopt;
  }
  return evaluatePropertyFilter(message.get(), attribute);
}

std::shared_ptr<const ZIVPreparedEventFilter> prepareStoredEventFilter(const ZIVEventFilter& filter) {
  namespace slot = event_filter_slot;
  // Preparation answers null without logging when the data does not decode, the event name is
  // missing, the count filter cannot be prepared, or any parameter filter lacks a name or cannot
  // be prepared. One bad parameter filter discards the whole filter.
  auto message = filter.data().empty() ? nullptr : ZIVPBEventFilter::fromBuffer(filter.data());
  if (!message) return nullptr;
  auto prepared = std::make_shared<ZIVPreparedEventFilter>();
  auto name = NanoGetString(message.get(), slot::kEventName);
  if (!name) return nullptr;
  prepared->filterName = std::move(*name);
  prepared->countMessage = NanoGetMessage<ZIVPBNumberFilter>(message.get(), slot::kCountFilter);
  if (prepared->countMessage) {
    prepared->count = prepareNumberFilter(*prepared->countMessage);
    if (!prepared->count) return nullptr;
  }
  // The flags are read once here, and evaluation reads sessionScoped from them rather than from
  // the message.
  prepared->flags = eventFilterFlagsOf(*message);
  for (auto& item : messageItems<ZIVPBFilter>(message.get(), slot::kFilters)) {
    auto parameterName = NanoGetString(item.get(), filter_slot::kParamName);
    if (!parameterName) return nullptr;
    auto parameter = prepareValueFilter(std::move(item));
    if (!parameter) return nullptr;
    parameter->parameterName = std::move(*parameterName);
    prepared->parameters.push_back(std::move(*parameter));
  }
  prepared->message = std::move(message);
  return prepared;
}

// Unlike evaluateEventFilter there is no null-filter case, because callers pass a prepared filter
// by reference; the checks and their lines otherwise follow the fresh order.
std::optional<bool> evaluatePreparedEventFilter(const ZIVPreparedEventFilter& filter, std::string_view eventName,
                                                const ZIVParameters& parameters,
                                                const ZIVEventAggregates* aggregates) {
  if (eventName.empty()) {
    logNoEventName(filter.message.get());
    return std::nullopt;
  }
  if (filter.filterName != eventName) {
    logOtherEventName(eventName, filter.message.get());
    return std::nullopt;
  }
  if (filter.count) {
    if (!aggregates || aggregates->name() != eventName) {
      logOtherAggregates(aggregates, eventName, filter.message.get());
      return std::nullopt;
    }
    // The count is chosen as in the fresh path and compared as a Decimal.
    const int64_t count = filter.flags.sessionScoped ? aggregates->currentSessionCount() : aggregates->lifetimeCount();
    if (!preparedDecimalAnswer(*filter.count, foundation::Decimal(count))) return false;
  }
  for (const auto& parameterFilter : filter.parameters) {
    auto found = parameters.find(parameterFilter.parameterName);
    if (found == parameters.end()) {
      logMissingParameter(eventName, parameters, parameterFilter.message.get());
      return std::nullopt;
    }
    // A missing stringMessage here matches the fresh path's check that the Filter has no string
    // filter field.
    if (found->second && found->second->isString() && !parameterFilter.stringMessage) {
      logStringWithoutStringFilter(eventName, parameters, parameterFilter.message.get());
      return std::nullopt;
    }
    auto answer = evaluatePreparedValueFilter(parameterFilter, found->second);
    if (answer != std::optional<bool>(true)) return answer;
  }
  return true;
}

std::shared_ptr<const ZIVPreparedPropertyFilter> prepareStoredPropertyFilter(const ZIVPropertyFilter& filter) {
  namespace slot = property_filter_slot;
  auto message = filter.data().empty() ? nullptr : ZIVPBPropertyFilter::fromBuffer(filter.data());
  if (!message) return nullptr;
  auto name = NanoGetString(message.get(), slot::kPropertyName);
  auto valueMessage = NanoGetMessage<ZIVPBFilter>(message.get(), slot::kFilter);
  // A property filter is prepared only when it names a property and carries a value Filter that
  // can itself be prepared.
  if (!name || !valueMessage) return nullptr;
  auto value = prepareValueFilter(std::move(valueMessage));
  if (!value) return nullptr;
  auto prepared = std::make_shared<ZIVPreparedPropertyFilter>();
  prepared->propertyName = std::move(*name);
  prepared->flags = propertyFilterFlagsOf(*message);
  prepared->filter = std::move(*value);
  prepared->message = std::move(message);
  return prepared;
}

std::optional<bool> evaluatePreparedPropertyFilter(const ZIVPreparedPropertyFilter& filter,
                                                   const ZIVUserAttribute* attribute) {
  // Mirrors evaluatePropertyFilter without its null-filter case: the name must match and the
  // value's kind must be comparable before the prepared Filter answers.
  if (!attribute) {
    logNoProperty(filter.message.get());
    return std::nullopt;
  }
  if (filter.propertyName != attribute->name()) {
    logOtherPropertyName(*attribute, filter.message.get());
    return std::nullopt;
  }
  if (!hasComparableValue(*attribute)) return std::nullopt;
  return evaluatePreparedValueFilter(filter.filter, attribute->value());
}

}  // namespace analytics
