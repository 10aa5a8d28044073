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

std::string describeValue(const ZIVValuePtr& value) { return value ? value->description() : "(nil)"; }

std::optional<bool> compareValue(const ZIVPBFilter& filter, const ZIVValuePtr& value) {
  auto numberFilter = NanoGetMessage<ZIVPBNumberFilter>(&filter, filter_slot::kNumberFilter);
  auto stringFilter = NanoGetMessage<ZIVPBStringFilter>(&filter, filter_slot::kStringFilter);
  if (!numberFilter && !stringFilter) {
    audienceLog(1, 7000, "Filter has neither a number nor string filter. Audience filter will not be evaluated",
                {describeValue(value), describeMessage(&filter)});
    return std::nullopt;
  }
  if (numberFilter) {
    if (!value) return std::nullopt;
    if (const std::string* text = value->stringValue()) {
      if (!isDecimalNumberString(*text)) {
        audienceLog(3, 7001, "String value is not a numeric value. Audience filter will not be evaluated. Value, filter",
                    {*text, describeMessage(&filter)});
        return std::nullopt;
      }
      auto decimal = decimalNumberFromString(*text);
      if (!decimal) return std::nullopt;
      return evaluateDecimalAgainstNumberFilter(*numberFilter, *decimal);
    }
    if (value->isDouble()) {
      const double number = value->doubleValue();
      if (!std::isfinite(number)) {
        audienceLog(3, 7002, "Value is not within double range. Audience filter will not be evaluated",
                    {describeValue(value), describeMessage(&filter)});
        return std::nullopt;
      }
      return evaluateDoubleAgainstNumberFilter(*numberFilter, number);
    }
    if (value->isInt64()) return evaluateInt64AgainstNumberFilter(*numberFilter, value->int64Value());
    return std::nullopt;
  }
  const std::string* text = value ? value->stringValue() : nullptr;
  if (!text) {
    audienceLog(3, 7003, "Value is not a string. Audience filter will not be evaluated",
                {describeValue(value), describeMessage(&filter)});
    return std::nullopt;
  }
  return evaluateStringAgainstStringFilter(*stringFilter, text);
}

}  // namespace

std::optional<bool> evaluateValueAgainstFilter(const ZIVPBFilter& filter, const ZIVValuePtr& value) {
  auto answer = compareValue(filter, value);
  if (answer && NanoGetBool(&filter, filter_slot::kNegate)) return !*answer;
  return answer;
}

std::optional<bool> evaluateEventFilter(const ZIVPBEventFilter* filter, std::string_view eventName,
                                        const ZIVParameters& parameters, const ZIVEventAggregates* aggregates) {
  namespace slot = event_filter_slot;
  if (!filter) {
    audienceLog(1, 7004, "Event filter is nil. Audience filter will not be evaluated", {displayEventName(eventName)});
    return std::nullopt;
  }
  if (eventName.empty()) {
    audienceLog(1, 7005, "Event name is nil. Audience filter will not be evaluated", {describeMessage(filter)});
    return std::nullopt;
  }
  auto filterName = NanoGetString(filter, slot::kEventName);
  if (!filterName || *filterName != eventName) {
    audienceLog(1, 7006, "Event filter name does not match event name. Audience filter will not be evaluated",
                {displayEventName(eventName), describeMessage(filter)});
    return std::nullopt;
  }
  auto countFilter = NanoGetMessage<ZIVPBNumberFilter>(filter, slot::kCountFilter);
  const auto parameterFilters = messageItems<ZIVPBFilter>(filter, slot::kFilters);
  const bool hasParameterFilters = !parameterFilters.empty();
  if (!countFilter && !hasParameterFilters) return true;
  if (countFilter) {
    if (!aggregates || aggregates->name() != eventName) {
      audienceLog(1, 7007,
                  "Event aggregates name does not match event name. Audience filter will not be evaluated",
                  {aggregates ? ZIVLogContext(displayEventName(aggregates->name())) : ZIVLogContext(),
                   displayEventName(eventName), describeMessage(filter)});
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
      audienceLog(3, 7009, "Event does not have parameter required by filter. Audience filter will not be evaluated",
                  {displayEventName(eventName), describeParameters(parameters), describeMessage(&parameterFilter)});
      return std::nullopt;
    }
    if (found->second && found->second->isString() &&
        !NanoHasField(&parameterFilter, filter_slot::kStringFilter)) {
      audienceLog(3, 7010,
                  "Event param is a string and the filter does not have a string filter. Audience filter will not be "
                  "evaluated. Event name, event params, filter",
                  {displayEventName(eventName), describeParameters(parameters), describeMessage(&parameterFilter)});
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
    audienceLog(1, 7012, "User property is nil. Audience filter will not be evaluated", {describeMessage(filter)});
    return std::nullopt;
  }
  auto propertyName = NanoGetString(filter, slot::kPropertyName);
  if (!propertyName || *propertyName != attribute->name()) {
    audienceLog(1, 7013, "User property name does not match property filter name. Audience filter will not be evaluated",
                {displayUserPropertyName(attribute->name()), describeMessage(filter)});
    return std::nullopt;
  }
  auto valueFilter = NanoGetMessage<ZIVPBFilter>(filter, slot::kFilter);
  if (!valueFilter) {
    audienceLog(1, 7014, "Property filter does not have filter. Audience filter will not be evaluated",
                {describeMessage(filter)});
    return std::nullopt;
  }
  const ZIVValuePtr& value = attribute->value();
  if (!value || !(value->isString() || value->isInt64() || value->isDouble())) {
    audienceLog(1, 7015, "Unknown user property type. Audience filter will not be evaluated. Property Name",
                {displayUserPropertyName(attribute->name())});
    return std::nullopt;
  }
  return evaluateValueAgainstFilter(*valueFilter, value);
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

}  // namespace analytics
