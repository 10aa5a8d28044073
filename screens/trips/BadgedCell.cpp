/*
 * Builds the badge label once, styled and pinned inside the cell's content view.
 */
#include "screens/trips/BadgedCell.h"

#include "platform/material/Color.h"
#include "platform/material/Layout.h"

namespace tallify {

void BadgedCell::prepare() {
  uikit::UITableViewCell::prepare();
  badgeLabel = uikit::make<uikit::UILabel>();
  badgeLabel->textAlignment = uikit::NSTextAlignment::Center;
  badgeLabel->backgroundColor = material::Color::theme;
  badgeLabel->textColor = material::Color::white;
  badgeLabel->clipsToBounds = true;
  // The badge is 36 by 20 points, 8 points from the right edge, and vertically centered.
  material::layout(contentView(), badgeLabel).size({36, 20}).right(8).centerY(0);
}

}  // namespace tallify
