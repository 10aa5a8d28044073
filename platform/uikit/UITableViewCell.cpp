#include "platform/uikit/UITableViewCell.h"

namespace uikit {

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(Rect::make(0, 0, 375, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  contentView_ = std::make_shared<UIView>(bounds());
  addSubview(contentView_);
  textLabel_ = std::make_shared<UILabel>();
  contentView_->addSubview(textLabel_);
  if (style != UITableViewCellStyle::Default) {
    detailTextLabel_ = std::make_shared<UILabel>();
    detailTextLabel_->font = UIFont::systemFontOfSize(style == UITableViewCellStyle::Subtitle ? 12 : 17);
    contentView_->addSubview(detailTextLabel_);
  }
}

const std::shared_ptr<UIImageView>& UITableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<UIImageView>();
    contentView_->insertSubview(imageView_, 0);
  }
  return imageView_;
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_ == view) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
  if (selectedBackgroundView_ == view) return;
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  if (selectedBackgroundView_) {
    selectedBackgroundView_->hidden = !selected_;
    insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
  }
}

void UITableViewCell::setSelected(bool selected, bool animated) {
  (void)animated;
  selected_ = selected;
  if (selectedBackgroundView_) selectedBackgroundView_->hidden = !selected;
}

}  // namespace uikit
