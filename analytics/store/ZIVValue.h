#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace analytics {

class ZIVValue;

// Values are immutable and shared: nullptr stands for nil, and "the same object" is
// pointer identity.
using ZIVValuePtr = std::shared_ptr<const ZIVValue>;
// A parameter set: parameter name to value, enumerated in ascending byte order of the
// names. One item of an array value is such a set.
using ZIVParameters = std::map<std::string, ZIVValuePtr>;
using ZIVParametersPtr = std::shared_ptr<const ZIVParameters>;
// A finished parameter set, made immutable to be shared.
inline ZIVParametersPtr shareParameters(ZIVParameters parameters) {
  return std::make_shared<const ZIVParameters>(std::move(parameters));
}
using ZIVItem = ZIVParameters;

// Any object handed to the library from outside: a property-list value (string, integer,
// real, Boolean, array, dictionary, date, data) or a value already typed (nullptr: nil).
using ZIVObject = std::variant<foundation::PlistValue, ZIVValuePtr>;
// Parameters as an application gives them.
using ZIVObjectParameters = std::map<std::string, ZIVObject>;

// nil as an object.
inline ZIVObject zivNil() { return ZIVValuePtr{}; }
inline bool isNil(const ZIVObject& object) {
  const auto* value = std::get_if<ZIVValuePtr>(&object);
  return value && !*value;
}
// The platform class name of an object, as messages show it: "NSString", "NSNumber"
// (integers, reals, Booleans), "NSArray", "NSDictionary", "NSDate", "NSData", "ZIVValue"
// or "VURUValue"; "nil" for nil.
std::string zivClassName(const ZIVObject& object);
// The object's log description: a string itself, a number as "5" or "1.5", other
// property-list values in their text form, a value's description, "(nil)" for nil.
std::string zivDescription(const ZIVObject& object);

// The one value type of the measurement library: a double (type 0), a signed 64-bit
// integer (1), a string (2) or an array of parameter sets (3). Immutable after creation;
// handled through ZIVValuePtr. Refusals answer nullptr and log one line at level 0 on the
// shared monitor (codes 35000-35005); no error object is made.
class ZIVValue {
 public:
  enum Type : int64_t { kDouble = 0, kInt64 = 1, kString = 2, kArray = 3 };
  using Items = std::vector<ZIVItem>;
  // The held content. Arrays are shared between a value and its copies.
  using Content = std::variant<double, int64_t, std::string, std::shared_ptr<const Items>>;

  // --- Factory.
  // valueFromObject(object, false).
  static ZIVValuePtr valueFromObject(const ZIVObject& object);
  // In this order: nil -> 35000, nullptr; a value -> that very pointer; a string -> a
  // string value; a real -> a double value; an integer or Boolean -> an int64 value (an
  // unsigned integer read as its signed 64-bit pattern, Booleans 1 or 0); an array, only
  // when `allowArray`, -> initWithArray; anything else (dictionaries, dates, data, arrays
  // when not allowed) -> kZIVCannotCreateValueTypeUnsupported with the object as context, nullptr.
  static ZIVValuePtr valueFromObject(const ZIVObject& object, bool allowArray);
  // The same for a property-list value (never nil).
  static ZIVValuePtr valueFromPlist(const foundation::PlistValue& plist, bool allowArray);

  // --- Initialisers. The typed forms never fail.
  static ZIVValuePtr initWithDouble(double value);
  static ZIVValuePtr initWithInt64(int64_t value);
  static ZIVValuePtr initWithString(std::string value);
  static ZIVValuePtr initWithArray(Items items);
  // From any object: nil -> kZIVCannotCreateStringValue; not a string -> kZIVCannotCreateStringValueNonString with the object; nullptr.
  static ZIVValuePtr initWithStringObject(const ZIVObject& object);
  // From any object: nil -> kZIVCannotCreateArrayValue; not an array -> kZIVCannotCreateArrayValueNonArray with the object; nullptr. The
  // items are the array's dictionaries with their entries that convert (strings, numbers,
  // nested arrays); other elements and entries are left out without a log line.
  static ZIVValuePtr initWithArrayObject(const ZIVObject& object);
  // Stores both unchanged, with no check.
  static ZIVValuePtr initWithValueType(int64_t valueType, Content content);

  virtual ~ZIVValue() = default;

  int64_t valueType() const { return valueType_; }
  bool isDouble() const { return valueType_ == kDouble; }
  bool isInt64() const { return valueType_ == kInt64; }
  bool isString() const { return valueType_ == kString; }
  bool isArray() const { return valueType_ == kArray; }
  // Each answers its content only for its own type, else 0, 0.0, nullptr: nothing is
  // converted (an int64 value's doubleValue is 0.0).
  double doubleValue() const;
  int64_t int64Value() const;
  // nullptr unless the value is a string; the pointer lives as long as the value.
  const std::string* stringValue() const;
  const Items* arrayValue() const;
  const Content& content() const { return content_; }

  // Log text: numbers as "5" or "1.5", a string as itself, an array as
  // "({name = value; ...}, ...)".
  std::string description() const;

  // A new plain ZIVValue (never of a derived class) sharing the content; the type is
  // string, double or array when the value says so, and 1 for anything else.
  ZIVValuePtr copy() const;

  // True only when `other` is exactly of class ZIVValue (a derived value, nil or anything
  // else as the argument is never equal), has the same type code and equal content.
  // Equality is therefore not symmetric for derived values.
  bool isEqual(const ZIVValuePtr& other) const;
  // The content's hash, exclusive-or the type code times 31.
  uint64_t hash() const;

  // The class name messages show.
  virtual const char* className() const { return "ZIVValue"; }

 protected:
  ZIVValue(int64_t valueType, Content content)
      : valueType_(valueType), content_(std::move(content)) {}

 private:
  const int64_t valueType_;
  const Content content_;
};

// The value the public connector makes for the string value of a conditional user
// property. Adds nothing; only equality tells it apart.
class VURUValue : public ZIVValue {
 public:
  static std::shared_ptr<const VURUValue> initWithString(std::string value);
  const char* className() const override { return "VURUValue"; }

 private:
  using ZIVValue::ZIVValue;
};

// Whether two parameter sets hold the same names with equal values (ZIVValue::isEqual,
// so derived values on the right never match).
bool parametersEqual(const ZIVParameters& a, const ZIVParameters& b);

// What a log line shows of `value`: its description, or "(nil)".
inline std::string describeValue(const ZIVValuePtr& value) { return value ? value->description() : "(nil)"; }

}  // namespace analytics
