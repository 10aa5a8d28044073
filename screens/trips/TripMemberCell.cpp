/*
 * Builds a member row with two fixed-frame labels, each 44 points high. The name is in 16-point
 * regular Roboto from x 16, 240 wide. The weight is right-aligned from x 260, 100 wide.
 */
#include "screens/trips/TripMemberCell.h"

#include "platform/material/RobotoFont.h"

namespace tallify {

TripMemberCell::TripMemberCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier)
    : uikit::UITableViewCell(style, reuseIdentifier) {
  memberNameLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(16, 0, 240, 44));
  memberNameLabel->font = material::RobotoFont::regular(16);
  weightLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(260, 0, 100, 44));
  weightLabel->textAlignment = uikit::NSTextAlignment::Right;
  contentView()->addSubview(memberNameLabel);
  contentView()->addSubview(weightLabel);
}

}  // namespace tallify
