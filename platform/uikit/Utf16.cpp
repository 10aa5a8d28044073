#include "platform/uikit/Utf16.h"

#include <vector>

#include "platform/foundation/Utf8.h"

namespace uikit {
namespace {

// One decoded character: where it starts in the UTF-8 bytes, how many bytes it takes and
// how many UTF-16 units it needs.
struct Char {
  size_t byteOffset;
  size_t byteLength;
  size_t units;
};

// Decodes one character at `i`; invalid sequences decode as a single byte (U+FFFD).
Char decodeAt(std::string_view s, size_t i) {
  const auto c = foundation::decodeUTF8At(s, i);
  if (!c) return Char{i, 1, 1};
  return Char{i, c->length, c->codePoint >= 0x10000 ? 2u : 1u};
}

std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Char c = decodeAt(s, i);
    out.push_back(c);
    i += c.byteLength;
  }
  return out;
}

// The byte offset of UTF-16 offset `units`, or nothing when it lies inside a character
// or past the end.
std::optional<size_t> byteOffsetOf(const std::vector<Char>& chars, size_t totalBytes, size_t units) {
  size_t u = 0;
  for (const Char& c : chars) {
    if (u == units) return c.byteOffset;
    if (u > units) return std::nullopt;
    u += c.units;
  }
  if (u == units) return totalBytes;
  return std::nullopt;
}

}  // namespace

size_t utf16Length(std::string_view text) {
  size_t n = 0;
  for (const Char& c : decode(text)) n += c.units;
  return n;
}

std::optional<std::string> replaceCharactersInRange(std::string_view text, TextRange range,
                                                    std::string_view replacement) {
  if (range.location > SIZE_MAX - range.length) return std::nullopt;
  const auto chars = decode(text);
  const auto begin = byteOffsetOf(chars, text.size(), range.location);
  const auto end = byteOffsetOf(chars, text.size(), range.location + range.length);
  if (!begin || !end) return std::nullopt;
  std::string out;
  out.reserve(text.size() - (*end - *begin) + replacement.size());
  out.append(text.substr(0, *begin));
  out.append(replacement);
  out.append(text.substr(*end));
  return out;
}

std::optional<TextRange> rangeOfCharacterBefore(std::string_view text, size_t caret) {
  if (caret == 0) return std::nullopt;
  size_t u = 0;
  for (const Char& c : decode(text)) {
    if (u + c.units == caret) return TextRange{u, c.units};
    u += c.units;
    if (u > caret) return std::nullopt;
  }
  return std::nullopt;
}

bool isValidUtf8(std::string_view text) { return foundation::isValidUTF8(text); }

}  // namespace uikit
