/*
 * Fills a format in one pass. Literal text is copied up to each '%'; readSpec parses an optional
 * position, flags, width, ignored precision and length modifiers into a Spec; appendConversion
 * renders the chosen argument and appendPadded lays out sign, padding and body. Unnumbered
 * conversions take arguments in order through a counter that positional ones do not advance. The
 * byte ranges of %@ text bodies can be recorded in placements.
 */
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cstdint>

namespace foundation {

namespace {

// One conversion of a format, after its '%'.
struct Spec {
  // "%0$" is stored as SIZE_MAX, so its index lies past any argument list and it prints nothing.
  size_t position = 0;  // from 1; 0 for "the next argument"
  bool leftAlign = false;
  bool zeroPad = false;
  char signChar = '\0';  // '+' or ' ' before non-negative numbers
  size_t width = 0;
  char conversion = '\0';
};

// Widths beyond this come only from broken translations; they are capped rather than
// allowed to allocate without bound.
constexpr size_t kMaxWidth = 1024;

// Reads a conversion starting after '%'; answers false when the format ends first.
bool readSpec(std::string_view format, size_t& i, Spec& spec) {
  // Bounds-checked, so scanning may run to the end of the format safely.
  auto isDigit = [&](size_t at) { return at < format.size() && format[at] >= '0' && format[at] <= '9'; };
  size_t digitsEnd = i;
  while (isDigit(digitsEnd)) ++digitsEnd;
  // Digits count as a position only when '$' follows; otherwise i is unchanged and they are read
  // again below as flags and width, so in "%05d" the '0' is the zero flag and 5 the width.
  if (digitsEnd > i && digitsEnd < format.size() && format[digitsEnd] == '$') {
    // Clamped at each step to 2^20 so a long digit run cannot overflow; such a position still
    // names no argument.
    for (size_t k = i; k < digitsEnd; ++k) spec.position = std::min<size_t>(spec.position * 10 + (format[k] - '0'), 1u << 20);
    if (spec.position == 0) spec.position = SIZE_MAX;  // "%0$" names no argument
    i = digitsEnd + 1;
  }
  for (; i < format.size(); ++i) {
    char c = format[i];
    if (c == '-') spec.leftAlign = true;
    else if (c == '0') spec.zeroPad = true;
    else if (c == '+') spec.signChar = '+';
    else if (c == ' ' && spec.signChar != '+') spec.signChar = ' ';
    else if (c != '#') break;
  }
  // Capped at each digit, so "%99999d" pads to 1024 columns.
  for (; isDigit(i); ++i) spec.width = std::min(spec.width * 10 + (format[i] - '0'), kMaxWidth);
  // Precision digits are skipped and have no effect.
  if (i < format.size() && format[i] == '.') {
    for (++i; isDigit(i); ++i) {
    }
  }
  while (i < format.size() && std::string_view("hlqztjL").find(format[i]) != std::string_view::npos) ++i;
  // The format ended inside a conversion; the caller then stops, so a trailing '%' prints nothing.
  if (i >= format.size()) return false;
  spec.conversion = format[i++];
  return true;
}

size_t displayLength(std::string_view text) {
  size_t n = 0;
  // Counts bytes that are not UTF-8 continuation bytes, so "é" (two bytes) takes one column of the
  // width.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Appends `body` with its sign and padding; answers where the body starts in `out`.
size_t appendPadded(std::string& out, std::string_view sign, std::string_view body, const Spec& spec, bool numeric) {
  size_t length = sign.size() + displayLength(body);
  // Example: width 5 with sign "-" and body "3" gives length 2 and pad 3, so "%05d" of -3 prints
  // "-0003".
  size_t pad = spec.width > length ? spec.width - length : 0;
  size_t start = 0;
  if (spec.leftAlign) {
    out.append(sign);
    start = out.size();
    out.append(body).append(pad, ' ');
  } else if (spec.zeroPad && numeric) {
    out.append(sign).append(pad, '0');
    start = out.size();
    out.append(body);
  } else {
    out.append(pad, ' ').append(sign);
    start = out.size();
    out.append(body);
  }
  // The returned start skips padding and sign, so placements cover only the body.
  return start;
}

std::string unsignedText(uint64_t value, char conversion) {
  // Hex digits are prepended one at a time; the do-while gives "0" for zero.
  if (conversion == 'u') return std::to_string(value);
  const char* digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

// Appends the conversion `spec` of `arg` (the `index`th argument), noting where a text
// argument went in `placements` when given.
void appendConversion(std::string& out, const Spec& spec, const FormatArg* arg, size_t index,
                      std::vector<FormatPlacement>* placements) {
  // A missing argument prints nothing, but its index was already consumed by the caller.
  if (arg == nullptr) return;
  const auto* integer = std::get_if<int64_t>(arg);
  switch (spec.conversion) {
    case '@':
      if (const auto* text = std::get_if<std::string>(arg)) {
        const size_t start = appendPadded(out, "", *text, spec, false);
        if (placements) placements->push_back({index, start, text->size()});
      } else {
        // Not a string, so the variant holds an integer and the pointer is non-null.
        appendPadded(out, "", std::to_string(*integer), spec, false);
      }
      return;
    case 'd':
    case 'i':
      if (integer) {
        std::string_view sign = *integer < 0 ? "-" : (spec.signChar == '+' ? "+" : (spec.signChar == ' ' ? " " : ""));
        // Negating as unsigned avoids signed overflow: INT64_MIN gives 9223372036854775808.
        uint64_t magnitude = *integer < 0 ? 0 - static_cast<uint64_t>(*integer) : static_cast<uint64_t>(*integer);
        appendPadded(out, sign, std::to_string(magnitude), spec, true);
      }
      return;
    case 'u':
    case 'x':
    case 'X':
      // A negative argument is reinterpreted, so "%u" of -1 prints 18446744073709551615.
      if (integer) appendPadded(out, "", unsignedText(static_cast<uint64_t>(*integer), spec.conversion), spec, true);
      return;
    default:
      return;  // a conversion this formatter does not offer
  }
}

}  // namespace

std::string stringWithFormat(std::string_view format, const std::vector<FormatArg>& args,
                             std::vector<FormatPlacement>* placements) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    i = percent + 1;
    Spec spec;
    // The rest of the format after an unfinished conversion is dropped.
    if (!readSpec(format, i, spec)) break;
    // "%%" consumes no argument.
    if (spec.conversion == '%') {
      out += '%';
      continue;
    }
    size_t index = spec.position != 0 ? spec.position - 1 : next++;
    appendConversion(out, spec, index < args.size() ? &args[index] : nullptr, index, placements);
  }
  return out;
}

}  // namespace foundation
