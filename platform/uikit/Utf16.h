#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace uikit {

// A range of UTF-16 code units (the platform's NSRange), the unit in which text fields
// and the browser count characters: "a😀" is 3 units long.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The number of UTF-16 code units of UTF-8 `text`. Invalid UTF-8 bytes count as one unit
// each (they read as U+FFFD).
size_t utf16Length(std::string_view text);

// `text` with the UTF-16 `range` replaced by `replacement` (both UTF-8). Nothing when the
// range reaches past the end of the text, or when either end falls inside a character
// that needs two UTF-16 units (a surrogate pair such as an emoji): such an edit would
// leave half a character.
[[nodiscard]] std::optional<std::string> replaceCharactersInRange(std::string_view text, TextRange range,
                                                                  std::string_view replacement);

// The UTF-16 range of the last character (code point) of `text` before UTF-16 offset
// `caret`: the range a backspace at `caret` removes. Nothing when `caret` is 0 or lies
// past the end or inside a character.
[[nodiscard]] std::optional<TextRange> rangeOfCharacterBefore(std::string_view text, size_t caret);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, <= U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace uikit
