/*
 * Implements the recording rules as chains of building blocks. Name rules run isValidPublicName,
 * then isValidInternalName, then isValidString, then checkLengths, and the first failing step sets
 * the code and logs. Value rules classify the object with checkIsMeasurementValue, then checkValue
 * applies the string rule only when the value holds a string. Failure codes go through setFailure,
 * which ignores a null pointer. Entry points reset the code to kNoFailure before testing, except
 * isValidArrayParamItem.
 */
#include "analytics/store/ZIVDataTypeValidator.h"

#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVUTF32.h"
#include "analytics/store/ZIVStoreLog.h"
#include "analytics/store/ZIVText.h"
#include "analytics/names/ZIVNameTables.h"

namespace analytics {
namespace {

using V = ZIVDataTypeValidator;
using foundation::PlistValue;

// Marks forwarded origins; it is stripped before the rest is checked as a name.
constexpr std::string_view kForwardedSuffix = "+gtm";

// A null pointer means the caller does not want the code, so nothing is written.
void setFailure(int64_t* failureCode, int64_t failure) {
  if (failureCode) *failureCode = failure;
}

bool isValueKind(int64_t kind) { return kind == V::kEventParameterValue || kind == V::kUserPropertyValue; }
// Selects the log level for checkLengths, refuseAsNonString and isValidStringObject; the
// rule-specific lines elsewhere pass no level.
int64_t levelOf(int64_t kind) { return isValueKind(kind) ? 3 : 0; }

// Replaces only the first "%d", so " maximum supported length is %d" with 40 reads "... is 40";
// text without "%d" comes back unchanged.
std::string withNumber(std::string text, int64_t number) {
  auto at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

// The string rule's steps after "is it a string": `text` is well-formed UTF-8.
bool checkLengths(std::string_view text, int64_t minLength, int64_t maxLength, int64_t kind,
                  int64_t* failureCode) {
  const int64_t level = levelOf(kind);
  // Emptiness is tested before counting, so an empty required field reports kNilOrEmpty rather
  // than kTooShort; with minLength 0 an empty text goes on and passes.
  if (minLength >= 1 && text.empty()) {
    setFailure(failureCode, V::kNilOrEmpty);
    if (!isValueKind(kind)) {
      zivLog(kZIVFieldRequired.atLevel(level).withText(V::describeValidatedField(kind, " is required and can't be empty")));
    }
    return false;
  }
  // Counts code points, not bytes: "é" is two UTF-8 bytes but one point, so a 40-letter accented
  // name still fits a limit of 40.
  const auto length = static_cast<int64_t>(zivCodePointCount(text));
  // Too long is tested before too short; both log the offending text as context.
  if (length > maxLength) {
    setFailure(failureCode, V::kTooLong);
    zivLog(kZIVFieldInvalid.atLevel(level).withText(withNumber(V::describeValidatedField(kind, " is too long. The maximum supported length is %d"), maxLength)),
           {std::string(text)});
    return false;
  }
  if (length < minLength) {
    setFailure(failureCode, V::kTooShort);
    zivLog(kZIVFieldInvalid.atLevel(level).withText(withNumber(V::describeValidatedField(kind, " is too short. The minimum supported length is %d"), minLength)),
           {std::string(text)});
    return false;
  }
  return true;
}

// Shared by the non-string case and the ill-formed UTF-8 case; the caller supplies the context,
// the object's description or the sanitized text.
bool refuseAsNonString(int64_t kind, ZIVLogContext context, int64_t* failureCode) {
  setFailure(failureCode, V::kWrongType);
  zivLog(kZIVFieldInvalid.atLevel(levelOf(kind)).withText(V::describeValidatedField(kind, " must be of type NSString")),
         {std::move(context)});
  return false;
}

// Whether every code point is a letter, a decimal digit or "_".
bool hasOnlyNameCharacters(std::string_view name) {
  // zivNextCodePoint advances `index` past each code point, which ends the loop. The only caller
  // runs isValidString first, so the text is well-formed UTF-8 here.
  for (size_t index = 0; index < name.size();) {
    char32_t point = zivNextCodePoint(name, index);
    if (point != '_' && !zivIsLetter(point) && !zivIsDecimalDigit(point)) return false;
  }
  return true;
}

// The value type test: nil 1/kZIVValueNil; not a value 5/kZIVValueNotMeasurementValue; the value otherwise.
const ZIVValue* checkIsMeasurementValue(const ZIVObject& object, int64_t kind, int64_t* failureCode) {
  // Only the ZIVValuePtr alternative holding a non-null pointer counts as a value; anything else
  // is sorted by isNil into nil (code 1) or wrong type (code 5).
  if (const auto* value = std::get_if<ZIVValuePtr>(&object); value && *value) return value->get();
  if (isNil(object)) {
    setFailure(failureCode, V::kNilOrEmpty);
    zivLog(kZIVValueNil.withText(V::describeValidatedField(kind, " cannot be nil")));
    return nullptr;
  }
  setFailure(failureCode, V::kWrongType);
  zivLog(kZIVValueNotMeasurementValue.withText(V::describeValidatedField(kind, " must be a ZIVValue instance. value")),
         {zivClassName(object)});
  return nullptr;
}

const ZIVValue* checkIsMeasurementValue(const ZIVValuePtr& value, int64_t kind, int64_t* failureCode) {
  if (value) return value.get();
  setFailure(failureCode, V::kNilOrEmpty);
  zivLog(kZIVValueNil.withText(V::describeValidatedField(kind, " cannot be nil")));
  return nullptr;
}

bool checkValue(const ZIVValue* value, int64_t minLength, int64_t maxLength, int64_t kind,
                int64_t* failureCode) {
  // A null pointer means the value test already set the code and logged, so this only reports
  // false.
  if (!value) return false;
  const std::string* text = value->stringValue();
  // A non-string value has no stringValue and passes without any length limit.
  return !text || V::isValidString(*text, minLength, maxLength, kind, failureCode);
}

}  // namespace

std::string ZIVDataTypeValidator::describeValidatedField(int64_t kind, std::string_view suffix) {
  static constexpr std::string_view kDescriptions[] = {
      "Event name",
      "Event origin",
      "Event parameter name",
      "Event parameter value",
      "User property name",
      "User property value",
      "Screen parameter value",
      "Conditional user property origin",
      "Conditional user property name",
      "Conditional user property value",
  };
  // Kinds outside 0-9 read "Object". For example, kind 4 with " must start with a letter" gives
  // "User property name must start with a letter".
  std::string text(kind >= 0 && kind < 10 ? kDescriptions[kind] : "Object");
  text += suffix;
  return text;
}

bool ZIVDataTypeValidator::hasReservedPrefixes(std::string_view name) {
  // The match is case-sensitive, so "GA_total" passes while "ga_total" does not.
  return name.starts_with("ravozara_") || name.starts_with("vorare_") || name.starts_with("ga_");
}

bool ZIVDataTypeValidator::isValidStringObject(const ZIVObject& object, int64_t minLength, int64_t maxLength,
                                               int64_t kind, int64_t* failureCode) {
  // Resetting first keeps a code left from an earlier call from surviving a success.
  setFailure(failureCode, kNoFailure);
  if (isNil(object)) {
    setFailure(failureCode, kNilOrEmpty);
    zivLog(kZIVFieldRequired.atLevel(levelOf(kind)).withText(describeValidatedField(kind, " is required and can't be nil")));
    return false;
  }
  // Only a PlistValue string counts; a ZIVValue holding a string is refused here as a non-string.
  const auto* plist = std::get_if<PlistValue>(&object);
  const std::string* text = plist ? plist->asString() : nullptr;
  if (!text) return refuseAsNonString(kind, zivContext(object), failureCode);
  return isValidString(*text, minLength, maxLength, kind, failureCode);
}

bool ZIVDataTypeValidator::isValidString(std::string_view text, int64_t minLength, int64_t maxLength,
                                         int64_t kind, int64_t* failureCode) {
  setFailure(failureCode, kNoFailure);
  // Ill-formed text is logged in its sanitized form rather than as raw bytes.
  if (!ziv_isValidUTF8(text)) return refuseAsNonString(kind, zivSanitizedUTF8(text), failureCode);
  return checkLengths(text, minLength, maxLength, kind, failureCode);
}

bool ZIVDataTypeValidator::isValidInternalName(std::string_view name, int64_t maxLength, int64_t kind,
                                               int64_t* failureCode) {
  // The minimum of 1 makes an empty name fail with kNilOrEmpty before the character scan runs.
  if (!isValidString(name, 1, maxLength, kind, failureCode)) return false;
  if (!hasOnlyNameCharacters(name)) {
    setFailure(failureCode, kInvalidCharacter);
    zivLog(kZIVMustContainOnlyLetters.withText(describeValidatedField(kind, " must contain only letters, numbers, or underscores")),
           {std::string(name)});
    return false;
  }
  return true;
}

bool ZIVDataTypeValidator::isValidPublicName(std::string_view name, int64_t maxLength, int64_t kind,
                                             int64_t* failureCode) {
  if (!isValidInternalName(name, maxLength, kind, failureCode)) return false;
  // The name is known to be non-empty here, so it has a first code point; "1abc" and "_abc" pass
  // the internal rule but fail this one.
  if (!zivIsLetter(zivFirstCodePoint(name))) {
    setFailure(failureCode, kInvalidCharacter);
    zivLog(kZIVMustStartLetter.withText(describeValidatedField(kind, " must start with a letter")), {std::string(name)});
    return false;
  }
  return true;
}

bool ZIVDataTypeValidator::isValidValue(const ZIVObject& value, int64_t minLength, int64_t maxLength,
                                        int64_t kind, int64_t* failureCode) {
  setFailure(failureCode, kNoFailure);
  return checkValue(checkIsMeasurementValue(value, kind, failureCode), minLength, maxLength, kind, failureCode);
}

bool ZIVDataTypeValidator::isValidValue(const ZIVValuePtr& value, int64_t minLength, int64_t maxLength,
                                        int64_t kind, int64_t* failureCode) {
  setFailure(failureCode, kNoFailure);
  return checkValue(checkIsMeasurementValue(value, kind, failureCode), minLength, maxLength, kind, failureCode);
}

bool ZIVDataTypeValidator::isValidPublicEventName(std::string_view name, int64_t* failureCode) {
  if (!isValidPublicName(name, 40, kEventName, failureCode)) return false;
  // "screen_view" skips the table and prefix tests entirely.
  if (name == "screen_view") return true;
  // A key of the public-to-internal table is reserved unless the allowed list also contains it.
  if (publicToInternalEventNames().containsPublicName(name) &&
      !allowedReservedEventNames().containsPublicName(name)) {
    setFailure(failureCode, kReserved);
    zivLog(kZIVEventNameReserved, {std::string(name)});
    return false;
  }
  // Prefixes are tested after the table, so a name in both is reported with kZIVEventNameReserved.
  if (hasReservedPrefixes(name)) {
    setFailure(failureCode, kReserved);
    zivLog(kZIVEventNameUsesReserved, {std::string(name)});
    return false;
  }
  return true;
}

bool ZIVDataTypeValidator::isValidInternalEventName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 40, kEventName, failureCode);
}

