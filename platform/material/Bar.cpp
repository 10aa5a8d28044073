/*
 * Rebuilds the bar's subviews after each list is set, in the order left, centre, spacer, right.
 */
#include "platform/material/Bar.h"

namespace material {

void Bar::setLeftViews(std::vector<std::shared_ptr<uikit::UIView>> views) {
  left_ = std::move(views);
  rebuild();
}
void Bar::setCenterViews(std::vector<std::shared_ptr<uikit::UIView>> views) {
  center_ = std::move(views);
  rebuild();
}
void Bar::setRightViews(std::vector<std::shared_ptr<uikit::UIView>> views) {
  right_ = std::move(views);
  rebuild();
}

// Removes every subview from the back, including any not added here. The BarSpace is made once and
// reused on later rebuilds.
void Bar::rebuild() {
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
  for (auto* list : {&left_, &center_}) {
    for (auto& v : *list) addSubview(v);
  }
  if (center_.empty() && !right_.empty()) {
    if (!space_) space_ = uikit::make<BarSpace>();
    addSubview(space_);
  }
  for (auto& v : right_) addSubview(v);
}

}  // namespace material
