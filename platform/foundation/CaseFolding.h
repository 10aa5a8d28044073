#pragma once

#include <string>
#include <string_view>

namespace foundation {

// The text with Unicode's default full case folding applied, independent of any locale
// ("Straße" -> "strasse", "ΣΑΣ" -> "σασ"), for case-insensitive comparison: two texts
// that differ only in case fold to the same bytes. The length may change. Ill-formed
// UTF-8 is folded as far as ICU reads it.
std::string foldCase(std::string_view text);

}  // namespace foundation
