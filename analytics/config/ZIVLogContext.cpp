/*
 * Turns C++ exceptions into ZIVException values and stores log-context values by kind. The
 * constructor sorts a property-list value into string, number or other storage, and longLongValue
 * and description read that storage back. Numbers keep their property-list form, so both readers
 * test it as Boolean, then signed, unsigned and real, in that order.
 */
#include "analytics/config/ZIVLogContext.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>

namespace analytics {

namespace {

std::string demangledTypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // When demangling fails, the raw type name is used instead.
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string numberText(const foundation::PlistValue& number) {
  // Boolean is tested first, so it prints as "1" or "0".
  if (auto boolean = number.asBool()) return *boolean ? "1" : "0";
  if (auto integer = number.asInteger()) return std::to_string(*integer);
  if (auto unsignedInteger = number.asUnsignedInteger()) return std::to_string(*unsignedInteger);
  if (auto real = number.asReal()) {
    if (std::isnan(*real)) return "nan";
    if (std::isinf(*real)) return *real > 0 ? "inf" : "-inf";
    char text[32];
    // to_chars without a format writes the shortest text that reads back as the same double, e.g.
    // 1.5 gives "1.5"; 32 bytes hold any double.
    auto result = std::to_chars(text, text + sizeof text, *real);
    return std::string(text, result.ptr);
  }
  return number.description();
}

}  // namespace

ZIVException ZIVException::fromException(const std::exception& exception) {
  return ZIVException{demangledTypeName(typeid(exception)), exception.what(), {}};
}

ZIVLogContext::ZIVLogContext(foundation::PlistValue value) {
  using Kind = foundation::PlistValue::Kind;
  switch (value.kind()) {
    case Kind::String:
      // The string is copied out, so the context no longer depends on the value.
      storage_ = std::string(*value.asString());
      break;
    case Kind::Integer:
    case Kind::Real:
    case Kind::Boolean:
      storage_ = NumberValue{std::move(value)};
      break;
    // Arrays, dictionaries, dates and data keep their whole value as Kind::Value.
    default:
      storage_ = OtherValue{std::move(value)};
      break;
  }
}

int64_t ZIVLogContext::longLongValue() const {
  const foundation::PlistValue* number = asNumber();
  if (!number) return 0;
  if (auto boolean = number->asBool()) return *boolean ? 1 : 0;
  if (auto integer = number->asInteger()) return *integer;
  // An unsigned value that asInteger did not accept saturates to INT64_MAX.
  if (number->asUnsignedInteger()) return std::numeric_limits<int64_t>::max();
  if (auto real = number->asReal()) {
    if (std::isnan(*real)) return 0;
    // The bounds are range checks made before the cast, which would be undefined out of range. For
    // example, 1e19 gives INT64_MAX and -2.7 truncates to -2.
    if (*real >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (*real <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(*real);
  }
  return 0;
}

std::string ZIVLogContext::description() const {
  switch (kind()) {
    case Kind::Null:
      return "(nil)";
    case Kind::String:
      return *asString();
    case Kind::Number:
      return numberText(*asNumber());
    case Kind::Error:
      return asError()->description();
    case Kind::Exception:
      return asException()->description();
    case Kind::Value:
      return asValue()->description();
  }
  // Not reached for any of the six kinds; it only satisfies the compiler.
  return {};
}

}  // namespace analytics
