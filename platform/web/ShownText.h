#pragma once

#include <optional>
#include <string_view>

#include "platform/uikit/Utf16.h"

namespace web {

// The page types ahead of the program's answers, and the program may change a text on
// its own meanwhile (a screen filling one field in from another, or refusing a
// keystroke). So an edit or a selection the page sends names its range in the text as
// the page showed it; this carries that range onto the text the program holds now, or
// says it cannot be carried.
//
// Where the UTF-16 `range` of `shown` lies in `now` (both UTF-8). Equal texts: `range`
// itself. Otherwise the change between them is the one span that differs, widened over
// every way of placing it that repeated characters allow. A range wholly before the span
// keeps its place; one wholly after it moves by the change in length. A range that shares
// a character with the span, or lies inside it, has nothing to land on: nothing. A range
// that only touches the span lands beside it, except when both the range (`inserts`: its
// edit puts text in) and the change put text at that one point, whose order no one can
// tell: nothing. Nothing, too, when the range reaches past the end of `shown`.
std::optional<uikit::TextRange> carryOnto(std::string_view shown, std::string_view now, uikit::TextRange range,
                                          bool inserts);

}  // namespace web
