#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/material/Button.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

namespace tallify {

// A suggested payment: who pays whom, the amount, and the button that books it.
class SuggestedTransactionCell : public uikit::UITableViewCell {
 public:
  SuggestedTransactionCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier);
  const char* className() const override { return "SuggestedTransactionCell"; }

  std::function<void()> onApply;
  std::shared_ptr<uikit::UILabel> fromDebtorLabel;
  std::shared_ptr<material::Button> applyButton;
  std::shared_ptr<uikit::UILabel> amountLabel;

  // The apply button's action: runs onApply when one is set.
  void onApplyClick(uikit::UIControl& sender);
};

}  // namespace tallify