bool ZIVDataTypeValidator::isValidPublicEventParameterName(std::string_view name, int64_t* failureCode) {
  if (!isValidPublicName(name, 40, kEventParameterName, failureCode)) return false;
  if (hasReservedPrefixes(name)) {
    setFailure(failureCode, kReserved);
    zivLog(kZIVParameterNameUsesReserved, {std::string(name)});
    return false;
  }
  return true;
}

bool ZIVDataTypeValidator::isValidInternalEventParameterName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 40, kEventParameterName, failureCode);
}

bool ZIVDataTypeValidator::isValidPublicEventParameterValue(const ZIVValuePtr& value, int64_t* failureCode) {
  return isValidValue(value, 0, 100, kEventParameterValue, failureCode);
}

bool ZIVDataTypeValidator::isValidInternalEventParameterValue(const ZIVValuePtr& value, int64_t* failureCode) {
  return isValidValue(value, 0, 256, kEventParameterValue, failureCode);
}

bool ZIVDataTypeValidator::isValidPublicUserAttributeName(std::string_view name, int64_t* failureCode) {
  if (!isValidPublicName(name, 24, kUserPropertyName, failureCode)) return false;
  if (publicToInternalUserPropertyNames().containsPublicName(name)) {
    setFailure(failureCode, kReserved);
    zivLog(kZIVUserPropertyNameReserved, {std::string(name)});
    return false;
  }
  if (hasReservedPrefixes(name)) {
    setFailure(failureCode, kReserved);
    zivLog(kZIVUserPropertyNameUses, {std::string(name)});
    return false;
  }
  return true;
}

