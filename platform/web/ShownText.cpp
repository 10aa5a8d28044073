#include "platform/web/ShownText.h"

#include <algorithm>
#include <string>

#include "platform/foundation/Utf8.h"

namespace web {
namespace {

// `text` in UTF-16 units; a byte that is not UTF-8 counts as one unit, as utf16Length
// counts it.
std::u16string units(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = foundation::decodeUTF8At(text, i);
    if (!c) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (c->codePoint >= 0x10000) {
      const char32_t v = c->codePoint - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c->codePoint));
    }
    i += c->length;
  }
  return out;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::optional<uikit::TextRange> carryOnto(std::string_view shown, std::string_view now, uikit::TextRange range,
                                          bool inserts) {
  const std::u16string a = units(shown), b = units(now);
  if (range.location > a.size() || range.length > a.size() - range.location) return std::nullopt;
  if (a == b) return range;

  // The longest common prefix and suffix, neither ending inside a character.
  const size_t m = std::min(a.size(), b.size());
  size_t prefix = 0;
  while (prefix < m && a[prefix] == b[prefix]) ++prefix;
  if (prefix > 0 && isHigh(a[prefix - 1])) --prefix;
  size_t suffix = 0;
  while (suffix < m && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  if (suffix > 0 && isLow(a[a.size() - suffix])) --suffix;

  // Where repeated characters let the change sit in several places ("aa" -> "a"), the
  // span covers them all: from the leftmost start (the suffix taken whole) to the
  // rightmost end (the prefix taken whole). Every placing puts the same number of units
  // in, so whether the change puts text in does not depend on which one is true.
  const size_t rightTail = std::min(suffix, m - prefix);
  const size_t spanStart = std::min(prefix, m - suffix);
  const size_t spanEnd = a.size() - rightTail;
  const bool changeInserts = b.size() > prefix + rightTail;

  const size_t start = range.location, end = range.location + range.length;
  const bool bothInsert = inserts && changeInserts;
  if (end < spanStart || (end == spanStart && !bothInsert)) return range;
  if (start > spanEnd || (start == spanEnd && !bothInsert)) {
    return uikit::TextRange{start + b.size() - a.size(), range.length};
  }
  return std::nullopt;
}

}  // namespace web
