#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/base/Date.h"
#include "platform/base/Error.h"

namespace foundation {

// One property-list value: a dictionary (keys ordered), an array, a string (UTF-8), an
// integer, a real, a Boolean, a date or data (bytes). The platform's property-list object
// graph (NSDictionary / NSArray / NSString / NSNumber / NSDate / NSData), as a value type:
// copies are deep, equality is by content. Integers, reals and Booleans stay distinct
// kinds, as the platform's number objects remember how they were made.
class PlistValue {
 public:
  enum class Kind { Dictionary, Array, String, Integer, Real, Boolean, Date, Data };
  using Dictionary = std::map<std::string, PlistValue>;
  using Array = std::vector<PlistValue>;
  using Data = std::vector<uint8_t>;

  // An empty dictionary.
  PlistValue() : storage_(Dictionary{}) {}
  PlistValue(Dictionary value) : storage_(std::move(value)) {}   // NOLINT: implicit on purpose
  PlistValue(Array value) : storage_(std::move(value)) {}        // NOLINT
  PlistValue(std::string value) : storage_(std::move(value)) {}  // NOLINT
  PlistValue(std::string_view value) : storage_(std::string(value)) {}  // NOLINT
  PlistValue(const char* value) : storage_(std::string(value)) {}       // NOLINT
  PlistValue(bool value) : storage_(value) {}                           // NOLINT
  PlistValue(Date value) : storage_(value) {}                           // NOLINT
  PlistValue(Data value) : storage_(std::move(value)) {}                // NOLINT
  // Any integer type. Unsigned types are remembered as unsigned, which only matters for
  // values above INT64_MAX.
  template <std::integral T>
  requires(!std::same_as<T, bool>) PlistValue(T value)  // NOLINT
      : storage_(Integer{static_cast<int64_t>(value), std::is_unsigned_v<T>}) {}
  template <std::floating_point T>
  PlistValue(T value) : storage_(static_cast<double>(value)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(storage_.index()); }

  // Typed views: each answers nothing (nullptr or nullopt) when the value is of another
  // kind. No conversions between kinds happen here.
  const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }
  Dictionary* asDictionary() { return std::get_if<Dictionary>(&storage_); }
  const Array* asArray() const { return std::get_if<Array>(&storage_); }
  Array* asArray() { return std::get_if<Array>(&storage_); }
  const std::string* asString() const { return std::get_if<std::string>(&storage_); }
  const Data* asData() const { return std::get_if<Data>(&storage_); }
  // The integer when it fits in int64 (not for an unsigned value above INT64_MAX).
  std::optional<int64_t> asInteger() const;
  // The integer when it is not negative.
  std::optional<uint64_t> asUnsignedInteger() const;
  // Whether an integer was made from an unsigned type.
  bool isUnsignedInteger() const;
  std::optional<double> asReal() const;
  // Whether this is a number as property lists hold one: an integer, a real or a boolean.
  bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real || kind() == Kind::Boolean; }
  std::optional<bool> asBool() const;
  std::optional<Date> asDate() const;

  // For a dictionary: the value under `key`, or nullptr (also when this is no dictionary).
  const PlistValue* objectForKey(const std::string& key) const;

  // Equal kinds and equal contents. Integers compare by numeric value (a signed -1 and
  // an unsigned 2^64-1 differ); reals compare with ==, except that NaN equals NaN.
  bool operator==(const PlistValue& other) const;

  // A one-line human-readable form for logs and test failures, in the old text plist
  // style: {key = value; ...}, (a, b), "string", 12, 1.5, true, <date>, <0a1b>.
  std::string description() const;

 private:
  struct Integer {
    int64_t bits;
    bool isUnsigned;
    bool operator==(const Integer&) const = default;
  };
  std::variant<Dictionary, Array, std::string, Integer, double, bool, Date, Data> storage_;
};

std::ostream& operator<<(std::ostream& stream, const PlistValue& value);

enum class PropertyListFormat { XML, Binary };

// The property-list error domain and its codes.
inline constexpr const char* kPropertyListErrorDomain = "PropertyListErrorDomain";
inline constexpr int64_t kPropertyListReadCorruptError = 3840;
inline constexpr int64_t kPropertyListWriteInvalidError = 3851;

// Reading and writing property lists in the XML and binary ("bplist00") formats, the
// platform's NSPropertyListSerialization, over libplist.
//
// Limits and what the file formats keep:
// - Nesting deeper than kMaximumDepth containers is refused on read and on write.
// - Dates are kept to the microsecond in binary and to the whole second, rounded down, in
//   XML (the XML form has no fractions); both count seconds from 2001-01-01 UTC, and the
//   libplist date range is about 1933 to 2069: dates outside it are refused on write.
// - Strings must be valid UTF-8 without NUL characters (dictionary keys too).
// - Integers are 64-bit signed on disk; whether a value was unsigned is not kept.
class PropertyListSerialization {
 public:
  static constexpr int kMaximumDepth = 512;

  PropertyListSerialization() = delete;

  // Parses XML or binary (detected from the first bytes) into a value of any kind. On
  // malformed or unsupported input (keyed-archive UIDs, too deep, reference cycles, shared
  // objects that would expand far beyond the input's size, > 4 GiB): nothing, and `error`
  // (when given) gets kPropertyListReadCorruptError. `format`, when given, is set to the
  // format that was read.
  [[nodiscard]] static std::optional<PlistValue> propertyListWithData(std::span<const uint8_t> data,
                                                                      PropertyListFormat* format = nullptr,
                                                                      Error* error = nullptr);
  [[nodiscard]] static std::optional<PlistValue> propertyListWithData(std::string_view data,
                                                                      PropertyListFormat* format = nullptr,
                                                                      Error* error = nullptr);

  // Serializes `value` (of any kind) in `format`. Fails, answering nothing with
  // kPropertyListWriteInvalidError, when propertyListIsValid would say no.
  [[nodiscard]] static std::optional<std::vector<uint8_t>> dataWithPropertyList(const PlistValue& value,
                                                                                PropertyListFormat format,
                                                                                Error* error = nullptr);

  // Whether `value` can be written (strings, keys, dates and depth within the limits
  // above). On no, `error` says what is wrong.
  [[nodiscard]] static bool propertyListIsValid(const PlistValue& value, Error* error = nullptr);
};

}  // namespace foundation
