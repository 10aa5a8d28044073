#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Strict UTF-8, read and written in one place for the process (text fields, property
// lists, strings files, the message runtime's string items, the analytics texts). Header-only: the message runtime
// checks every string item it hands out, and its stand-alone fuzz build compiles its own
// sources without linking this library.

namespace foundation {

// One well-formed character of UTF-8 text.
struct UTF8Char {
  char32_t codePoint = 0;
  size_t length = 0;  // its bytes, 1 to 4
};

// The character whose bytes start at `offset` of `text`. Nothing when `offset` is at or
// past the end, or when the bytes there are not a well-formed sequence: a stray
// continuation byte, a lead byte C0, C1 or F5..FF, a sequence cut short by the end of the
// text or by a byte that is not a continuation, an overlong form, a UTF-16 surrogate
// (U+D800..U+DFFF, ED A0..ED BF), or a value above U+10FFFF.
inline std::optional<UTF8Char> decodeUTF8At(std::string_view text, size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  const size_t available = text.size() - offset;
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return UTF8Char{lead, 1};
  // The allowed range of the second byte carries the overlong, surrogate and U+10FFFF
  // limits; the later bytes are plain continuations.
  size_t length;
  char32_t point;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (available < length || bytes[1] < low || bytes[1] > high) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (bytes[k] & 0x3F);
  }
  return UTF8Char{point, length};
}

// Whether all of `text` is well-formed UTF-8 in the sense of decodeUTF8At. The empty text
// is; U+0000 is an ordinary character here (callers that refuse it check for it).
inline bool isValidUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto next = decodeUTF8At(text, i);
    if (!next) return false;
    i += next->length;
  }
  return true;
}

// Appends the UTF-8 bytes of `codePoint` to `out`. A surrogate or a value above U+10FFFF
// has no UTF-8 form and is written as U+FFFD, the replacement character.
inline void appendUTF8(std::string& out, char32_t codePoint) {
  char32_t c = codePoint;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace foundation
