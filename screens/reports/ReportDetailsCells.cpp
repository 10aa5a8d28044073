/*
 * Lays out the three detail-row cells with fixed frames computed in their constructors from the
 * screen width at that moment. Two helpers make a label or a 32-point icon and add it to the
 * cell's content view. Text starts at x 56, right of the icon at x 12, and ends 16 points before
 * the right edge. The amount cells split that width into a left text column and a right amount
 * column.
 */
#include "screens/reports/ReportDetailsCells.h"

#include "platform/material/Color.h"
#include "platform/uikit/UIScreen.h"

namespace tallify {

namespace {

// Read once per constructor call, so a cell keeps the frames computed from the width at that time.
double width() { return uikit::UIScreen::bounds().size.width; }

// Defaults give a 15-point, left-aligned label; only labels built with right set get right
// alignment and shrink-to-fit.
std::shared_ptr<uikit::UILabel> label(uikit::UITableViewCell& cell, double x, double y, double w, double h,
                                      double size = 15, bool right = false) {
  auto l = uikit::make<uikit::UILabel>(uikit::Rect::make(x, y, w, h));
  l->font = uikit::UIFont::systemFontOfSize(size);
  if (right) {
    // A right-hand text is an amount: it shows whole, drawn smaller where its half of the
    // row is too narrow for it.
    l->textAlignment = uikit::NSTextAlignment::Right;
    l->adjustsFontSizeToFitWidth = true;
  }
  cell.contentView()->addSubview(l);
  return l;
}

std::shared_ptr<uikit::UIImageView> icon(uikit::UITableViewCell& cell, double y) {
  auto v = uikit::make<uikit::UIImageView>();
  v->frame = uikit::Rect::make(12, y, 32, 32);
  cell.contentView()->addSubview(v);
  return v;
}

}  // namespace

DebtorInfoCell::DebtorInfoCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier)
    : uikit::UITableViewCell(style, reuseIdentifier) {
  debtorImageView = icon(*this, 16);
  debtorNameLabel = label(*this, 56, 16, width() - 72, 32, 20);
  debtorAmountLabel = label(*this, 56, 52, width() - 72, 28, 18);
  // The header stacks rows at y 16, 52, 84 and 108, ending at 130.
  debtorPaidLabel = label(*this, 56, 84, width() - 72, 22);
  debtorSpentLabel = label(*this, 56, 108, width() - 72, 22);
}

PaidForCell::PaidForCell(uikit::UITableViewCellStyle style, const std::string& reuseIdentifier)
    : uikit::UITableViewCell(style, reuseIdentifier) {
  // For a screen 375 wide: (375 - 72) / 2 = 151.5, so the amount column starts at x 207.5.
  const double half = (width() - 72) / 2;
  expenseIcon = icon(*this, 8);
  expenseNameLabel = label(*this, 56, 8, half, 22, 16);
  paidAmountInMainCurrencyLabel = label(*this, 56 + half, 8, half, 22, 16, true);
  expenseDateLabel = label(*this, 56, 32, half, 20, 13);
  paidAmountLabel = label(*this, 56 + half, 32, half, 20, 13, true);
  // The payer line runs the full text width under both columns.
  payerLabel = label(*this, 56, 54, width() - 72, 20, 13);
  expenseDateLabel->textColor = material::Color::grey.darken1;
  paidAmountLabel->textColor = material::Color::grey.darken1;
}

ParticipationDetailsCell::ParticipationDetailsCell(uikit::UITableViewCellStyle style,
                                                   const std::string& reuseIdentifier)
    : uikit::UITableViewCell(style, reuseIdentifier) {
  const double half = (width() - 72) / 2;
  expenseIcon = icon(*this, 8);
  expenseNameLabel = label(*this, 56, 8, half, 22, 16);
  participatedInAmountLabel = label(*this, 56 + half, 8, half, 22, 16, true);
  expenseDateLabel = label(*this, 56, 32, half, 20, 13);
  memberNameLabel = label(*this, 56, 54, width() - 72, 20, 13);
  expenseDateLabel->textColor = material::Color::grey.darken1;
}

}  // namespace tallify
