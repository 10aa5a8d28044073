/*
 * UTF-8 helpers that count, clean, decode, classify and compare code points, with ASCII fast paths
 * and ICU for everything beyond.
 */
#include "analytics/store/ZIVText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "analytics/config/ZIVUTF32.h"

namespace analytics {

size_t zivCodePointCount(std::string_view text) {
  size_t count = 0;
  // Counts each byte not of the form 10xxxxxx; for example, "é" (C3 A9) gives 1.
  for (char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

size_t zivUTF16Length(std::string_view text) {
  size_t units = 0;
  for (char byte : text) {
    auto lead = static_cast<unsigned char>(byte);
    // Only lead bytes count, so "aé" gives 2 and F0 9F 98 80 gives 2.
    if ((lead & 0xC0) == 0x80) continue;
    units += lead >= 0xF0 ? 2 : 1;  // four-byte sequences lie outside the BMP
  }
  return units;
}

std::string zivSanitizedUTF8(std::string_view text) {
  if (ziv_isValidUTF8(text)) return std::string(text);
  std::string clean;
  clean.reserve(text.size() + 8);
  int32_t index = 0;
  const auto length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (index < length) {
    int32_t start = index;
    UChar32 point;
    // U8_NEXT moves index past the sequence, ill-formed bytes included, and sets point negative
    // for them, so each stretch it rejects becomes one U+FFFD.
    U8_NEXT(bytes, index, length, point);
    if (point < 0) {
      clean += "\xEF\xBF\xBD";
    } else {
      clean.append(text.substr(start, index - start));
    }
  }
  return clean;
}

char32_t zivNextCodePoint(std::string_view text, size_t& index) {
  auto lead = static_cast<unsigned char>(text[index]);
  // The lead byte fixes the length and the mask keeps its payload bits; for C3 A9 the length is 2,
  // point starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  // The loop stops at the end of text, so a cut-off sequence reads no further, though index still
  // moves by the full length.
  for (size_t i = 1; i < length && index + i < text.size(); ++i) {
    point = (point << 6) | (static_cast<unsigned char>(text[index + i]) & 0x3F);
  }
  index += length;
  return point;
}

char32_t zivFirstCodePoint(std::string_view text) {
  size_t index = 0;
  return text.empty() ? 0 : zivNextCodePoint(text, index);
}

bool zivIsLetter(char32_t point) {
  // OR-ing with 0x20 lowers ASCII capitals, so one range test covers both cases.
  if (point < 0x80) return (point | 0x20) >= 'a' && (point | 0x20) <= 'z';
  return u_isalpha(static_cast<UChar32>(point));
}

bool zivIsDecimalDigit(char32_t point) {
  if (point < 0x80) return point >= '0' && point <= '9';
  return u_isdigit(static_cast<UChar32>(point));
}

int zivCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Each code point is folded on its own and compared as a number; on a tie the text with code
    // points left over is greater, so "ab" against "ABC" gives -1.
    auto left = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(zivNextCodePoint(a, i)), U_FOLD_CASE_DEFAULT));
    auto right = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(zivNextCodePoint(b, j)), U_FOLD_CASE_DEFAULT));
    if (left != right) return left < right ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace analytics
