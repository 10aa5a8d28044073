/*
 * Builds, reads, compares and describes the library's immutable values. Every value is made
 * through make() as a PlainValue behind a shared pointer. The factories turn property-list objects
 * into values and log one line for each refusal, while array conversion silently drops the parts
 * it cannot convert. The accessors check both the type code and the held alternative, because
 * initWithValueType stores the two unchecked. Equality tests the argument's dynamic class against
 * PlainValue, and that is what keeps derived values such as VURUValue apart.
 */
#include "analytics/store/ZIVValue.h"

#include <functional>
#include <typeinfo>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/store/ZIVStoreLog.h"

namespace analytics {
namespace {

using foundation::PlistValue;

// A value made by this file: the constructor is protected so that values only exist
// behind shared pointers.
struct PlainValue : ZIVValue {
  PlainValue(int64_t type, Content content) : ZIVValue(type, std::move(content)) {}
};

// This is where plain values are made; a shared_ptr to const PlainValue converts to ZIVValuePtr.
ZIVValuePtr make(int64_t type, ZIVValue::Content content) {
  return std::make_shared<const PlainValue>(type, std::move(content));
}

// The number a property-list scalar holds, as the factory reads it.
ZIVValuePtr numberValue(const PlistValue& plist) {
  switch (plist.kind()) {
    case PlistValue::Kind::Real:
      return ZIVValue::initWithDouble(*plist.asReal());
    case PlistValue::Kind::Boolean:
      return ZIVValue::initWithInt64(*plist.asBool() ? 1 : 0);
    case PlistValue::Kind::Integer:
      // An unsigned integer keeps its bit pattern, so 18446744073709551615 becomes -1.
      if (plist.isUnsignedInteger()) {
        return ZIVValue::initWithInt64(static_cast<int64_t>(*plist.asUnsignedInteger()));
      }
      return ZIVValue::initWithInt64(*plist.asInteger());
    // Strings, arrays, dictionaries, dates and data are not numbers here, so callers try strings
    // before and arrays after this.
    default:
      return nullptr;
  }
}

// An array element's entries that convert, silently.
ZIVValue::Items itemsOf(const PlistValue::Array& array) {
  ZIVValue::Items items;
  for (const PlistValue& element : array) {
    const auto* dictionary = element.asDictionary();
    if (!dictionary) continue;
    ZIVItem item;
    for (const auto& [name, entry] : *dictionary) {
      ZIVValuePtr converted;
      if (const auto* text = entry.asString()) {
        converted = ZIVValue::initWithString(*text);
      } else if (const auto* nested = entry.asArray()) {
        // Nested arrays convert recursively at any depth, with no allowArray check.
        converted = ZIVValue::initWithArray(itemsOf(*nested));
      } else {
        converted = numberValue(entry);
      }
      // Entries that convert to nothing (dates, data, dictionaries) are dropped, yet the item is
      // still pushed even if it ends up empty.
      if (converted) item.emplace(name, std::move(converted));
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Formats through ZIVLogContext, so doubles read as they do in other log lines, for example "1.5".
std::string numberText(double number) { return ZIVLogContext(number).description(); }

}  // namespace

std::string zivClassName(const ZIVObject& object) {
  if (const auto* value = std::get_if<ZIVValuePtr>(&object)) {
    return *value ? (*value)->className() : "nil";
  }
  switch (std::get<PlistValue>(object).kind()) {
    case PlistValue::Kind::Dictionary: return "NSDictionary";
    case PlistValue::Kind::Array: return "NSArray";
    case PlistValue::Kind::String: return "NSString";
    case PlistValue::Kind::Integer:
    case PlistValue::Kind::Real:
    case PlistValue::Kind::Boolean: return "NSNumber";
    case PlistValue::Kind::Date: return "NSDate";
    case PlistValue::Kind::Data: return "NSData";
  }
  // This is reached only for a kind the switch does not list.
  return "NSObject";
}

std::string zivDescription(const ZIVObject& object) { return zivContext(object).description(); }

ZIVValuePtr ZIVValue::valueFromObject(const ZIVObject& object) { return valueFromObject(object, false); }

ZIVValuePtr ZIVValue::valueFromObject(const ZIVObject& object, bool allowArray) {
  if (const auto* value = std::get_if<ZIVValuePtr>(&object)) {
    // A non-nil value comes back as that same pointer, not a copy.
    if (*value) return *value;
    zivLog(kZIVCannotCreateValueType);
    return nullptr;
  }
  return valueFromPlist(std::get<PlistValue>(object), allowArray);
}

ZIVValuePtr ZIVValue::valueFromPlist(const PlistValue& plist, bool allowArray) {
  // Order matters: a string is tried before the number kinds, and an array only after both and
  // only when allowed.
  if (const auto* text = plist.asString()) return initWithString(*text);
  if (auto number = numberValue(plist)) return number;
  if (allowArray && plist.asArray()) return initWithArray(itemsOf(*plist.asArray()));
  zivLog(kZIVCannotCreateValueTypeUnsupported, {ZIVLogContext(plist)});
  return nullptr;
}

ZIVValuePtr ZIVValue::initWithDouble(double value) { return make(kDouble, value); }
ZIVValuePtr ZIVValue::initWithInt64(int64_t value) { return make(kInt64, value); }
ZIVValuePtr ZIVValue::initWithString(std::string value) { return make(kString, std::move(value)); }
ZIVValuePtr ZIVValue::initWithArray(Items items) {
  return make(kArray, std::make_shared<const Items>(std::move(items)));
}

ZIVValuePtr ZIVValue::initWithStringObject(const ZIVObject& object) {
  if (isNil(object)) {
    zivLog(kZIVCannotCreateStringValue);
    return nullptr;
  }
  const auto* plist = std::get_if<PlistValue>(&object);
  // Only a property-list string qualifies, so even a string-typed ZIVValue is refused with the
  // non-string code.
  if (!plist || !plist->asString()) {
    zivLog(kZIVCannotCreateStringValueNonString, {zivContext(object)});
    return nullptr;
  }
  return initWithString(*plist->asString());
}

ZIVValuePtr ZIVValue::initWithArrayObject(const ZIVObject& object) {
  if (isNil(object)) {
    zivLog(kZIVCannotCreateArrayValue);
    return nullptr;
  }
  const auto* plist = std::get_if<PlistValue>(&object);
  if (!plist || !plist->asArray()) {
    zivLog(kZIVCannotCreateArrayValueNonArray, {zivContext(object)});
    return nullptr;
  }
  return initWithArray(itemsOf(*plist->asArray()));
}

ZIVValuePtr ZIVValue::initWithValueType(int64_t valueType, Content content) {
  // Type and content may disagree, for example kString holding 5.0; the accessors below then give
  // their empty answer.
  return make(valueType, std::move(content));
}

double ZIVValue::doubleValue() const {
  const auto* held = std::get_if<double>(&content_);
  // Both checks are needed: initWithValueType(kDouble, int64_t{5}) gives 0.0 here.
  return isDouble() && held ? *held : 0.0;
}

int64_t ZIVValue::int64Value() const {
  const auto* held = std::get_if<int64_t>(&content_);
  return isInt64() && held ? *held : 0;
}

const std::string* ZIVValue::stringValue() const {
  return isString() ? std::get_if<std::string>(&content_) : nullptr;
}

const ZIVValue::Items* ZIVValue::arrayValue() const {
  const auto* held = std::get_if<std::shared_ptr<const Items>>(&content_);
  // A null array pointer also answers nullptr.
  return isArray() && held && *held ? held->get() : nullptr;
}

std::string ZIVValue::description() const {
  struct Describe {
    std::string operator()(double number) const { return numberText(number); }
    std::string operator()(int64_t number) const { return std::to_string(number); }
    std::string operator()(const std::string& text) const { return text; }
    // One item {a: 1} prints as "({a = 1; })": each entry ends in "; " and items are joined by ",
    // ".
    std::string operator()(const std::shared_ptr<const Items>& items) const {
      std::string text = "(";
      if (items) {
        bool firstItem = true;
        for (const ZIVItem& item : *items) {
          if (!firstItem) text += ", ";
          firstItem = false;
          text += "{";
          for (const auto& [name, value] : item) {
            text += name + " = " + (value ? value->description() : "(nil)") + "; ";
          }
          text += "}";
        }
      }
      return text + ")";
    }
  };
  return std::visit(Describe{}, content_);
}

ZIVValuePtr ZIVValue::copy() const {
  // Any type code outside 0..3 maps to kInt64, and the content, an array's shared pointer
  // included, is carried over as it is.
  int64_t type = isString() ? kString : isDouble() ? kDouble : isArray() ? kArray : kInt64;
  return make(type, content_);
}

bool ZIVValue::isEqual(const ZIVValuePtr& other) const {
  // Only the argument's class is tested, so a VURUValue on the left can equal a plain value while
  // the reverse fails.
  if (!other || typeid(*other) != typeid(PlainValue)) return false;
  if (other->valueType_ != valueType_ || other->content_.index() != content_.index()) return false;
  if (const auto* items = std::get_if<std::shared_ptr<const Items>>(&content_)) {
    const auto& otherItems = std::get<std::shared_ptr<const Items>>(other->content_);
    // The same shared array, or both null, is equal without walking; otherwise items are compared
    // in order with parametersEqual.
    if (*items == otherItems) return true;
    if (!*items || !otherItems || (*items)->size() != otherItems->size()) return false;
    for (size_t i = 0; i < (*items)->size(); ++i) {
      if (!parametersEqual((**items)[i], (*otherItems)[i])) return false;
    }
    return true;
  }
  // Variant equality compares doubles with ==, so 0.0 equals -0.0 and NaN equals nothing.
  return content_ == other->content_;
}

uint64_t ZIVValue::hash() const {
  struct Hash {
    uint64_t operator()(double number) const { return std::hash<double>{}(number); }
    uint64_t operator()(int64_t number) const { return std::hash<int64_t>{}(number); }
    uint64_t operator()(const std::string& text) const { return std::hash<std::string>{}(text); }
    uint64_t operator()(const std::shared_ptr<const Items>& items) const {
      return items ? items->size() : 0;  // an array hashes as its count
    }
  };
  // Arrays contribute only their count, so arrays of equal length hash alike before the type code
  // times 31 is XOR-ed in.
  return std::visit(Hash{}, content_) ^ static_cast<uint64_t>(valueType_ * 31);
}

std::shared_ptr<const VURUValue> VURUValue::initWithString(std::string value) {
  // Built with new because the inherited constructor sits in the private section, out of
  // make_shared's reach.
  return std::shared_ptr<const VURUValue>(new VURUValue(kString, std::move(value)));
}

bool parametersEqual(const ZIVParameters& a, const ZIVParameters& b) {
  if (a.size() != b.size()) return false;
  // Both maps are ordered by name, so after the size check the iterators walk matching positions
  // and right never passes its end.
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (left->first != right->first) return false;
    // A nil value equals only nil; otherwise the left value's isEqual decides.
    if (!left->second ? right->second != nullptr : !left->second->isEqual(right->second)) return false;
  }
  return true;
}

}  // namespace analytics
