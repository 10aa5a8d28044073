#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextField.h"

namespace tallify {

// The rows of the expense editor, each with the outlets the editor fills.

// The name row: one text field.
class ExpenseNameCell : public uikit::UITableViewCell {
 public:
  explicit ExpenseNameCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                           std::string reuseIdentifier = "ExpenseNameCell");
  const char* className() const override { return "ExpenseNameCell"; }
  std::shared_ptr<uikit::UITextField> expenseNameTextField;
};

// The date row: the day, and below it the picker while the row is open.
class ExpenseDateCell : public uikit::UITableViewCell {
 public:
  explicit ExpenseDateCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                           std::string reuseIdentifier = "ExpenseDateCell");
  const char* className() const override { return "ExpenseDateCell"; }
  std::shared_ptr<uikit::UILabel> expenseDateLabel;
  std::shared_ptr<uikit::UIDatePicker> datePicker;
};

// A payer: who paid, and how much in which currency.
class PayersCell : public uikit::UITableViewCell {
 public:
  explicit PayersCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                      std::string reuseIdentifier = "PayersCell");
  const char* className() const override { return "PayersCell"; }
  std::shared_ptr<uikit::UILabel> payersLabel;
  std::shared_ptr<uikit::UILabel> payerAmountLabel;
};

// A participant: name, its weight or direct amount, and below what it owes.
class DetailAndSubtitleCell : public uikit::UITableViewCell {
 public:
  explicit DetailAndSubtitleCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                                 std::string reuseIdentifier = "ParticipantCell");
  const char* className() const override { return "DetailAndSubtitleCell"; }
  std::shared_ptr<uikit::UILabel> titleLabel;
  std::shared_ptr<uikit::UILabel> detailLabel;
  std::shared_ptr<uikit::UILabel> subtitleLabel;
};

// The comment row: the whole comment, wrapped.
class ExpenseCommentCell : public uikit::UITableViewCell {
 public:
  explicit ExpenseCommentCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                              std::string reuseIdentifier = "ExpenseCommentCell");
  const char* className() const override { return "ExpenseCommentCell"; }
  std::shared_ptr<uikit::UILabel> expenseCommentLabel;
};

// The photo row: the photo's thumbnail or a film icon.
class PhotoCell : public uikit::UITableViewCell {
 public:
  explicit PhotoCell(uikit::UITableViewCellStyle style = uikit::UITableViewCellStyle::Default,
                     std::string reuseIdentifier = "PhotoCell");
  const char* className() const override { return "PhotoCell"; }
  std::shared_ptr<uikit::UIImageView> photoImage;
};

// The view under the payers holding the total.
class ExpenseDetailsFooterView : public uikit::UIView {
 public:
  explicit ExpenseDetailsFooterView(uikit::Rect frame);
  const char* className() const override { return "ExpenseDetailsFooterView"; }
  std::shared_ptr<uikit::UILabel> totalFooterLabel;
};

}  // namespace tallify
