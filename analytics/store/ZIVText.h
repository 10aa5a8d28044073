#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace analytics {

// Small text helpers of the records. Lengths of names and values count code points.

// Code points of well-formed UTF-8 `text` (the count of its non-continuation bytes).
size_t zivCodePointCount(std::string_view text);
// UTF-16 units of well-formed UTF-8 `text`.
size_t zivUTF16Length(std::string_view text);
// `text` with every ill-formed sequence replaced by U+FFFD, so that no stored or logged
// text is ill-formed; well-formed text comes back unchanged.
std::string zivSanitizedUTF8(std::string_view text);
// The first code point of well-formed, non-empty UTF-8 `text`.
char32_t zivFirstCodePoint(std::string_view text);
// Decodes the code point at `index` of well-formed UTF-8 and advances `index` past it.
char32_t zivNextCodePoint(std::string_view text, size_t& index);
// Unicode general category L.
bool zivIsLetter(char32_t point);
// Unicode general category Nd.
bool zivIsDecimalDigit(char32_t point);
// Compares two texts without regard to case (full case folding), then by bytes of the
// folded forms: negative, 0 or positive.
int zivCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace analytics
