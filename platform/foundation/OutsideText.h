#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Whether a text may keep its tabs and line breaks: only texts written over several lines
// (comments) do.
enum class LineBreaks { Drop, Keep };

// `text` as it may enter a stored text from outside (the page's edits, vCard values, file
// names, ...): without NUL and the other C0 control characters (U+0000..U+001F), DEL and
// the C1 control characters (U+0080..U+009F), which no one types on purpose and which cut
// texts short in C interfaces (a PDF, a mail header) or print as stray glyphs; with
// LineBreaks::Keep, tab, line feed and carriage return stay. A single-line text
// (LineBreaks::Drop: a name) also loses the direction embeddings, overrides and isolates
// (U+202A..U+202E, U+2066..U+2069), which would turn the words around it wherever it is
// shown; the marks U+200E and U+200F stay, as right-to-left writers set them on purpose.
// Every other byte stays as it is, ill-formed UTF-8 included.
[[nodiscard]] std::string withoutControlCharacters(std::string_view text, LineBreaks lineBreaks = LineBreaks::Drop);

}  // namespace foundation
