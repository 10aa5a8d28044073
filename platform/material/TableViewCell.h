#pragma once

#include <string>

#include "platform/material/Presets.h"
#include "platform/uikit/UITableViewCell.h"

namespace material {

// The kit's table cell: a UITableViewCell whose set-up goes in prepare() (run once when
// the cell is made with uikit::make or by a table's registered factory).
class TableViewCell : public uikit::UITableViewCell {
 public:
  explicit TableViewCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                         std::string reuseIdentifier = "")
      : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {}
  const char* className() const override { return "TableViewCell"; }

  // Visual only.
  PulseAnimation pulseAnimation = PulseAnimation::pointWithBacking;
};

}  // namespace material
