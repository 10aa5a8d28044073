/*
 * Makes the kit's title label, detail label and back button on first request, and picks the title
 * the bar shows from the label or from the plain `title`.
 */
#include "platform/uikit/UINavigationItem.h"

namespace uikit {

const std::shared_ptr<UILabel>& UINavigationItem::titleLabel() {
  if (!titleLabel_) titleLabel_ = make<UILabel>();
  return titleLabel_;
}

const std::shared_ptr<UILabel>& UINavigationItem::detailLabel() {
  if (!detailLabel_) {
    detailLabel_ = make<UILabel>();
    detailLabel_->font = UIFont::systemFontOfSize(12);
  }
  return detailLabel_;
}

const std::shared_ptr<UIButton>& UINavigationItem::backButton() {
  if (!backButton_) {
    backButton_ = make<UIButton>(UIButtonType::System);
    backButton_->setTitle("Back");
  }
  return backButton_;
}

std::string UINavigationItem::displayedTitle() const {
  // A label never made, or made but left with empty text, falls back to the plain `title`.
  if (titleLabel_ && !titleLabel_->text.empty()) return titleLabel_->text;
  return title;
}

}  // namespace uikit
