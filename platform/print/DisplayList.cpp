/*
 * Records fills and texts in page coordinates and replays those that meet a vertical band onto a
 * cairo context. Each add appends an Item holding its kind, its index in fills_ or texts_, and its
 * top and bottom, and marks the index stale. finish, run lazily from replay, sorts item numbers by
 * top and stores the running maximum of bottoms along that order. replay then binary-searches both
 * arrays to narrow the scan, filters what remains, and paints it in recording order, shifted up by
 * `top`.
 */
#include "platform/print/DisplayList.h"

#include <algorithm>

namespace print {

void DisplayList::addFill(const Fill& fill) {
  items_.push_back({false, fills_.size(), fill.y, fill.y + fill.height});
  bottom_ = std::max(bottom_, fill.y + fill.height);
  fills_.push_back(fill);
  finished_ = false;
}

void DisplayList::addText(Text text) {
  items_.push_back({true, texts_.size(), text.top, text.bottom});
  bottom_ = std::max(bottom_, text.bottom);
  texts_.push_back(std::move(text));
  finished_ = false;
}

void DisplayList::finish() const {
  if (finished_) return;
  byTop_.resize(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) byTop_[i] = i;
  // The sort is stable, so items with equal tops keep their recording order.
  std::stable_sort(byTop_.begin(), byTop_.end(), [&](size_t a, size_t b) { return items_[a].top < items_[b].top; });
  maxBottom_.resize(items_.size());
  double most = 0;
  for (size_t i = 0; i < byTop_.size(); ++i) {
    most = i == 0 ? items_[byTop_[i]].bottom : std::max(most, items_[byTop_[i]].bottom);
    maxBottom_[i] = most;
  }
  finished_ = true;
}

void DisplayList::replay(cairo_t* cr, double top, double bottom) const {
  finish();
  // Items starting before `bottom`; of those, the first whose prefix reaches below `top`
  // bounds the scan from the left (maxBottom_ is non-decreasing).
  auto end = std::lower_bound(byTop_.begin(), byTop_.end(), bottom,
                              [&](size_t i, double value) { return items_[i].top < value; });
  size_t last = static_cast<size_t>(end - byTop_.begin());
  // With A 0-100, B 50-60, C 200-210 and the band 120-250, last is 3 and maxBottom_ is 100, 100,
  // 210, so first is 2 and only C is checked.
  size_t first = static_cast<size_t>(std::upper_bound(maxBottom_.begin(), maxBottom_.begin() + last, top) -
                                     maxBottom_.begin());
  std::vector<size_t> chosen;
  for (size_t k = first; k < last; ++k) {
    const Item& item = items_[byTop_[k]];
    // An item already starts above the band's bottom; a zero-height item also counts when it lies
    // at or below `top`.
    bool meets = item.bottom > top || (item.bottom == item.top && item.top >= top);
    if (meets) chosen.push_back(byTop_[k]);
  }
  std::sort(chosen.begin(), chosen.end());  // recording order: later items paint over earlier ones

  for (size_t i : chosen) {
    const Item& item = items_[i];
    if (item.isText) {
      const Text& t = texts_[item.index];
      cairo_set_source_rgba(cr, t.color.red, t.color.green, t.color.blue, t.color.alpha);
      fonts_->drawText(cr, t.font, t.text, t.x, t.baseline - top);
    } else {
      const Fill& f = fills_[item.index];
      cairo_set_source_rgba(cr, f.color.red, f.color.green, f.color.blue, f.color.alpha);
      cairo_rectangle(cr, f.x, f.y - top, f.width, f.height);
      cairo_fill(cr);
    }
  }
}

}  // namespace print
