#include "model/ParseDecimal.h"

namespace tallify {

namespace {

// Whether `text` is [-]digits[<separator>digits] or [-][digits]<separator>digits, with a
// digit somewhere. Decimal's own grammar would also take "+", exponents and "NaN".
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

}  // namespace

foundation::DecimalParse readTypedNumber(std::string_view text) {
  for (char separator : {'.', ','}) {
    if (isPlainNumber(text, separator)) return foundation::parseDecimalExactly(text, std::string_view(&separator, 1));
  }
  return {};
}

foundation::Decimal parseDecimal(std::string_view text) { return readTypedNumber(text).value; }

}  // namespace tallify
