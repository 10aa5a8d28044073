#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Whether a text may keep its tabs and line breaks: only texts written over several lines
// (comments) do.
enum class LineBreaks { Drop, Keep };

// `text` as it may enter a stored text from outside (the page's edits, vCard values, file
// names, ...): without NUL and the other C0 control characters (U+0000..U+001F) and DEL,
// which no one types on purpose and which cut texts short in C interfaces (a PDF, a mail
// header) or reorder what is shown; with LineBreaks::Keep, tab, line feed and carriage return
// stay. Every other byte stays as it is (bytes of UTF-8 sequences are never controls).
[[nodiscard]] std::string withoutControlCharacters(std::string_view text, LineBreaks lineBreaks = LineBreaks::Drop);

}  // namespace foundation
