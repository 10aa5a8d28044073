#include "screens/reports/SuggestedTransactionCell.h"

#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Icon.h"
#include "platform/uikit/UIScreen.h"

namespace tallify {

SuggestedTransactionCell::SuggestedTransactionCell(uikit::UITableViewCellStyle style,
                                                   const std::string& reuseIdentifier)
    : uikit::UITableViewCell(style, reuseIdentifier) {
  const double width = uikit::UIScreen::bounds().size.width;
  fromDebtorLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(16, 12, width - 96, 44));
  fromDebtorLabel->numberOfLines = 2;
  amountLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(16, 60, width - 96, 28));
  amountLabel->font = uikit::UIFont::systemFontOfSize(20);
  applyButton = uikit::make<material::Button>(material::Icon::cm::check(), material::Color::white);
  applyButton->frame = uikit::Rect::make(width - 72, 28, 48, 48);
  applyButton->layer.cornerRadius = 24;
  applyButton->backgroundColor = material::Color::theme;
  // The check icon alone would be read as "Done"; the button books the payment.
  applyButton->accessibilityLabel = foundation::localizedString("CALCULATIONS_PERFORM_MONEY_TRANSFER");
  // The button lives as long as the cell; it calls back through a plain pointer to it.
  applyButton->addTarget([this](uikit::UIControl& sender) { onApplyClick(sender); },
                         uikit::UIControlEvents::TouchUpInside);
  contentView()->addSubview(fromDebtorLabel);
  contentView()->addSubview(amountLabel);
  contentView()->addSubview(applyButton);
}

void SuggestedTransactionCell::onApplyClick(uikit::UIControl&) {
  if (onApply) onApply();
}

}  // namespace tallify
