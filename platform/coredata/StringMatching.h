#pragma once

#include <string>
#include <string_view>

namespace coredata {

// Text comparisons of predicates and sort descriptors, over UTF-8.

// foundation::foldCase: Unicode default full case folding ("Straße" -> "strasse"), for
// case-insensitive comparison. Ill-formed UTF-8 is folded as far as ICU reads it.
std::string foldCase(std::string_view text);

// The text in lower case by Unicode's default (locale-free) mapping ("ЗАВТРАК" ->
// "завтрак"); the length may change. Ill-formed UTF-8 is mapped as far as ICU reads it.
std::string lowercase(std::string_view text);

// Whole-text match of `text` against `pattern`, where '*' matches any run of characters
// (also none) and '?' exactly one character (a code point); every other character
// matches itself. Case-insensitive when asked.
bool likeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive);

}  // namespace coredata