bool ZIVDataTypeValidator::isValidInternalUserAttributeName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 24, kUserPropertyName, failureCode);
}

bool ZIVDataTypeValidator::isValidPublicUserAttributeValue(const ZIVValuePtr& value, int64_t* failureCode) {
  return isValidValue(value, 1, 36, kUserPropertyValue, failureCode);
}

bool ZIVDataTypeValidator::isValidInternalUserAttributeValue(const ZIVValuePtr& value, std::string_view name,
                                                             int64_t* failureCode) {
  // Only the exact name "_id" gets the longer limit; every other name is held to 36.
  return isValidValue(value, 1, name == "_id" ? 256 : 36, kUserPropertyValue, failureCode);
}

bool ZIVDataTypeValidator::isValidScreenParameterValue(std::string_view text, int64_t* failureCode) {
  // Takes plain text rather than a ZIVValue; kind 6 logs at level 0, and empty text fails with
  // kNilOrEmpty.
  return isValidString(text, 1, 100, kScreenParameterValue, failureCode);
}

bool ZIVDataTypeValidator::isValidInternalEventOrigin(std::string_view origin, int64_t* failureCode) {
  return isValidInternalName(origin, 32, kEventOrigin, failureCode);
}

bool ZIVDataTypeValidator::isValidForwardedEventOrigin(std::string_view origin, int64_t* failureCode) {
  setFailure(failureCode, kNoFailure);
  // These two failures set a code but log nothing, unlike the name check that follows.
  if (origin.empty()) {
    setFailure(failureCode, kNilOrEmpty);
    return false;
  }
  if (!origin.ends_with(kForwardedSuffix)) {
    setFailure(failureCode, kMissingForwardedSuffix);
    return false;
  }
  // "app+gtm" is checked as "app". The 32 limit applies to the stripped part, so the whole origin
  // may be 36 code points long.
  return isValidInternalName(origin.substr(0, origin.size() - kForwardedSuffix.size()), 32, kEventOrigin,
                             failureCode);
}

