#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

namespace material {

// The kit's layout helper: `layout(parent, child).size(...).bottom(24).right(24)` adds
// `child` to `parent` (when it is not there yet) and records where it goes as the child's
// constraints, from which it also sets the child's frame inside the parent's bounds. The
// renderer places views with constraints absolutely, so a floating button stays in its
// corner while the content scrolls.
class Layout {
 public:
  Layout(const std::shared_ptr<uikit::UIView>& parent, const std::shared_ptr<uikit::UIView>& child);

  Layout& size(uikit::Size size);
  Layout& width(double width);
  Layout& height(double height);
  Layout& top(double inset);
  Layout& left(double inset);
  Layout& bottom(double inset);
  Layout& right(double inset);
  Layout& leftRight(double left, double right);
  Layout& topBottom(double top, double bottom);
  Layout& edges(double top = 0, double left = 0, double bottom = 0, double right = 0);
  Layout& center(double offsetX = 0, double offsetY = 0);
  Layout& centerX(double offset = 0);
  Layout& centerY(double offset = 0);

 private:
  void place();
  std::shared_ptr<uikit::UIView> parent_;
  std::shared_ptr<uikit::UIView> child_;
};

inline Layout layout(const std::shared_ptr<uikit::UIView>& parent, const std::shared_ptr<uikit::UIView>& child) {
  return Layout(parent, child);
}

}  // namespace material
