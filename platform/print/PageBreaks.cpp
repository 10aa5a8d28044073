#include "platform/print/PageBreaks.h"

#include <algorithm>
#include <optional>

namespace print {

namespace {

// Overlapping stretches merged into disjoint ones, sorted by top; a stretch that only
// touches the next (bottom == top) stays apart, since a break may fall between them.
std::vector<KeepTogether> merged(std::vector<KeepTogether> stretches) {
  std::sort(stretches.begin(), stretches.end(), [](const auto& a, const auto& b) { return a.top < b.top; });
  std::vector<KeepTogether> out;
  for (const KeepTogether& s : stretches) {
    if (s.bottom <= s.top) continue;
    if (!out.empty() && s.top < out.back().bottom) {
      out.back().bottom = std::max(out.back().bottom, s.bottom);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

// The break for a page from `top` to `limit`: `limit` when no stretch holds it, else the
// top of the stretch that does, when that lies below `top`; nothing when the stretch
// starts at or above `top` (it is taller than what is left of the page).
std::optional<double> breakAt(const std::vector<KeepTogether>& stretches, double top, double limit) {
  auto after = std::upper_bound(stretches.begin(), stretches.end(), limit,
                                [](double value, const KeepTogether& s) { return value < s.top; });
  if (after == stretches.begin()) return limit;
  const KeepTogether& holder = *(after - 1);
  if (!(holder.top < limit && limit < holder.bottom)) return limit;
  if (holder.top > top) return holder.top;
  return std::nullopt;
}

}  // namespace

std::vector<double> pageTops(double height, double pageHeight, const std::vector<KeepTogether>& blocks,
                             const std::vector<KeepTogether>& lines) {
  std::vector<KeepTogether> mergedBlocks = merged(blocks);
  std::vector<KeepTogether> mergedLines = merged(lines);
  std::vector<double> tops{0};
  double top = 0;
  while (top + pageHeight < height) {
    double limit = top + pageHeight;
    std::optional<double> end = breakAt(mergedBlocks, top, limit);
    if (!end) end = breakAt(mergedLines, top, limit);
    top = end ? *end : limit;
    tops.push_back(top);
  }
  return tops;
}

}  // namespace print
