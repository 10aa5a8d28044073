/*
 * Implements the chained layout helper. Each setter writes one or more of the child's constraint
 * fields, recomputes the child's frame at once through place(), and returns *this so that calls
 * chain. Constraints build up on the child, so a later call combines with earlier ones instead of
 * replacing them.
 */
#include "platform/material/Layout.h"

namespace material {

Layout::Layout(const std::shared_ptr<uikit::UIView>& parent, const std::shared_ptr<uikit::UIView>& child)
    : parent_(parent), child_(child) {
  // The child is added only when it is not already a subview of this parent, so calling layout()
  // again on the same pair never adds it twice.
  if (parent_ && child_ && child_->superview() != parent_.get()) parent_->addSubview(child_);
}

Layout& Layout::size(uikit::Size s) {
  child_->constraints.width = s.width;
  child_->constraints.height = s.height;
  place();
  return *this;
}
Layout& Layout::width(double w) { child_->constraints.width = w; place(); return *this; }
Layout& Layout::height(double h) { child_->constraints.height = h; place(); return *this; }
Layout& Layout::top(double v) { child_->constraints.top = v; place(); return *this; }
Layout& Layout::left(double v) { child_->constraints.left = v; place(); return *this; }
Layout& Layout::bottom(double v) { child_->constraints.bottom = v; place(); return *this; }
Layout& Layout::right(double v) { child_->constraints.right = v; place(); return *this; }
Layout& Layout::leftRight(double l, double r) {
  child_->constraints.left = l;
  child_->constraints.right = r;
  place();
  return *this;
}
Layout& Layout::topBottom(double t, double b) {
  child_->constraints.top = t;
  child_->constraints.bottom = b;
  place();
  return *this;
}
Layout& Layout::edges(double t, double l, double b, double r) {
  auto& c = child_->constraints;
  c.top = t, c.left = l, c.bottom = b, c.right = r;
  place();
  return *this;
}
Layout& Layout::center(double x, double y) {
  child_->constraints.centerX = x;
  child_->constraints.centerY = y;
  place();
  return *this;
}
Layout& Layout::centerX(double x) { child_->constraints.centerX = x; place(); return *this; }
Layout& Layout::centerY(double y) { child_->constraints.centerY = y; place(); return *this; }

// With a null parent or child it does nothing. The frame uses the parent's size at the moment of
// the call, so a later resize of the parent moves the child only when another setter runs.
void Layout::place() {
  if (!parent_ || !child_) return;
  const auto& c = child_->constraints;
  const uikit::Size p = parent_->frame.size;
  uikit::Rect f = child_->frame;
  if (c.width) f.size.width = *c.width;
  if (c.height) f.size.height = *c.height;
  // Left and right together override any width: for a parent 375 wide with left 16 and right 16,
  // the width becomes 343.
  if (c.left && c.right) f.size.width = p.width - *c.left - *c.right;
  if (c.top && c.bottom) f.size.height = p.height - *c.top - *c.bottom;
  // Left takes priority over right, and right over centerX. For example, right 24 with width 56 in
  // a parent 375 wide gives x = 375 - 24 - 56 = 295.
  if (c.left) f.origin.x = *c.left;
  else if (c.right) f.origin.x = p.width - *c.right - f.size.width;
  else if (c.centerX) f.origin.x = (p.width - f.size.width) / 2 + *c.centerX;
  if (c.top) f.origin.y = *c.top;
  else if (c.bottom) f.origin.y = p.height - *c.bottom - f.size.height;
  else if (c.centerY) f.origin.y = (p.height - f.size.height) / 2 + *c.centerY;
  child_->frame = f;
}

}  // namespace material
