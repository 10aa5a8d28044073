#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace analytics {

// A number as the configuration caches it (the platform's NSNumber): a 64-bit integer or
// a double, compared by numeric value across both kinds. Value type.
class ZIVNumber {
 public:
  static ZIVNumber numberWithLongLong(int64_t value) { return ZIVNumber(value); }
  static ZIVNumber numberWithInt(int32_t value) { return ZIVNumber(static_cast<int64_t>(value)); }
  static ZIVNumber numberWithDouble(double value) { return ZIVNumber(value); }

  bool isInteger() const { return std::holds_alternative<int64_t>(value_); }
  double doubleValue() const;
  // Reals truncated toward zero and saturated to the int64 range; NaN gives 0.
  int64_t longLongValue() const;
  // longLongValue() saturated to the int32 range.
  int32_t intValue() const;
  bool boolValue() const { return doubleValue() != 0.0; }

  // Exact numeric order (an integer and a real compare without rounding either).
  std::partial_ordering operator<=>(const ZIVNumber& other) const;
  bool operator==(const ZIVNumber& other) const { return (*this <=> other) == 0; }

  // A server setting's text read as a number, independent of the locale: the grammar of
  // isDecimalNumberString (optional sign, digits with "." as the only separator, no
  // grouping, no exponent), without its log lines. Integers stay integers; a value that
  // lies beyond the int64 range gives nothing.
  [[nodiscard]] static std::optional<ZIVNumber> fromDecimalString(std::string_view text);

 private:
  explicit ZIVNumber(int64_t value) : value_(value) {}
  explicit ZIVNumber(double value) : value_(value) {}

  std::variant<int64_t, double> value_;
};

}  // namespace analytics
