#pragma once

#include <vector>

namespace print {

// A vertical stretch of the document [top, bottom) that a page break should not cut: a
// text run, a table row.
struct KeepTogether {
  double top;
  double bottom;
};

// The tops of the pages of a document `height` high on pages `pageHeight` high: each page
// ends at the lowest point at most `pageHeight` below its top that cuts no stretch of
// `blocks` (a row or line moves whole to the next page). When a stretch of `blocks` is
// taller than a page, the break falls between the stretches of `lines` instead (lines
// within a tall row), and when even a single line is taller, at the page's end: every
// page advances. At least one page, even for an empty document. `pageHeight` > 0.
std::vector<double> pageTops(double height, double pageHeight, const std::vector<KeepTogether>& blocks,
                             const std::vector<KeepTogether>& lines);

}  // namespace print
