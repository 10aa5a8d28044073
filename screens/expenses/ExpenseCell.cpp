#include "screens/expenses/ExpenseCell.h"

#include <algorithm>

#include "platform/material/Color.h"
#include "platform/material/Layout.h"
#include "platform/material/RobotoFont.h"
#include "platform/uikit/UIScreen.h"

namespace tallify {

namespace {

// The column of amounts and date: where it starts on the 375-point screen the frames are
// drawn for, how wide it is at least and at most, and its inset from the cell's right edge.
// At its widest it leaves the name some 60 points on a 320-point phone.
constexpr double kAmountsLeft = 254;
constexpr double kAmountsWidth = 110;
constexpr double kMostAmountsWidth = 180;
constexpr double kAmountsRight = uikit::UIScreen::kWidth - kAmountsLeft - kAmountsWidth;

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
  totalAmountLabel = label(kAmountsLeft, 6, kAmountsWidth, 22, 17);
  totalAmountLabel->textAlignment = uikit::NSTextAlignment::Right;
  totalAmountLabel->textColor = material::Color::accent;
  amountInOtherCurrencyLabel = label(kAmountsLeft, 28, kAmountsWidth, 18, 13);
  amountInOtherCurrencyLabel->textAlignment = uikit::NSTextAlignment::Right;
  amountInOtherCurrencyLabel->textColor = material::Color::grey.darken1;
  payersLabel = label(64, 28, 190, 18, 13);
  participantsLabel = label(64, 46, 190, 18, 13);
  participantsLabel->textColor = material::Color::grey.darken1;
  expenseDateLabel = label(kAmountsLeft, 46, kAmountsWidth, 18, 13);
  expenseDateLabel->textAlignment = uikit::NSTextAlignment::Right;
  expenseDateLabel->textColor = material::Color::grey.darken1;
  // Each view is placed where its frame says, in a content view as tall as the row (72 pt)
  // and as wide as the cell: the icon from its left edge, three lines of amounts and date
  // from its right edge (which moves in when the row shows its delete button), and three
  // lines of text between the two, which give way (cut short) on a narrow screen so the
  // amounts stay whole.
  const auto& content = contentView();
  content->constraints.height = kRowHeight;
  {
    const uikit::Rect f = expenseImageView->frame;
    material::layout(content, expenseImageView).top(f.origin.y).left(f.origin.x).width(f.width()).height(f.height());
  }
  for (const auto& amount : {totalAmountLabel, amountInOtherCurrencyLabel}) amount->adjustsFontSizeToFitWidth = true;
  placeColumns(kAmountsWidth);
}

void ExpenseCell::placeColumns(double amountsWidth) {
  const auto& content = contentView();
  for (const auto& view : std::initializer_list<std::shared_ptr<uikit::UIView>>{
           expenseNameLabel, payersLabel, participantsLabel}) {
    const uikit::Rect f = view->frame;
    material::layout(content, view).top(f.origin.y).left(f.origin.x).right(kAmountsRight + amountsWidth).height(f.height());
  }
  for (const auto& view : std::initializer_list<std::shared_ptr<uikit::UIView>>{
           totalAmountLabel, amountInOtherCurrencyLabel, expenseDateLabel}) {
    const uikit::Rect f = view->frame;
    material::layout(content, view).top(f.origin.y).right(kAmountsRight).width(amountsWidth).height(f.height());
  }
}

void ExpenseCell::fitAmountColumn() {
  double widest = kAmountsWidth;
  for (const auto& label : {totalAmountLabel, amountInOtherCurrencyLabel, expenseDateLabel}) {
    if (!label->text.empty()) widest = std::max(widest, label->estimatedTextWidth());
  }
  placeColumns(std::min(widest, kMostAmountsWidth));
}

}  // namespace tallify
