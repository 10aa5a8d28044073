#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

#include "platform/uikit/UIScreen.h"

namespace uikit {
namespace {

constexpr double kMargin = 16;  // from the cell's edges, and between the image and the texts
constexpr double kGap = 8;      // between the text and a detail beside it
constexpr double kImageInset = 4;

// The size an image is drawn at when nothing constrains it: a named image (an icon file
// made for the phone's scale, or a kit glyph) at its points, a photo at its pixels over
// the screen's scale.
Size intrinsicSize(const UIImage& image) {
  if (const auto& data = image.data(); data && data->width > 0 && data->height > 0) {
    return Size{data->width / UIScreen::scale(), data->height / UIScreen::scale()};
  }
  return Size{24, 24};
}

bool shows(const std::shared_ptr<UILabel>& label) { return label && !label->text.empty(); }

}  // namespace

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


void UITableViewCell::layoutSubviews() {
  const Rect area = bounds();
  contentView_->frame = area;
  if (backgroundView_) backgroundView_->frame = area;
  if (selectedBackgroundView_) selectedBackgroundView_->frame = area;
  const double w = area.width();
  const double h = area.height();
  double x = kMargin;
  if (imageView_) {
    Size size = imageView_->image ? intrinsicSize(*imageView_->image) : Size{};
    // A large photo is scaled down into the row, keeping its proportions.
    const double room = std::max(0.0, h - 2 * kImageInset);
    if (size.height > room && size.height > 0) size = Size{size.width * room / size.height, room};
    imageView_->frame = Rect::make(x, (h - size.height) / 2, size.width, size.height);
    if (size.width > 0) x += size.width + kMargin;
  }
  // A view the screen put into the content view beside the texts (a switch) keeps its
  // place: the texts end before it.
  double right = w - kMargin;
  for (const auto& view : contentView_->subviews()) {
    if (view == imageView_ || view == textLabel_ || view == detailTextLabel_ || view->hidden) continue;
    const Rect& f = view->frame;
    if (f.width() > 0 && f.height() > 0 && f.origin.x > x && f.origin.y < h && f.origin.y + f.height() > 0) {
      right = std::min(right, f.origin.x - kGap);
    }
  }
  const double avail = std::max(0.0, right - x);
  auto place = [](const std::shared_ptr<UILabel>& label, double lx, double ly, double lw, double lh) {
    if (label) label->frame = shows(label) ? Rect::make(lx, ly, std::max(0.0, lw), lh) : Rect{};
  };
  switch (style_) {
    case UITableViewCellStyle::Default:
      place(textLabel_, x, 0, avail, h);
      break;
    case UITableViewCellStyle::Value1: {
      // The detail (an amount) keeps its whole width up to two thirds of the row; the text
      // takes the rest and is the one cut short. A detail wider still keeps its digits where
      // its label draws it smaller (adjustsFontSizeToFitWidth).
      const double detail =
          shows(detailTextLabel_) ? std::min(detailTextLabel_->estimatedTextWidth() + 4, avail * 2 / 3) : 0;
      const double text = detail > 0 ? avail - detail - kGap : avail;
      place(textLabel_, x, 0, text, h);
      place(detailTextLabel_, right - detail, 0, detail, h);
      if (detailTextLabel_) detailTextLabel_->textAlignment = NSTextAlignment::Right;
      break;
    }
    case UITableViewCellStyle::Value2: {
      const double title = std::min(avail, std::max(72.0, avail / 4));
      place(textLabel_, x, 0, title, h);
      place(detailTextLabel_, x + title + kGap, 0, avail - title - kGap, h);
      break;
    }
    case UITableViewCellStyle::Subtitle: {
      if (!shows(detailTextLabel_)) {
        place(textLabel_, x, 0, avail, h);
        place(detailTextLabel_, x, 0, 0, 0);
        break;
      }
      const double top = textLabel_->font.pointSize * 1.3;
      const double bottom = detailTextLabel_->font.pointSize * 1.4;
      const double y = std::max(0.0, (h - top - bottom) / 2);
      place(textLabel_, x, y, avail, top);
      place(detailTextLabel_, x, y + top, avail, bottom);
      break;
    }
  }
}

}  // namespace uikit
