/*
 * Builds the rows of the expense editor and the footer under its payers. Each constructor places
 * its subviews at fixed frames inside the cell and sets how they look and shrink, leaving their
 * text and values to the editor that fills the outlets. A file-local helper makes a label at a
 * frame and adds it to a parent in one step. No layout runs after construction, so the sizes below
 * are the only ones these views get here.
 */
#include "screens/expenses/ExpenseDetailsCells.h"

#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"

namespace tallify {

namespace {

// Creates the label at the given frame, adds it to the parent and returns it so the constructor
// can keep it in its outlet.
std::shared_ptr<uikit::UILabel> label(uikit::UIView& parent, double x, double y, double width, double height) {
  auto l = uikit::make<uikit::UILabel>(uikit::Rect::make(x, y, width, height));
  parent.addSubview(l);
  return l;
}

}  // namespace

ExpenseNameCell::ExpenseNameCell(uikit::UITableViewCellStyle style, std::string reuseIdentifier)
    : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {
  // The field fills the whole 44-point row from 16 points in; Done as the return key fits the
  // editor, which only resigns the field on return.
  expenseNameTextField = uikit::make<uikit::UITextField>(uikit::Rect::make(16, 0, 343, 44));
  expenseNameTextField->returnKeyType = uikit::UIReturnKeyType::Done;
  expenseNameTextField->clearButtonMode = uikit::UITextFieldViewMode::WhileEditing;
  contentView()->addSubview(expenseNameTextField);
  // The row shows no highlight when tapped; its only use is the field.
  selectionStyle = uikit::UITableViewCellSelectionStyle::None;
}

ExpenseDateCell::ExpenseDateCell(uikit::UITableViewCellStyle style, std::string reuseIdentifier)
    : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {
  // The label takes the top 44 points and the picker sits under it from y 44 with height 206: 44 +
  // 206 = 250, the editor's expanded date row height. At the 44-point closed height clipping hides
  // the picker.
  expenseDateLabel = label(*contentView(), 16, 0, 343, 44);
  datePicker = uikit::make<uikit::UIDatePicker>(uikit::Rect::make(16, 44, 343, 206));
  datePicker->accessibilityLabel = foundation::localizedString("EXPENSES_DATE_PICKER");
  contentView()->addSubview(datePicker);
  clipsToBounds = true;
}

PayersCell::PayersCell(uikit::UITableViewCellStyle style, std::string reuseIdentifier)
    : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {
  // The name spans x 16 to 216 and the amount 216 to 356, right aligned so the figure ends near
  // the row's edge.
  payersLabel = label(*contentView(), 16, 0, 200, 44);
  payerAmountLabel = label(*contentView(), 216, 0, 140, 44);
  payerAmountLabel->textAlignment = uikit::NSTextAlignment::Right;
  // The amount shows whole: the name beside it gives way, and only an amount wider than
  // the row on its own is drawn smaller.
  payerAmountLabel->adjustsFontSizeToFitWidth = true;
  payerAmountLabel->setContentCompressionResistancePriority(uikit::UILayoutPriorityRequired,
                                                            uikit::UILayoutConstraintAxis::Horizontal);
}

DetailAndSubtitleCell::DetailAndSubtitleCell(uikit::UITableViewCellStyle style, std::string reuseIdentifier)
    : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {
  // Title and detail share the top line (y 4, 22 high) and the subtitle runs under both (y 26, 18
  // high), ending at 44, the standard row height.
  titleLabel = label(*contentView(), 16, 4, 200, 22);
  detailLabel = label(*contentView(), 216, 4, 120, 22);
  detailLabel->textAlignment = uikit::NSTextAlignment::Right;
  subtitleLabel = label(*contentView(), 16, 26, 320, 18);
  subtitleLabel->font = uikit::UIFont::systemFontOfSize(13);
  // Dark enough to read on the yellow of a participant with no share, too.
  subtitleLabel->textColor = material::Color::grey.darken2;
  // The weight or direct amount and the share show whole, each on a line of its own: only
  // one wider than the row is drawn smaller. The name is the text cut short.
  detailLabel->adjustsFontSizeToFitWidth = true;
  subtitleLabel->adjustsFontSizeToFitWidth = true;
  selfSizing = true;
}

ExpenseCommentCell::ExpenseCommentCell(uikit::UITableViewCellStyle style, std::string reuseIdentifier)
    : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {
  // No line limit, so the comment wraps instead of being cut; the disclosure indicator marks the
  // row as leading on.
  expenseCommentLabel = label(*contentView(), 16, 0, 330, 44);
  expenseCommentLabel->numberOfLines = 0;
  accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  selfSizing = true;
}

PhotoCell::PhotoCell(uikit::UITableViewCellStyle style, std::string reuseIdentifier)
    : uikit::UITableViewCell(style, std::move(reuseIdentifier)) {
  // 36 by 36 at y 4 leaves 4 points above and below in a 44-point row.
  photoImage = uikit::make<uikit::UIImageView>();
  photoImage->frame = uikit::Rect::make(16, 4, 36, 36);
  contentView()->addSubview(photoImage);
  accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
}

ExpenseDetailsFooterView::ExpenseDetailsFooterView(uikit::Rect frame) : uikit::UIView(frame) {
  userInteractionEnabled = true;
  // The label starts 5 points above the footer's top and is 45 high, so its bottom lands at 40,
  // the editor's payers footer height.
  totalFooterLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(150, -5, 120, 45));
  totalFooterLabel->backgroundColor = uikit::UIColor::clearColor();
  totalFooterLabel->textColor = uikit::UIColor::rgb(72, 84, 96);
  totalFooterLabel->font = uikit::UIFont::systemFontOfSize(17);
  totalFooterLabel->textAlignment = uikit::NSTextAlignment::Center;
  addSubview(totalFooterLabel);
}

}  // namespace tallify
