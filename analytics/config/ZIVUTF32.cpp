#include "analytics/config/ZIVUTF32.h"

namespace analytics {

bool ziv_decodeUTF8(std::string_view text, std::vector<char32_t>& codePoints) {
  codePoints.clear();
  codePoints.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      codePoints.push_back(lead);
      ++i;
      continue;
    }
    size_t length;
    char32_t point;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t j = 1; j < length; ++j) {
      auto next = static_cast<unsigned char>(text[i + j]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    codePoints.push_back(point);
    i += length;
  }
  return true;
}

bool ziv_isValidUTF8(std::string_view text) {
  std::vector<char32_t> ignored;
  return ziv_decodeUTF8(text, ignored);
}

size_t ziv_UTF32Length(std::string_view text) {
  std::vector<char32_t> codePoints;
  return ziv_decodeUTF8(text, codePoints) ? codePoints.size() : 0;
}

size_t ziv_getUTF32Bytes(std::string_view text, uint8_t* buffer, size_t maxBytes) {
  std::vector<char32_t> codePoints;
  if (!buffer || !ziv_decodeUTF8(text, codePoints)) return 0;
  size_t written = 0;
  for (char32_t point : codePoints) {
    if (written + 4 > maxBytes) break;
    for (int shift = 0; shift < 32; shift += 8) {
      buffer[written++] = static_cast<uint8_t>(point >> shift);
    }
  }
  return written;
}

}  // namespace analytics
