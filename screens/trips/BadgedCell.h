#pragma once

#include <memory>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

namespace tallify {

// A table row with a count badge at its right end. The screens that use it set the
// badge's text.
class BadgedCell : public uikit::UITableViewCell {
 public:
  using uikit::UITableViewCell::UITableViewCell;
  const char* className() const override { return "BadgedCell"; }

  // Made with the cell (make<BadgedCell>), inside its content view.
  std::shared_ptr<uikit::UILabel> badgeLabel;

  void prepare() override;
};

}  // namespace tallify
