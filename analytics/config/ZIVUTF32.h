#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace analytics {

// Lengths of names and values are counted in Unicode code points.

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF): foundation::isValidUTF8.
bool ziv_isValidUTF8(std::string_view text);

// The code points of `text`; false (and `codePoints` unspecified) when it is not
// well-formed UTF-8.
[[nodiscard]] bool ziv_decodeUTF8(std::string_view text, std::vector<char32_t>& codePoints);

// The number of code points of the UTF-8 text; 0 for a text that is not well-formed.
size_t ziv_UTF32Length(std::string_view text);

// Copies the text's code points as UTF-32 little-endian into `buffer`, from the start, at
// most `maxBytes` bytes and whole code points only, without a terminator. Answers the
// number of bytes written (0 for a text that is not well-formed).
size_t ziv_getUTF32Bytes(std::string_view text, uint8_t* buffer, size_t maxBytes);

}  // namespace analytics
