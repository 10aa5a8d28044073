/*
 * Decodes UTF-8 into code points with the platform decoder. Both the length and the little-endian
 * UTF-32 byte copy are built on that single decode, so malformed input answers false or 0
 * throughout.
 */
#include "analytics/config/ZIVUTF32.h"

#include "platform/foundation/Utf8.h"

namespace analytics {

bool ziv_decodeUTF8(std::string_view text, std::vector<char32_t>& codePoints) {
  codePoints.clear();
  // Each code point takes at least one byte, so the count never exceeds text.size().
  codePoints.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto next = foundation::decodeUTF8At(text, i);
    if (!next) return false;
    codePoints.push_back(next->codePoint);
    i += next->length;
  }
  return true;
}

bool ziv_isValidUTF8(std::string_view text) { return foundation::isValidUTF8(text); }

size_t ziv_UTF32Length(std::string_view text) {
  std::vector<char32_t> codePoints;
  return ziv_decodeUTF8(text, codePoints) ? codePoints.size() : 0;
}

size_t ziv_getUTF32Bytes(std::string_view text, uint8_t* buffer, size_t maxBytes) {
  std::vector<char32_t> codePoints;
  if (!buffer || !ziv_decodeUTF8(text, codePoints)) return 0;
  size_t written = 0;
  for (char32_t point : codePoints) {
    // Only whole code points are written: with maxBytes 10 and three code points, 8 bytes are
    // written and the third is dropped.
    if (written + 4 > maxBytes) break;
    for (int shift = 0; shift < 32; shift += 8) {
      // Low byte first: U+00E9 becomes E9 00 00 00.
      buffer[written++] = static_cast<uint8_t>(point >> shift);
    }
  }
  return written;
}

}  // namespace analytics
