#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

namespace tallify {

// A row of the trip members screen: the member's name on the left, the trip member's
// weight on the right.
class TripMemberCell : public uikit::UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "MemberCell";
  TripMemberCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier);

  std::shared_ptr<uikit::UILabel> memberNameLabel;
  std::shared_ptr<uikit::UILabel> weightLabel;
};

}  // namespace tallify
