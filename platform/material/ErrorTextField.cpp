#include "platform/material/ErrorTextField.h"

namespace material {
namespace {

// The length of a white-space or line-break character starting at `i`, or 0.
size_t spaceAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && i + 1 < s.size()) {
    const auto d = static_cast<unsigned char>(s[i + 1]);
    if (d == 0x85 || d == 0xA0) return 2;  // next line, no-break space
  }
  if (c == 0xE1 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9A &&
      static_cast<unsigned char>(s[i + 2]) == 0x80) {
    return 3;  // ogham space
  }
  if (c == 0xE2 && i + 2 < s.size()) {
    const auto d = static_cast<unsigned char>(s[i + 1]);
    const auto e = static_cast<unsigned char>(s[i + 2]);
    if (d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
    if (d == 0x81 && e == 0x9F) return 3;  // medium mathematical space
  }
  if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) == 0x80) {
    return 3;  // ideographic space
  }
  return 0;
}

}  // namespace

std::string trimmed(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  // Find the end: the position after the last non-space character.
  size_t end = begin;
  size_t i = begin;
  while (i < text.size()) {
    const size_t n = spaceAt(text, i);
    if (n > 0) {
      i += n;
    } else {
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
      end = i;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace material