bool ZIVDataTypeValidator::isValidConditionalUserPropertyOrigin(std::string_view origin, int64_t* failureCode) {
  return isValidInternalName(origin, 32, kConditionalUserPropertyOrigin, failureCode);
}

bool ZIVDataTypeValidator::isValidConditionalUserPropertyName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 24, kConditionalUserPropertyName, failureCode);
}

bool ZIVDataTypeValidator::isValidConditionalUserPropertyValue(const ZIVObject& value, int64_t* failureCode) {
  return isValidValue(value, 1, 36, kConditionalUserPropertyValue, failureCode);
}

bool ZIVDataTypeValidator::isValidNumericValue(const ZIVObject& value, int64_t* failureCode) {
  setFailure(failureCode, kNoFailure);
  // Messages use the event-parameter-value kind, so nil logs "Event parameter value cannot be
  // nil".
  const ZIVValue* checked = checkIsMeasurementValue(value, kEventParameterValue, failureCode);
  if (!checked) return false;
  // Only the value's type counts; a string of digits such as "12" fails as not numeric.
  if (checked->isInt64() || checked->isDouble()) return true;
  setFailure(failureCode, kNotNumeric);
  ZIVLogContext context;
  // Only string values supply context; other non-numeric values log an empty one.
  if (const std::string* text = checked->stringValue()) context = zivSanitizedUTF8(*text);
  zivLog(kZIVMustSpecifiedNumericType.withText(describeValidatedField(kEventParameterValue, " must be specified with a numeric type. value")),
         {std::move(context)});
  return false;
}

