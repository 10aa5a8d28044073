#include "analytics/audiences/ZIVFilterEvaluation.h"

#include <cmath>

#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/audiences/ZIVMessageItems.h"
#include "analytics/audiences/ZIVNumberFilter.h"
#include "analytics/audiences/ZIVStringFilter.h"
#include "analytics/config/ZIVDecimalNumber.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDisplayNames.h"

namespace analytics {

namespace {

// The lines of the checks that fresh and prepared evaluation share.
void logNoEventName(const NanoMessageBase* filter) {
  audienceLog(1, 7005, "Event name is nil. Audience filter will not be evaluated", {describeMessage(filter)});
}
void logOtherEventName(std::string_view eventName, const NanoMessageBase* filter) {
  audienceLog(1, 7006, "Event filter name does not match event name. Audience filter will not be evaluated",
              {displayEventName(eventName), describeMessage(filter)});
}
void logOtherAggregates(const ZIVEventAggregates* aggregates, std::string_view eventName,
                        const NanoMessageBase* filter) {
  audienceLog(1, 7007, "Event aggregates name does not match event name. Audience filter will not be evaluated",
              {aggregates ? ZIVLogContext(displayEventName(aggregates->name())) : ZIVLogContext(),
               displayEventName(eventName), describeMessage(filter)});
}
void logMissingParameter(std::string_view eventName, const ZIVParameters& parameters, const NanoMessageBase* filter) {
  audienceLog(3, 7009, "Event does not have parameter required by filter. Audience filter will not be evaluated",
              {displayEventName(eventName), describeParameters(parameters), describeMessage(filter)});
}
void logStringWithoutStringFilter(std::string_view eventName, const ZIVParameters& parameters,
                                  const NanoMessageBase* filter) {
  audienceLog(3, 7010,
              "Event param is a string and the filter does not have a string filter. Audience filter will not be "
              "evaluated. Event name, event params, filter",
              {displayEventName(eventName), describeParameters(parameters), describeMessage(filter)});
}
void logNoProperty(const NanoMessageBase* filter) {
  audienceLog(1, 7012, "User property is nil. Audience filter will not be evaluated", {describeMessage(filter)});
}
void logOtherPropertyName(const ZIVUserAttribute& attribute, const NanoMessageBase* filter) {
  audienceLog(1, 7013, "User property name does not match property filter name. Audience filter will not be evaluated",
              {displayUserPropertyName(attribute.name()), describeMessage(filter)});
}
// Whether the property's value is of a kind a filter tests; if not, its line.
bool hasComparableValue(const ZIVUserAttribute& attribute) {
  const ZIVValuePtr& value = attribute.value();
  if (value && (value->isString() || value->isInt64() || value->isDouble())) return true;
  audienceLog(1, 7015, "Unknown user property type. Audience filter will not be evaluated. Property Name",
              {displayUserPropertyName(attribute.name())});
  return false;
}

// One value against a Filter with a NumberFilter (`number`) or a StringFilter (`string`),
// either possibly null: the checks of the value's kind and their lines, then the answer
// of `answers` (the filter's own functions, or a prepared filter's).
template <class Answers>
std::optional<bool> compareValue(const ZIVPBFilter& filter, const ZIVPBNumberFilter* number,
                                 const ZIVPBStringFilter* string, const ZIVValuePtr& value, const Answers& answers) {
  if (!number && !string) {
    audienceLog(1, 7000, "Filter has neither a number nor string filter. Audience filter will not be evaluated",
                {describeValue(value), describeMessage(&filter)});
    return std::nullopt;
  }
  if (number) {
    if (!value) return std::nullopt;
    if (const std::string* text = value->stringValue()) {
      if (!isDecimalNumberString(*text)) {
        audienceLog(3, 7001, "String value is not a numeric value. Audience filter will not be evaluated. Value, filter",
                    {*text, describeMessage(&filter)});
        return std::nullopt;
      }
      auto decimal = decimalNumberFromString(*text);
      if (!decimal) return std::nullopt;
      return answers.decimal(*decimal);
    }
    if (value->isDouble()) {
      const double number = value->doubleValue();
      if (!std::isfinite(number)) {
        audienceLog(3, 7002, "Value is not within double range. Audience filter will not be evaluated",
                    {describeValue(value), describeMessage(&filter)});
        return std::nullopt;
      }
      return answers.floating(number);
    }
    if (value->isInt64()) return answers.decimal(foundation::Decimal(value->int64Value()));
    return std::nullopt;
  }
  const std::string* text = value ? value->stringValue() : nullptr;
  if (!text) {
    audienceLog(3, 7003, "Value is not a string. Audience filter will not be evaluated",
                {describeValue(value), describeMessage(&filter)});
    return std::nullopt;
  }
  return answers.string(*text);
}

// The answers of a Filter's own sub-filters, checked on every call.
struct FreshAnswers {
  const ZIVPBNumberFilter* numberFilter;
  const ZIVPBStringFilter* stringFilter;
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
  if (answer && NanoGetBool(&filter, filter_slot::kNegate)) return !*answer;
  return answer;
}

std::optional<bool> evaluatePreparedValueFilter(const ZIVPreparedValueFilter& filter, const ZIVValuePtr& value) {
  const ZIVPBNumberFilter* number = filter.numberMessage.get();
  return negated(*filter.message,
                 compareValue(*filter.message, number, number ? nullptr : filter.stringMessage.get(), value,
                              PreparedAnswers{filter}));
}

// The Filter prepared, or nothing when any part of it would log when evaluated.
std::optional<ZIVPreparedValueFilter> prepareValueFilter(std::unique_ptr<ZIVPBFilter> message) {
  ZIVPreparedValueFilter prepared;
  prepared.numberMessage = NanoGetMessage<ZIVPBNumberFilter>(message.get(), filter_slot::kNumberFilter);
  prepared.stringMessage = NanoGetMessage<ZIVPBStringFilter>(message.get(), filter_slot::kStringFilter);
  if (prepared.numberMessage) {
    prepared.number = prepareNumberFilter(*prepared.numberMessage);
    if (!prepared.number) return std::nullopt;
  } else if (prepared.stringMessage) {
    prepared.string = prepareStringFilter(*prepared.stringMessage);
    if (!prepared.string) return std::nullopt;
  } else {
    return std::nullopt;
  }
  prepared.message = std::move(message);
  return prepared;
}

}  // namespace

std::optional<bool> evaluateValueAgainstFilter(const ZIVPBFilter& filter, const ZIVValuePtr& value) {
  auto number = NanoGetMessage<ZIVPBNumberFilter>(&filter, filter_slot::kNumberFilter);
  auto string = NanoGetMessage<ZIVPBStringFilter>(&filter, filter_slot::kStringFilter);
  return negated(filter, compareValue(filter, number.get(), string.get(), value,
                                      FreshAnswers{number.get(), string.get()}));
}

std::optional<bool> evaluateEventFilter(const ZIVPBEventFilter* filter, std::string_view eventName,
                                        const ZIVParameters& parameters, const ZIVEventAggregates* aggregates) {
  namespace slot = event_filter_slot;
  if (!filter) {
    audienceLog(1, 7004, "Event filter is nil. Audience filter will not be evaluated", {displayEventName(eventName)});
    return std::nullopt;
  }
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
  if (!countFilter && !hasParameterFilters) return true;
  if (countFilter) {
    if (!aggregates || aggregates->name() != eventName) {
      logOtherAggregates(aggregates, eventName, filter);
      return std::nullopt;
    }
    const int64_t count = NanoGetBool(filter, slot::kSessionScoped) ? aggregates->currentSessionCount()
                                                                     : aggregates->lifetimeCount();
    auto answer = evaluateInt64AgainstNumberFilter(*countFilter, count);
    if (answer != std::optional<bool>(true)) return answer;
  }
  if (!hasParameterFilters) return true;
  for (const auto& item : parameterFilters) {
    const ZIVPBFilter& parameterFilter = *item;
    auto parameterName = NanoGetString(&parameterFilter, filter_slot::kParamName);
    if (!parameterName) {
      audienceLog(1, 7008, "Event filter does not have parameter name. Audience filter will not be evaluated",
                  {describeMessage(filter)});
      return std::nullopt;
    }
    auto found = parameters.find(*parameterName);
    if (found == parameters.end()) {
      logMissingParameter(eventName, parameters, &parameterFilter);
      return std::nullopt;
    }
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
    audienceLog(1, 7011, "Property filter is nil. Audience filter will not be evaluated",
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
    audienceLog(1, 7014, "Property filter does not have filter. Audience filter will not be evaluated",
                {describeMessage(filter)});
    return std::nullopt;
  }
  if (!hasComparableValue(*attribute)) return std::nullopt;
  return evaluateValueAgainstFilter(*valueFilter, attribute->value());
}

std::optional<bool> evaluateStoredEventFilter(const ZIVEventFilter& filter, const ZIVParameters& parameters,
                                              const ZIVEventAggregates* aggregates) {
  auto message = filter.data().empty() ? nullptr : ZIVPBEventFilter::fromBuffer(filter.data());
  if (!message) {
    audienceLog(1, 6035,
                "Event filter contains no data or corrupt data. Event will not be evaluated. Event name, filter ID, "
                "audience ID, dynamic",
                {displayEventName(filter.eventName()), filter.filterID(), filter.audienceID(), filter.isDynamic()});
    return std::nullopt;
  }
  return evaluateEventFilter(message.get(), filter.eventName(), parameters, aggregates);
}

std::optional<bool> evaluateStoredPropertyFilter(const ZIVPropertyFilter& filter, const ZIVUserAttribute* attribute) {
  auto message = filter.data().empty() ? nullptr : ZIVPBPropertyFilter::fromBuffer(filter.data());
  if (!message) {
    audienceLog(1, 6036,
                "User property filter contains no data or corrupt data. User property will not be evaluated. User "
                "property name, filter ID, audience ID, dynamic",
                {displayUserPropertyName(filter.propertyName()), filter.filterID(), filter.audienceID(),
                 filter.isDynamic()});
    return std::nullopt;
  }
  return evaluatePropertyFilter(message.get(), attribute);
}

std::shared_ptr<const ZIVPreparedEventFilter> prepareStoredEventFilter(const ZIVEventFilter& filter) {
  namespace slot = event_filter_slot;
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
    const int64_t count = filter.flags.sessionScoped ? aggregates->currentSessionCount() : aggregates->lifetimeCount();
    if (!preparedDecimalAnswer(*filter.count, foundation::Decimal(count))) return false;
  }
  for (const auto& parameterFilter : filter.parameters) {
    auto found = parameters.find(parameterFilter.parameterName);
    if (found == parameters.end()) {
      logMissingParameter(eventName, parameters, parameterFilter.message.get());
      return std::nullopt;
    }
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
