#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

namespace tallify {

// The rows of a party's details: the header with the party's figures, a payment, and a
// share of an expense. Each only lays its labels out; the screen fills them.

class DebtorInfoCell : public uikit::UITableViewCell {
 public:
  DebtorInfoCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier);
  std::shared_ptr<uikit::UILabel> debtorNameLabel;
  std::shared_ptr<uikit::UILabel> debtorAmountLabel;
  std::shared_ptr<uikit::UILabel> debtorPaidLabel;
  std::shared_ptr<uikit::UILabel> debtorSpentLabel;
  std::shared_ptr<uikit::UIImageView> debtorImageView;
};

class PaidForCell : public uikit::UITableViewCell {
 public:
  PaidForCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier);
  std::shared_ptr<uikit::UILabel> expenseNameLabel;
  std::shared_ptr<uikit::UILabel> paidAmountLabel;
  std::shared_ptr<uikit::UILabel> paidAmountInMainCurrencyLabel;
  std::shared_ptr<uikit::UILabel> expenseDateLabel;
  std::shared_ptr<uikit::UILabel> payerLabel;
  std::shared_ptr<uikit::UIImageView> expenseIcon;
};

class ParticipationDetailsCell : public uikit::UITableViewCell {
 public:
  ParticipationDetailsCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier);
  std::shared_ptr<uikit::UILabel> expenseNameLabel;
  std::shared_ptr<uikit::UILabel> memberNameLabel;
  std::shared_ptr<uikit::UILabel> participatedInAmountLabel;
  std::shared_ptr<uikit::UIImageView> expenseIcon;
  std::shared_ptr<uikit::UILabel> expenseDateLabel;
};

}  // namespace tallify
