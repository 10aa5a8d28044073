#pragma once

#include <string>
#include <string_view>

namespace analytics {

// Links travel through the engine as their text. A text forms a URL when it is at most
// kZIVMaximumURLLength bytes, holds no white space or control character, and parses as an
// absolute URL with a scheme (any scheme: apps open their own).
inline constexpr size_t kZIVMaximumURLLength = 2048;
bool ziv_formsURL(std::string_view text);

// The query of a link's text: what follows the first "?" up to a "#" ("" when there is no
// "?"). Not decoded.
std::string_view ziv_queryOfURL(std::string_view text);

}  // namespace analytics
