#include "model/ParseDecimal.h"

#include <optional>

namespace tallify {

namespace {

// Whether `text` is [-]digits[<separator>digits] or [-][digits]<separator>digits, with a
// digit somewhere. Decimal::parse alone would also take "+", exponents and "NaN".
bool isPlainNumber(std::string_view text, char separator) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  bool digit = false;
  bool separatorSeen = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == separator && !separatorSeen) {
      separatorSeen = true;
    } else {
      return false;
    }
  }
  return digit;
}

std::optional<foundation::Decimal> parseWith(std::string_view text, char separator) {
  if (!isPlainNumber(text, separator)) return std::nullopt;
  // Answers nothing for a value beyond the decimal's range.
  return foundation::Decimal::parse(text, std::string_view(&separator, 1));
}

}  // namespace

foundation::Decimal parseDecimal(std::string_view text) {
  if (auto value = parseWith(text, '.')) return *value;
  if (auto value = parseWith(text, ',')) return *value;
  return foundation::Decimal::zero();
}

}  // namespace tallify
