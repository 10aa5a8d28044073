/*
 * Implements ZIVNumber's accessors and its comparison across kinds, and parses server text into a
 * ZIVNumber. The accessors convert the stored int64-or-double variant with truncation and
 * saturation, and intValue builds on longLongValue. Comparison keeps two integers exact and widens
 * mixed kinds to long double. fromDecimalString validates with isDecimalNumberString first, then
 * picks the integer or the real form by whether a dot remains.
 */
#include "analytics/config/ZIVNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "analytics/config/ZIVDecimalNumber.h"

namespace analytics {

namespace {

// Exactly 2^63, the smallest double above every int64, so it serves as the exclusive upper bound
// and as the inclusive lower bound once negated.
constexpr double kTwoTo63 = 9223372036854775808.0;

long double exactValue(const std::variant<int64_t, double>& value) {
  if (const int64_t* integer = std::get_if<int64_t>(&value)) return static_cast<long double>(*integer);
  return static_cast<long double>(std::get<double>(value));
}

}  // namespace

double ZIVNumber::doubleValue() const {
  if (const int64_t* integer = std::get_if<int64_t>(&value_)) return static_cast<double>(*integer);
  return std::get<double>(value_);
}

int64_t ZIVNumber::longLongValue() const {
  if (const int64_t* integer = std::get_if<int64_t>(&value_)) return *integer;
  double real = std::get<double>(value_);
  if (std::isnan(real)) return 0;
  // Saturates: 1e19 gives INT64_MAX and -1e19 gives INT64_MIN, while -2^63 itself is representable
  // and falls through to the cast.
  if (real >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (real < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(real));
}

int32_t ZIVNumber::intValue() const {
  int64_t value = longLongValue();
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::partial_ordering ZIVNumber::operator<=>(const ZIVNumber& other) const {
  // Two integers compare directly, with no floating conversion at all.
  if (isInteger() && other.isInteger()) return std::get<int64_t>(value_) <=> std::get<int64_t>(other.value_);
  // Mixed kinds widen to long double: 3 and 3.0 compare equal, and a NaN real makes the result
  // unordered.
  return exactValue(value_) <=> exactValue(other.value_);
}

std::optional<ZIVNumber> ZIVNumber::fromDecimalString(std::string_view text) {
  if (!isDecimalNumberString(text)) return std::nullopt;
  std::string_view body = text;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  // Removing the dot sends a trailing-dot text down the integer path.
  if (body.ends_with('.')) body.remove_suffix(1);  // "5." is 5
  if (body.find('.') == std::string_view::npos) {
    int64_t integer = 0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), integer);
    // A value beyond int64, such as "9223372036854775808", fails with a range error and yields
    // nothing instead of wrapping.
    if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return numberWithLongLong(integer);
  }
  // from_chars reads "." whatever the process's locale says.
  double real = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), real);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  // Reals must also lie in the int64 range, so "9999999999999999999.5" yields nothing.
  if (!std::isfinite(real) || real >= kTwoTo63 || real < -kTwoTo63) return std::nullopt;
  return numberWithDouble(real);
}

}  // namespace analytics
