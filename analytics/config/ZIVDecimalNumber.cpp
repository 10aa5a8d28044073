#include "analytics/config/ZIVDecimalNumber.h"

#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"

namespace analytics {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text's value written without sign, leading zeros of the integer part or trailing
// zeros of the fraction ("-007.50" -> "7.5", ".0" -> "0"): what a decimal number that
// kept every digit prints as.
std::string canonicalDigits(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  size_t point = text.find('.');
  std::string_view integer = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string digits = integer.empty() ? "0" : std::string(integer);
  if (!fraction.empty()) {
    digits += '.';
    digits += fraction;
  }
  return digits;
}

// The text as it would be written with a leading "0" before a bare point.
std::string normalisedText(std::string_view text) {
  std::string normalised(text);
  if (text.starts_with("+.") || text.starts_with("-.") || text.starts_with(".")) {
    normalised.clear();
    for (char c : text) {
      if (c == '.') {
        normalised += "0.";
      } else {
        normalised += c;
      }
    }
  }
  return normalised;
}

}  // namespace

bool isDecimalNumberString(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  size_t integerDigits = 0;
  while (integerDigits < text.size() && isDigit(text[integerDigits])) ++integerDigits;
  text.remove_prefix(integerDigits);
  if (text.empty()) return integerDigits > 0;
  if (text.front() != '.') return false;
  text.remove_prefix(1);
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  // "5." and ".5" are numbers; a lone point is not.
  return integerDigits > 0 || !text.empty();
}

std::optional<foundation::Decimal> decimalNumberFromString(std::string_view text) {
  auto monitor = ZIVMonitor::shared();
  if (!isDecimalNumberString(text)) {
    monitor->logWithLevel(kZIVStringValueDoesNotRepresent, std::string(text));
    return std::nullopt;
  }
  auto number = foundation::Decimal::parse(text, ".");
  if (!number || number->isNaN()) {
    monitor->logWithLevel(kZIVDecimalFromStringFailed, std::string(text));
    return std::nullopt;
  }
  foundation::Decimal magnitude = number->isNegative() ? -*number : *number;
  if (magnitude.description(".") != canonicalDigits(text)) {
    monitor->logWithLevel(kZIVDecimalFromStringLosesPrecision, normalisedText(text));
    return std::nullopt;
  }
  return number;
}

}  // namespace analytics
