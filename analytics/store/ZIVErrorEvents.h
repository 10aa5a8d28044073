#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/store/ZIVValue.h"

namespace analytics {

class ZIVEvent;

// Problems with an application's analytics data are recorded as data: a separate
// internal event "_err" (origin "auto"), or the error parameters "_err" (code), "_ev"
// (the offending name, trimmed) and "_el" (the offending length) on the event itself. The
// first error on an event wins: every attach leaves an existing error alone.

// Error codes.
enum ZIVErrorCode : int64_t {
  kZIVNoError = 0,
  kZIVInvalidZOZAppID = 1,
  kZIVInvalidEventName = 2,
  kZIVInvalidParameterName = 3,
  kZIVInvalidParameterValue = 4,
  kZIVParameterLimitReached = 5,
  kZIVInvalidUserPropertyName = 6,
  kZIVUserPropertyValueTooLong = 7,
  kZIVEventLimitReached = 8,
  kZIVUserPropertyLimitReached = 9,
  kZIVConversionEventLimitReached = 10,
  kZIVEventIsBlacklisted = 11,
  kZIVUserPropertyIsBlacklisted = 12,
  kZIVEventNameIsReserved = 13,
  kZIVParameterNameIsReserved = 14,
  kZIVUserPropertyNameIsReserved = 15,
  kZIVPublicEventLimitReached = 16,
  kZIVTooManyExtraParamEvents = 17,
  kZIVValueIsNotNumeric = 18,
  kZIVCurrencyCodeIsMissingOrInvalid = 19,
  kZIVInvalidArrayParamName = 20,
  kZIVInvalidArrayParamEventName = 21,
  kZIVInvalidArrayParamNesting = 22,
  kZIVCustomParamsInArrayElement = 23,
  kZIVTooManyDefaultEventParams = 26,
  kZIVArrayDefaultEventParam = 27,
};

inline constexpr const char* kErrorCodeParameter = "_err";
inline constexpr const char* kErrorValueParameter = "_ev";
inline constexpr const char* kErrorLengthParameter = "_el";
inline constexpr const char* kErrorEventName = "_err";
inline constexpr const char* kErrorEventOrigin = "auto";

// A new table of the named codes 0-23 ("NoError" ... "CustomParamsInArrayElement").
std::map<int64_t, std::string_view> errorCodeNames();
// The shared table, built once.
const std::map<int64_t, std::string_view>& errorCodeNamesAccessor();

// Logs the internal event "_err" with origin "auto" and {"_err": code} through the
// internal-event logger. Code 0 does nothing.
void logErrorEvent(int64_t code);
// As logErrorEvent, with "_ev" and "_el" from attachErrorValueParameters(name, maxLength,
// v), where v is `value` when it is not nil and the code is 4 or 7 or the value is a
// string of more than maxLength code points, else nil. Code 0 does nothing.
void logErrorEventWithValue(int64_t code, const ZIVObject& name, uint32_t maxLength, const ZIVObject& value);

// Sets "_err" = code unless "_err" is there already.
void attachErrorCode(ZIVParameters& parameters, int64_t code);
// Only when none of "_ev", "_el", "_err" is there: "_err" = code, then
// attachErrorValueParameters.
void attachErrorParameters(ZIVParameters& parameters, int64_t code, const ZIVObject& name, uint32_t maxLength,
                           const ZIVObject& value);
// Only when neither "_ev" nor "_el" is there: "_ev" = the name ("(nil)" for nil, the
// class name of a non-string; ill-formed bytes replaced by U+FFFD) trimmed to maxLength;
// then, for a value that is not nil, "_el" = its length (code points of a string, the
// count of an array, 0 for anything else).
void attachErrorValueParameters(ZIVParameters& parameters, const ZIVObject& name, uint32_t maxLength,
                                const ZIVObject& value);
// Maps an array-rule failure to its error, attached with the parameter (or, for 10, the
// event) name and maximum 40: 10 -> 21 (event name), 11 -> 20, 12 -> 17, 13 -> 22. Other
// failures do nothing.
void attachArrayParameterError(ZIVParameters& parameters, int64_t failureCode, std::string_view parameterName,
                               std::string_view eventName);

// A non-empty name not starting with "_". An empty one logs 2/kZIVCannotCheckNameName and answers false.
// (Names are always strings here, so the non-string case, 18002, cannot arise.)
bool isPublicName(std::string_view name);
// The event is named "_err"; an empty name logs 2/kZIVCannotCheckEventName and answers false.
bool isErrorEvent(const ZIVEvent& event);
bool isNotErrorEventName(std::string_view name);

// `text` itself when it has at most `maxLength` code points; otherwise its first
// `maxLength` code points followed by "..." (never cutting inside a code point).
std::string trimToUTF32Length(std::string_view text, uint32_t maxLength);
// The trim's two failure lines of a buffer-based form (level 2): a failed allocation
// (18000, with the byte count) and a string that could not be made from the buffer
// (18001). Neither can happen here: allocation failure throws, and the string is always
// made. The texts stay so that the codes keep their meaning.
inline constexpr const char* kTrimAllocationFailureMessage = "Failed to malloc bytes for trimming. Bytes";
inline constexpr const char* kTrimNilStringMessage = "Trimmed UTF32 string was nil";

}  // namespace analytics
