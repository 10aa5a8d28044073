#pragma once

#include <cstdint>
#include <string_view>

#include "analytics/store/ZIVValue.h"

namespace analytics {

// Decides whether a name or a value may be recorded. Every rule answers true or false,
// writes a failure code through `failureCode` when it is given (0 on success unless said
// otherwise) and, on failure, logs one line on the process's monitor. Pure functions of
// their input; safe from any thread.
//
// Lengths count code points. Text that is not well-formed UTF-8 is refused like a
// non-string (failure 5, log 13000): it has no code points to count, and letting it pass
// as "0 long" would let any amount of it through the limits. Emptiness and the currency
// length count UTF-16 units. Letters are Unicode general category L, digits category Nd.
class ZIVDataTypeValidator {
 public:
  // Failure codes.
  enum Failure : int64_t {
    kNoFailure = 0,
    kNilOrEmpty = 1,
    kTooLong = 2,
    kInvalidCharacter = 3,
    kReserved = 4,
    kWrongType = 5,
    kMissingForwardedSuffix = 6,
    kTooShort = 7,
    kNotNumeric = 8,
    kInvalidCurrency = 9,
    kArrayNotEcommerce = 10,
    kArrayNotItems = 11,
    kArrayTooManyItems = 12,
    kArrayNested = 13,
    kArrayItemNotDictionary = 14,
  };
  // Field kinds, which start every message.
  enum FieldKind : int64_t {
    kEventName = 0,
    kEventOrigin = 1,
    kEventParameterName = 2,
    kEventParameterValue = 3,
    kUserPropertyName = 4,
    kUserPropertyValue = 5,
    kScreenParameterValue = 6,
    kConditionalUserPropertyOrigin = 7,
    kConditionalUserPropertyName = 8,
    kConditionalUserPropertyValue = 9,
  };
  static constexpr uint64_t kMaxArrayItems = 200;

  // "Event name", ... "Conditional user property value"; "Object" for other kinds. Then
  // the suffix when it is not empty.
  static std::string describeValidatedField(int64_t kind, std::string_view suffix = {});

  // --- Building blocks.
  // Begins with "ravozara_", "vorare_" or "ga_" (case-sensitive).
  static bool hasReservedPrefixes(std::string_view name);
  // The string rule over any object: nil 1/kZIVFieldRequired; not a string (or ill-formed) 5/kZIVFieldInvalid;
  // empty with minLength >= 1 1/kZIVFieldRequired (no line for the value kinds 3 and 5); longer than
  // maxLength 2/kZIVFieldInvalid; shorter than minLength 7/kZIVFieldInvalid. Level 3 for kinds 3 and 5, else 0.
  [[nodiscard]] static bool isValidStringObject(const ZIVObject& object, int64_t minLength, int64_t maxLength,
                                                int64_t kind, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidString(std::string_view text, int64_t minLength, int64_t maxLength, int64_t kind,
                                          int64_t* failureCode = nullptr);
  // The string rule with minimum 1, then only letters, digits and "_" (3/kZIVMustContainOnlyLetters, level 0).
  [[nodiscard]] static bool isValidInternalName(std::string_view name, int64_t maxLength, int64_t kind,
                                                int64_t* failureCode = nullptr);
  // The internal-name rule, then a letter first (3/kZIVMustStartLetter, level 0).
  [[nodiscard]] static bool isValidPublicName(std::string_view name, int64_t maxLength, int64_t kind,
                                              int64_t* failureCode = nullptr);
  // The value test (nil 1/kZIVValueNil, not a value 5/kZIVValueNotMeasurementValue, both level 3), then the string rule
  // for string values; other types pass.
  [[nodiscard]] static bool isValidValue(const ZIVObject& value, int64_t minLength, int64_t maxLength, int64_t kind,
                                         int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidValue(const ZIVValuePtr& value, int64_t minLength, int64_t maxLength, int64_t kind,
                                         int64_t* failureCode = nullptr);

  // --- Rules.
  // Public name 1-40; "screen_view" passes; an event-table key other than the allowed
  // reserved names 4/kZIVEventNameReserved; a reserved prefix 4/kZIVEventNameUsesReserved.
  [[nodiscard]] static bool isValidPublicEventName(std::string_view name, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidInternalEventName(std::string_view name, int64_t* failureCode = nullptr);
  // Public name 1-40; a reserved prefix 4/kZIVParameterNameUsesReserved (the parameter table is not consulted).
  [[nodiscard]] static bool isValidPublicEventParameterName(std::string_view name, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidInternalEventParameterName(std::string_view name, int64_t* failureCode = nullptr);
  // Strings 0-100 / 0-256 code points; other types pass.
  [[nodiscard]] static bool isValidPublicEventParameterValue(const ZIVValuePtr& value, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidInternalEventParameterValue(const ZIVValuePtr& value,
                                                               int64_t* failureCode = nullptr);
  // Public name 1-24; a user-property-table key 4/kZIVUserPropertyNameReserved; a reserved prefix 4/kZIVUserPropertyNameUses.
  [[nodiscard]] static bool isValidPublicUserAttributeName(std::string_view name, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidInternalUserAttributeName(std::string_view name, int64_t* failureCode = nullptr);
  // Strings 1-36; for "_id" 1-256 in the internal rule.
  [[nodiscard]] static bool isValidPublicUserAttributeValue(const ZIVValuePtr& value, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidInternalUserAttributeValue(const ZIVValuePtr& value, std::string_view name,
                                                              int64_t* failureCode = nullptr);
  // A plain string of 1-100 code points.
  [[nodiscard]] static bool isValidScreenParameterValue(std::string_view text, int64_t* failureCode = nullptr);
  // Internal name 1-32.
  [[nodiscard]] static bool isValidInternalEventOrigin(std::string_view origin, int64_t* failureCode = nullptr);
  // Empty 1 (no line); no "+gtm" suffix 6 (no line); then the part before the suffix as
  // an internal name 1-32 ("+gtm" alone: 1/kZIVFieldRequired).
  [[nodiscard]] static bool isValidForwardedEventOrigin(std::string_view origin, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidConditionalUserPropertyOrigin(std::string_view origin,
                                                                 int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidConditionalUserPropertyName(std::string_view name, int64_t* failureCode = nullptr);
  [[nodiscard]] static bool isValidConditionalUserPropertyValue(const ZIVObject& value, int64_t* failureCode = nullptr);
  // An int64 or double value; else 8/kZIVMustSpecifiedNumericType (level 3).
  [[nodiscard]] static bool isValidNumericValue(const ZIVObject& value, int64_t* failureCode = nullptr);
  // A string of exactly 3 UTF-16 units, all letters (any case); else 9/kZIVMustContainDLetter (level 3).
  [[nodiscard]] static bool isValidCurrencyCode(const ZIVObject& value, int64_t* failureCode = nullptr);
  // The first failing test, all logged at level 0 with kZIVArrayParameterInvalid: nested 13; event not an
  // ecommerce event 10; parameter not "items" 11; more than 200 elements 12.
  [[nodiscard]] static bool isValidArrayParamForEvent(std::string_view eventName, std::string_view paramName,
                                                      uint64_t arrayCount, bool isNestedArrayParam,
                                                      int64_t* failureCode = nullptr);
  // True for a dictionary; else 14/kZIVArrayParamMustDictionary. Writes the failure code only on failure.
  [[nodiscard]] static bool isValidArrayParamItem(const ZIVObject& item, int64_t* failureCode = nullptr);
};

}  // namespace analytics
