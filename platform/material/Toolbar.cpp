/*
 * Builds a toolbar whose centre holds a title label in 17-point Roboto and a detail label in
 * 12-point Roboto, both centred and set as the bar's centre views in that order.
 */
#include "platform/material/Toolbar.h"

#include "platform/material/RobotoFont.h"

namespace material {

Toolbar::Toolbar() : titleLabel_(uikit::make<uikit::UILabel>()), detailLabel_(uikit::make<uikit::UILabel>()) {
  titleLabel_->font = RobotoFont::regular(17);
  titleLabel_->textAlignment = uikit::NSTextAlignment::Center;
  detailLabel_->font = RobotoFont::regular(12);
  detailLabel_->textAlignment = uikit::NSTextAlignment::Center;
  setCenterViews({titleLabel_, detailLabel_});
}

}  // namespace material
