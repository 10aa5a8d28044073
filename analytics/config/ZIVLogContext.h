#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Error.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// An exception as the monitor sees it: a name, a reason and the call-stack symbol lines
// captured where it was raised (one frame per line, innermost first), when known.
struct ZIVException {
  std::string name;
  std::string reason;
  std::vector<std::string> callStackSymbols;

  // A C++ exception: its dynamic type's name (demangled) as name, what() as reason, and
  // no call stack (C++ keeps none).
  static ZIVException fromException(const std::exception& exception);

  // What the exception prints as: its reason.
  const std::string& description() const { return reason; }
};

// One context object of a monitor message: the extra values logged beside a message (a
// name, a count, an error). It is nothing (the platform's nil or null object), a string,
// a number, an error, an exception, or another property-list value (array, dictionary,
// date, data). Value type.
class ZIVLogContext {
 public:
  enum class Kind { Null, String, Number, Error, Exception, Value };

  ZIVLogContext() = default;
  ZIVLogContext(std::nullptr_t) {}  // NOLINT: implicit on purpose, contexts read as values
  // A null pointer is nothing.
  ZIVLogContext(const char* text) {  // NOLINT
    if (text) storage_ = std::string(text);
  }
  ZIVLogContext(std::string text) : storage_(std::move(text)) {}         // NOLINT
  ZIVLogContext(std::string_view text) : storage_(std::string(text)) {}  // NOLINT
  template <typename T>
  requires std::integral<T> || std::floating_point<T> ZIVLogContext(T number)
      : ZIVLogContext(foundation::PlistValue(number)) {}  // NOLINT
  // Strings and numbers take their own kinds; other values are Kind::Value.
  ZIVLogContext(foundation::PlistValue value);                               // NOLINT
  ZIVLogContext(foundation::Error error) : storage_(std::move(error)) {}     // NOLINT
  ZIVLogContext(ZIVException exception) : storage_(std::move(exception)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // Typed views: nullptr when the context is of another kind.
  const std::string* asString() const { return std::get_if<std::string>(&storage_); }
  // A number: a property-list integer, real or Boolean.
  const foundation::PlistValue* asNumber() const {
    return kind() == Kind::Number ? &std::get<NumberValue>(storage_).value : nullptr;
  }
  const foundation::Error* asError() const { return std::get_if<foundation::Error>(&storage_); }
  const ZIVException* asException() const { return std::get_if<ZIVException>(&storage_); }
  const foundation::PlistValue* asValue() const {
    return kind() == Kind::Value ? &std::get<OtherValue>(storage_).value : nullptr;
  }

  // A number's 64-bit integer value: integers as they are (an unsigned one above
  // INT64_MAX saturates), reals truncated toward zero and saturated (NaN gives 0),
  // Booleans 1 or 0. 0 for every other kind.
  int64_t longLongValue() const;

  // The object's description: "(nil)" for nothing, a string itself, a number's decimal
  // text ("5", "1.5", a Boolean "1" or "0"), an error's description, an exception's
  // reason, other values in property-list text form.
  std::string description() const;

 private:
  struct NumberValue {
    foundation::PlistValue value;
  };
  struct OtherValue {
    foundation::PlistValue value;
  };
  std::variant<std::monostate, std::string, NumberValue, foundation::Error, ZIVException,
               OtherValue>
      storage_;
};

}  // namespace analytics
