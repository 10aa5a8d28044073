#include "screens/expenses/ExpenseCell.h"

#include "platform/material/Color.h"
#include "platform/material/RobotoFont.h"

namespace tallify {

namespace {

std::shared_ptr<uikit::UILabel> label(double x, double y, double width, double height, double size) {
  auto l = uikit::make<uikit::UILabel>(uikit::Rect::make(x, y, width, height));
  l->font = material::RobotoFont::regular(size);
  return l;
}

}  // namespace

ExpenseCell::ExpenseCell(uikit::UITableViewCellStyle style, std::string reuseIdentifier)
    : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {
  expenseImageView = uikit::make<uikit::UIImageView>();
  expenseImageView->frame = uikit::Rect::make(12, 14, 40, 40);
  expenseNameLabel = label(64, 6, 190, 22, 17);
  expenseNameLabel->font = material::RobotoFont::bold(17);
  totalAmountLabel = label(254, 6, 110, 22, 17);
  totalAmountLabel->textAlignment = uikit::NSTextAlignment::Right;
  totalAmountLabel->textColor = material::Color::accent;
  amountInOtherCurrencyLabel = label(254, 28, 110, 18, 13);
  amountInOtherCurrencyLabel->textAlignment = uikit::NSTextAlignment::Right;
  amountInOtherCurrencyLabel->textColor = material::Color::grey.darken1;
  payersLabel = label(64, 28, 190, 18, 13);
  participantsLabel = label(64, 46, 190, 18, 13);
  participantsLabel->textColor = material::Color::grey.darken1;
  expenseDateLabel = label(254, 46, 110, 18, 13);
  expenseDateLabel->textAlignment = uikit::NSTextAlignment::Right;
  expenseDateLabel->textColor = material::Color::grey.darken1;
  for (const auto& view : std::initializer_list<std::shared_ptr<uikit::UIView>>{
           expenseImageView, expenseNameLabel, totalAmountLabel, amountInOtherCurrencyLabel, payersLabel,
           participantsLabel, expenseDateLabel}) {
    contentView()->addSubview(view);
  }
}

}  // namespace tallify
