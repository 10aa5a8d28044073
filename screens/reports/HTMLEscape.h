#pragma once

#include <string>
#include <string_view>

namespace tallify {

// Makes outside text (names, comments, localized labels, amount and date texts) safe to
// put into the report's markup, as element content or inside a quoted attribute:
// & < > " ' become &amp; &lt; &gt; &quot; &#39;. Everything else, UTF-8 included, is
// kept as it is, so the text reads back exactly as typed.
std::string htmlEscape(std::string_view text);

// htmlEscape, then each line break (CR LF, LF or CR) becomes "<br/>": a multi-line
// comment keeps its lines in the report.
std::string htmlEscapeMultiline(std::string_view text);

}  // namespace tallify
