#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/NamedText.h"

namespace tallify {

// Makes outside text (names, comments, localized labels, amount and date texts) safe to
// put into the report's markup, as element content or inside a quoted attribute:
// & < > " ' become &amp; &lt; &gt; &quot; &#39;. Everything else, UTF-8 included, is
// kept as it is, so the text reads back exactly as typed.
std::string htmlEscape(std::string_view text);

// htmlEscape of a name (of a trip, member, group or expense) as element content, isolated
// in <bdi>...</bdi>: a name written right to left keeps its own direction and cannot move
// the words around it, whatever direction marks it carries.
std::string htmlEscapeName(std::string_view name);

// A text of the interface's words and names (a repayment still named by its format, "Ann
// paid Bob") as element content: isolated as a whole, each of its names isolated within it,
// so that the sentence takes the direction of its words and a name written right to left
// neither turns it around nor moves the words beside it. A text that names no one but is
// one name alone, or names no one, is written as htmlEscapeName writes a name.
std::string htmlEscapeNamedText(const foundation::NamedText& text);

// htmlEscape, then each line break (CR LF, LF or CR) becomes "<br/>": a multi-line
// comment keeps its lines in the report. Isolated in <bdi>...</bdi> as a name is: a
// comment may carry direction controls (only single-line texts lose them) and must not
// reorder the line it ends.
std::string htmlEscapeMultiline(std::string_view text);

}  // namespace tallify
