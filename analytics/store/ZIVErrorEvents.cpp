/*
 * Turns analytics data problems into recorded errors. It logs a separate internal error event or
 * adds error parameters to an existing parameter set. Lengths count code points of sanitized UTF-8
 * for strings and elements for arrays. Offending names are trimmed by code point and get "..."
 * when cut. Each attach function returns early when an error is already present, so the first
 * error recorded on a set is kept.
 */
#include "analytics/store/ZIVErrorEvents.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVInternalEventLogger.h"
#include "analytics/store/ZIVStoreLog.h"
#include "analytics/store/ZIVText.h"

namespace analytics {
namespace {

using foundation::PlistValue;

// The text of a string object (a property-list string or a string value), or nullptr.
const std::string* textOf(const ZIVObject& object) {
  if (const auto* plist = std::get_if<PlistValue>(&object)) return plist->asString();
  const auto& value = std::get<ZIVValuePtr>(object);
  return value ? value->stringValue() : nullptr;
}

// Only strings and arrays have a length; every other object counts as 0. For example, "héllo" is
// 5, and a two-element array is 2.
int64_t lengthOf(const ZIVObject& object) {
  if (const std::string* text = textOf(object)) {
    return static_cast<int64_t>(zivCodePointCount(zivSanitizedUTF8(*text)));
  }
  if (const auto* plist = std::get_if<PlistValue>(&object); plist && plist->asArray()) {
    return static_cast<int64_t>(plist->asArray()->size());
  }
  if (const auto* value = std::get_if<ZIVValuePtr>(&object); value && *value && (*value)->arrayValue()) {
    return static_cast<int64_t>((*value)->arrayValue()->size());
  }
  return 0;
}

}  // namespace

// Builds a new map on every call; codes outside 0-23, such as 26 and 27, find no entry here.
std::map<int64_t, std::string_view> errorCodeNames() {
  return {
      {0, "NoError"},
      {1, "InvalidZOZAppID"},
      {2, "InvalidEventName"},
      {3, "InvalidParameterName"},
      {4, "InvalidParameterValue"},
      {5, "ParameterLimitReached"},
      {6, "InvalidUserPropertyName"},
      {7, "UserPropertyValueTooLong"},
      {8, "EventLimitReached"},
      {9, "UserPropertyLimitReached"},
      {10, "ConversionEventLimitReached"},
      {11, "EventIsBlacklisted"},
      {12, "UserPropertyIsBlacklisted"},
      {13, "EventNameIsReserved"},
      {14, "ParameterNameIsReserved"},
      {15, "UserPropertyNameIsReserved"},
      {16, "PublicEventLimitReached"},
      {17, "TooManyExtraParamEvents"},
      {18, "ValueIsNotNumeric"},
      {19, "CurrencyCodeIsMissingOrInvalid"},
      {20, "InvalidArrayParamName"},
      {21, "InvalidArrayParamEventName"},
      {22, "InvalidArrayParamNesting"},
      {23, "CustomParamsInArrayElement"},
  };
}

// The function-local static is initialized once, even if the first calls happen at the same time,
// as C++ guarantees; every later call returns the same map.
const std::map<int64_t, std::string_view>& errorCodeNamesAccessor() {
  static const std::map<int64_t, std::string_view> names = errorCodeNames();
  return names;
}

void logErrorEvent(int64_t code) {
  if (code == kZIVNoError) return;
  logInternalEventWithOrigin(kErrorEventOrigin, kErrorEventName, {{kErrorCodeParameter, PlistValue(code)}});
}

// For code 4 with the value "abc", withLength is true and "_el" becomes 3. For code 3 with a
// 120-code-point string and maxLength 100, withLength is also true. For code 3 with an array of
// 200 items, withLength is false, because textOf gives nullptr for non-strings.
void logErrorEventWithValue(int64_t code, const ZIVObject& name, uint32_t maxLength, const ZIVObject& value) {
  if (code == kZIVNoError) return;
  ZIVParameters parameters{{kErrorCodeParameter, ZIVValue::initWithInt64(code)}};
  bool withLength = false;
  if (!isNil(value)) {
    const std::string* text = textOf(value);
    withLength = code == kZIVInvalidParameterValue || code == kZIVUserPropertyValueTooLong ||
                 (text && lengthOf(value) > static_cast<int64_t>(maxLength));
  }
  attachErrorValueParameters(parameters, name, maxLength, withLength ? value : zivNil());
  // The logger takes object parameters, so the typed set is converted here: "_err" becomes a
  // property-list integer, and the other entries ("_ev", "_el") are copied as values.
  ZIVObjectParameters objects;
  objects.emplace(kErrorCodeParameter, PlistValue(code));
  for (const auto& [entry, entryValue] : parameters) {
    if (entry != kErrorCodeParameter) objects.emplace(entry, entryValue);
  }
  logInternalEventWithOrigin(kErrorEventOrigin, kErrorEventName, objects);
}

void attachErrorCode(ZIVParameters& parameters, int64_t code) {
  if (parameters.contains(kErrorCodeParameter)) return;
  parameters[kErrorCodeParameter] = ZIVValue::initWithInt64(code);
}

// All three keys are checked, so a new code is never combined with "_ev" or "_el" left by an
// earlier error.
void attachErrorParameters(ZIVParameters& parameters, int64_t code, const ZIVObject& name, uint32_t maxLength,
                           const ZIVObject& value) {
  if (parameters.contains(kErrorValueParameter) || parameters.contains(kErrorLengthParameter) ||
      parameters.contains(kErrorCodeParameter)) {
    return;
  }
  parameters[kErrorCodeParameter] = ZIVValue::initWithInt64(code);
  attachErrorValueParameters(parameters, name, maxLength, value);
}

void attachErrorValueParameters(ZIVParameters& parameters, const ZIVObject& name, uint32_t maxLength,
                                const ZIVObject& value) {
  if (parameters.contains(kErrorValueParameter) || parameters.contains(kErrorLengthParameter)) return;
  std::string shown;
  // Only a property-list string is shown as text; any other object, including a string held in a
  // ZIVValue, is shown as its class name.
  if (isNil(name)) {
    shown = "(nil)";
  } else if (const auto* plist = std::get_if<PlistValue>(&name); plist && plist->asString()) {
    shown = zivSanitizedUTF8(*plist->asString());
  } else {
    shown = zivClassName(name);
  }
  parameters[kErrorValueParameter] = ZIVValue::initWithString(trimToUTF32Length(shown, maxLength));
  if (!isNil(value)) parameters[kErrorLengthParameter] = ZIVValue::initWithInt64(lengthOf(value));
}

// The failure codes 10-13 are mapped to error codes 21, 20, 17 and 22. Only failure 10 reports the
// event name instead of the parameter name. The value is always nil, so "_el" is never set here.
void attachArrayParameterError(ZIVParameters& parameters, int64_t failureCode, std::string_view parameterName,
                               std::string_view eventName) {
  int64_t error;
  std::string_view name = parameterName;
  switch (failureCode) {
    case 10:
      error = kZIVInvalidArrayParamEventName;
      name = eventName;
      break;
    case 11: error = kZIVInvalidArrayParamName; break;
    case 12: error = kZIVTooManyExtraParamEvents; break;
    case 13: error = kZIVInvalidArrayParamNesting; break;
    default: return;
  }
  attachErrorParameters(parameters, error, PlistValue(name), 40, zivNil());
}

bool isPublicName(std::string_view name) {
  if (name.empty()) {
    zivLog(kZIVCannotCheckNameName);
    return false;
  }
  return name.front() != '_';
}

bool isErrorEvent(const ZIVEvent& event) {
  if (event.name().empty()) {
    zivLog(kZIVCannotCheckEventName);
    return false;
  }
  return event.name() == kErrorEventName;
}

bool isNotErrorEventName(std::string_view name) { return name != kErrorEventName; }

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). The cut happens only when a
// new code point would exceed maxLength, so text with exactly maxLength code points comes back
// unchanged. For "héllo" with maxLength 2, the cut comes at byte 3 and gives "hé...". With
// maxLength 0, any non-empty text becomes "...".
std::string trimToUTF32Length(std::string_view text, uint32_t maxLength) {
  size_t count = 0;
  for (size_t index = 0; index < text.size(); ++index) {
    if ((static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) continue;
    if (count == maxLength) return std::string(text.substr(0, index)) + "...";
    ++count;
  }
  return std::string(text);
}

}  // namespace analytics
