/*
 * Each setter stores its part and rebuilds the subviews from scratch: every subview is dropped,
 * then the parts that are set are re-added as toolbar, content, bottom bar, and a nullptr part is
 * left out.
 */
#include "platform/material/Card.h"

namespace material {

void Card::setToolbar(std::shared_ptr<Toolbar> toolbar) {
  toolbar_ = std::move(toolbar);
  rebuild();
}
void Card::setContentView(std::shared_ptr<uikit::UIView> view) {
  contentView_ = std::move(view);
  rebuild();
}
void Card::setBottomBar(std::shared_ptr<Bar> bar) {
  bottomBar_ = std::move(bar);
  rebuild();
}

void Card::rebuild() {
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
  if (toolbar_) addSubview(toolbar_);
  if (contentView_) addSubview(contentView_);
  if (bottomBar_) addSubview(bottomBar_);
}

}  // namespace material