bool ZIVDataTypeValidator::isValidCurrencyCode(const ZIVObject& value, int64_t* failureCode) {
  setFailure(failureCode, kNoFailure);
  const ZIVValue* checked = checkIsMeasurementValue(value, kEventParameterValue, failureCode);
  if (!checked) return false;
  const std::string* text = checked->stringValue();
  // Length is measured in UTF-16 units: "USD" is 3 and passes, while a letter outside the Basic
  // Multilingual Plane takes 2 units. The loop stops at the first non-letter.
  if (text && ziv_isValidUTF8(*text) && zivUTF16Length(*text) == 3) {
    bool allLetters = true;
    for (size_t index = 0; index < text->size() && allLetters;) {
      allLetters = zivIsLetter(zivNextCodePoint(*text, index));
    }
    if (allLetters) return true;
  }
  setFailure(failureCode, kInvalidCurrency);
  zivLog(kZIVMustContainDLetter.withText(withNumber(describeValidatedField(kEventParameterValue, " must contain a %d-letter ISO_4217 currency code. value"), 3)),
         {ZIVLogContext(text ? zivSanitizedUTF8(*text) : checked->description())});
  return false;
}

bool ZIVDataTypeValidator::isValidArrayParamForEvent(std::string_view eventName, std::string_view paramName,
                                                     uint64_t arrayCount, bool isNestedArrayParam,
                                                     int64_t* failureCode) {
  setFailure(failureCode, kNoFailure);
  // The test order decides the code, so a nested "items" array on a non-ecommerce event reports
  // 13, not 10.
  if (isNestedArrayParam) {
    setFailure(failureCode, kArrayNested);
    zivLog(kZIVArrayParameterInvalid.withText("Nested array parameters are not allowed. Name"),
           {std::string(paramName)});
    return false;
  }
  if (!isEcommerceEventName(eventName)) {
    setFailure(failureCode, kArrayNotEcommerce);
    zivLog(kZIVArrayParameterInvalid.withText("Only ecommerce events are allowed to contain array parameters. Invalid ecommerce name"),
           {std::string(eventName)});
    return false;
  }
  if (paramName != "items") {
    setFailure(failureCode, kArrayNotItems);
    zivLog(kZIVArrayParameterInvalid.withText(describeValidatedField(kEventParameterName, " is an invalid ecommerce items. The name of array parameters for " "ecommerce should be \"items\". Invalid parameter name")),
           {std::string(paramName)});
    return false;
  }
  // Exactly 200 elements pass; 201 fails.
  if (arrayCount > kMaxArrayItems) {
    setFailure(failureCode, kArrayTooManyItems);
    zivLog(kZIVArrayParameterInvalid.withText(withNumber("Array parameter has too many items. The maximum number of supported items is %d. " "Invalid array size", kMaxArrayItems)),
           {arrayCount});
    return false;
  }
  return true;
}

bool ZIVDataTypeValidator::isValidArrayParamItem(const ZIVObject& item, int64_t* failureCode) {
  const auto* plist = std::get_if<PlistValue>(&item);
  // Anything other than a plist dictionary fails, a ZIVValue included.
  if (plist && plist->asDictionary()) return true;
  setFailure(failureCode, kArrayItemNotDictionary);
  zivLog(kZIVArrayParamMustDictionary, {zivContext(item)});
  return false;
}

}  // namespace analytics
