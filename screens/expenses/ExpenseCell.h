#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

namespace tallify {

// One expense in the expense list: name, day, total in the trip's main currency, icon,
// participant count, payers and (when they paid in one other currency) the total in it.
class ExpenseCell : public uikit::UITableViewCell {
 public:
  explicit ExpenseCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                       std::string reuseIdentifier = "ExpenseCell");
  const char* className() const override { return "ExpenseCell"; }
  // The list's row height, which the cell's layout fills.
  static constexpr double kRowHeight = 72;

  std::shared_ptr<uikit::UILabel> expenseNameLabel;
  std::shared_ptr<uikit::UILabel> expenseDateLabel;
  std::shared_ptr<uikit::UILabel> totalAmountLabel;
  std::shared_ptr<uikit::UIImageView> expenseImageView;
  std::shared_ptr<uikit::UILabel> participantsLabel;
  std::shared_ptr<uikit::UILabel> payersLabel;
  std::shared_ptr<uikit::UILabel> amountInOtherCurrencyLabel;

  // Widens the column of the amounts and the date to its widest text, so that an amount
  // shows whole and the texts beside it (name, payers, participants) give way. Past its
  // widest (a little over half a small phone) the amounts are drawn smaller instead. Call
  // once the texts are set.
  void fitAmountColumn();

 private:
  void placeColumns(double amountsWidth);
};

}  // namespace tallify
