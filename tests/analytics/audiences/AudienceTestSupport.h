/*
 * Builds the audience protocol messages the tests hand to the evaluator, writing each slot through
 * the NanoSet calls. Sub-messages come in as const pointers and are only read: eventFilter and
 * audience rebuild them as new array items with fromInfo over their messageInfo, while valueFilter
 * and propertyFilter pass them to NanoSetMessage. bytesOf encodes a message as the store keeps it,
 * resultDataMessage builds the stored result form from a ZIVResultDataContent, and AudienceTest
 * adds lookups of the codes logged to the recording monitor.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVResultDataWire.h"
#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/config/ConfigTestSupport.h"

// Builders of audience definitions for the tests: absent arguments leave fields unset.
namespace analytics::testing {

// The comparison value, min and max are kept as strings; matchAsFloat is written only when true,
// so false leaves its slot unset rather than set to false.
inline std::unique_ptr<ZIVPBNumberFilter> numberFilter(std::optional<int32_t> type,
                                                       std::optional<std::string> value = std::nullopt,
                                                       std::optional<std::string> min = std::nullopt,
                                                       std::optional<std::string> max = std::nullopt,
                                                       bool matchAsFloat = false) {
  auto filter = ZIVPBNumberFilter::create();
  if (type) NanoSetInt32(filter.get(), number_filter_slot::kComparisonType, *type);
  if (value) NanoSetString(filter.get(), number_filter_slot::kComparisonValue, *value);
  if (min) NanoSetString(filter.get(), number_filter_slot::kMin, *min);
  if (max) NanoSetString(filter.get(), number_filter_slot::kMax, *max);
  if (matchAsFloat) NanoSetBool(filter.get(), number_filter_slot::kMatchAsFloat, true);
  return filter;
}

// caseSensitive defaults to false here, while wire_audience::stringFilter defaults to true; an
// empty list leaves kExpressionList unset.
inline std::unique_ptr<ZIVPBStringFilter> stringFilter(std::optional<int32_t> type,
                                                       std::optional<std::string> expression,
                                                       bool caseSensitive = false,
                                                       std::vector<std::string> list = {}) {
  auto filter = ZIVPBStringFilter::create();
  if (type) NanoSetInt32(filter.get(), string_filter_slot::kMatchType, *type);
  if (expression) NanoSetString(filter.get(), string_filter_slot::kExpression, *expression);
  if (caseSensitive) NanoSetBool(filter.get(), string_filter_slot::kCaseSensitive, true);
  std::vector<ArrayItem> items(list.begin(), list.end());
  if (!items.empty()) NanoSetArray(filter.get(), string_filter_slot::kExpressionList, items);
  return filter;
}

// A string and a number comparison may both be set at once; a null pointer skips its slot, and
// negate is written only when true.
inline std::unique_ptr<ZIVPBFilter> valueFilter(const ZIVPBStringFilter* string, const ZIVPBNumberFilter* number,
                                                std::optional<std::string> parameterName = std::nullopt,
                                                bool negate = false) {
  auto filter = ZIVPBFilter::create();
  if (string) NanoSetMessage(filter.get(), filter_slot::kStringFilter, *string);
  if (number) NanoSetMessage(filter.get(), filter_slot::kNumberFilter, *number);
  if (parameterName) NanoSetString(filter.get(), filter_slot::kParamName, *parameterName);
  if (negate) NanoSetBool(filter.get(), filter_slot::kNegate, true);
  return filter;
}

// Each flag is written only when true; the member order differs from wire_audience::Flags, so
// brace initialisation must follow {sessionScoped, dynamic, sequence}.
struct FilterFlags {
  bool sessionScoped = false;
  bool dynamic = false;
  bool sequence = false;
};

inline std::unique_ptr<ZIVPBEventFilter> eventFilter(std::optional<int32_t> id, std::optional<std::string> name,
                                                     const std::vector<const ZIVPBFilter*>& parameters = {},
                                                     const ZIVPBNumberFilter* count = nullptr,
                                                     FilterFlags flags = {}) {
  auto filter = ZIVPBEventFilter::create();
  if (id) NanoSetInt32(filter.get(), event_filter_slot::kFilterID, *id);
  if (name) NanoSetString(filter.get(), event_filter_slot::kEventName, *name);
  std::vector<ArrayItem> items;
  // Each parameter becomes a new ZIVPBFilter built from its messageInfo, so entries must not be
  // null; no parameters leaves kFilters unset.
  for (const auto* parameter : parameters) items.emplace_back(ZIVPBFilter::fromInfo(parameter->messageInfo()));
  if (!items.empty()) NanoSetArray(filter.get(), event_filter_slot::kFilters, items);
  if (count) NanoSetMessage(filter.get(), event_filter_slot::kCountFilter, *count);
  if (flags.sessionScoped) NanoSetBool(filter.get(), event_filter_slot::kSessionScoped, true);
  if (flags.dynamic) NanoSetBool(filter.get(), event_filter_slot::kDynamic, true);
  if (flags.sequence) NanoSetBool(filter.get(), event_filter_slot::kSequence, true);
  return filter;
}

// Unlike valueFilter, the comparison arrives already wrapped in a ZIVPBFilter; a null filter
// leaves kFilter unset, and the flags go into the property filter's own slots.
inline std::unique_ptr<ZIVPBPropertyFilter> propertyFilter(std::optional<int32_t> id, std::optional<std::string> name,
                                                           const ZIVPBFilter* filter, FilterFlags flags = {}) {
  auto message = ZIVPBPropertyFilter::create();
  if (id) NanoSetInt32(message.get(), property_filter_slot::kFilterID, *id);
  if (name) NanoSetString(message.get(), property_filter_slot::kPropertyName, *name);
  if (filter) NanoSetMessage(message.get(), property_filter_slot::kFilter, *filter);
  if (flags.sessionScoped) NanoSetBool(message.get(), property_filter_slot::kSessionScoped, true);
  if (flags.dynamic) NanoSetBool(message.get(), property_filter_slot::kDynamic, true);
  if (flags.sequence) NanoSetBool(message.get(), property_filter_slot::kSequence, true);
  return message;
}

// Event filters and property filters go into separate arrays; an empty vector leaves its array
// unset.
inline std::unique_ptr<ZIVPBAudience> audience(std::optional<int32_t> id,
                                               const std::vector<const ZIVPBEventFilter*>& events,
                                               const std::vector<const ZIVPBPropertyFilter*>& properties = {}) {
  auto message = ZIVPBAudience::create();
  if (id) NanoSetInt32(message.get(), audience_slot::kAudienceID, *id);
  std::vector<ArrayItem> eventItems;
  for (const auto* event : events) eventItems.emplace_back(ZIVPBEventFilter::fromInfo(event->messageInfo()));
  if (!eventItems.empty()) NanoSetArray(message.get(), audience_slot::kEventFilters, eventItems);
  std::vector<ArrayItem> propertyItems;
  for (const auto* property : properties) {
    propertyItems.emplace_back(ZIVPBPropertyFilter::fromInfo(property->messageInfo()));
  }
  if (!propertyItems.empty()) NanoSetArray(message.get(), audience_slot::kPropertyFilters, propertyItems);
  return message;
}

// The encoded bytes of a message (the form the store keeps).
inline std::vector<uint8_t> bytesOf(const NanoMessageBase& message) { return message.protoBuffer().value(); }

// A ResultData message holding `content`, built field by field (every entry's ID and time
// set; a sequence entry without times has none).
inline std::unique_ptr<ZIVPBResultData> resultDataMessage(const audiences::ZIVResultDataContent& content) {
  auto data = ZIVPBResultData::create();
  // NanoSetArray is called for status, results and both timestamp arrays even when they are empty,
  // unlike the builders above, which skip empty lists.
  NanoSetArray(data.get(), result_data_slot::kStatus, std::vector<ArrayItem>(content.status.begin(), content.status.end()));
  NanoSetArray(data.get(), result_data_slot::kResults,
               std::vector<ArrayItem>(content.results.begin(), content.results.end()));
  std::vector<ArrayItem> dynamic;
  // Each (filter ID, time) pair becomes one entry; the ID is written as an int32 and the time as
  // an int64.
  for (const auto& [filterID, time] : content.dynamicTimestamps) {
    auto entry = ZIVPBDynamicFilterResultTimestamp::create();
    NanoSetInt32(entry.get(), dynamic_filter_result_timestamp_slot::kFilterID, filterID);
    NanoSetInt64(entry.get(), dynamic_filter_result_timestamp_slot::kTimestamp, time);
    dynamic.emplace_back(std::move(entry));
  }
  NanoSetArray(data.get(), result_data_slot::kDynamicFilterTimestamps, dynamic);
  std::vector<ArrayItem> sequence;
  // For example, filter 7 with times {100, 200} gives one entry with ID 7 and kEvalTimestamps
  // [100, 200]; with no times the entry carries only its ID.
  for (const auto& [filterID, times] : content.sequenceTimestamps) {
    auto entry = ZIVPBSequenceFilterResultTimestamp::create();
    NanoSetInt32(entry.get(), sequence_filter_result_timestamp_slot::kFilterID, filterID);
    if (!times.empty()) {
      NanoSetArray(entry.get(), sequence_filter_result_timestamp_slot::kEvalTimestamps,
                   std::vector<ArrayItem>(times.begin(), times.end()));
    }
    sequence.emplace_back(std::move(entry));
  }
  NanoSetArray(data.get(), result_data_slot::kSequenceFilterTimestamps, sequence);
  return data;
}

// A recording monitor, a manual clock and an empty home for each test (ConfigTest), with
// helpers on the codes logged.
class AudienceTest : public ConfigTest {
 protected:
  std::vector<int64_t> codes() const { return monitor_->codes(); }
  // Scans the monitor's entries in order and answers the first with `code`, so a code logged twice
  // gives its earlier entry; nullopt when none matches.
  std::optional<RecordingMonitor::Entry> entry(int64_t code) const {
    for (const auto& e : monitor_->entries()) {
      if (e.code == code) return e;
    }
    return std::nullopt;
  }
  // Looks a log line up by its numeric code alone, so two ZIVLogCode values sharing a code find
  // the same entry.
  std::optional<RecordingMonitor::Entry> entry(const ZIVLogCode& line) const { return entry(line.code); }
};

}  // namespace analytics::testing
