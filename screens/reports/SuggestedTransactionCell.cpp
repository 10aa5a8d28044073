#include "screens/reports/SuggestedTransactionCell.h"

#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Icon.h"
#include "platform/material/Layout.h"
#include "platform/uikit/UIScreen.h"

namespace tallify {

SuggestedTransactionCell::SuggestedTransactionCell(uikit::UITableViewCellStyle style,
                                                   const std::string& reuseIdentifier)
    : uikit::UITableViewCell(style, reuseIdentifier) {
  const double width = uikit::UIScreen::bounds().size.width;
  // Who pays whom is one sentence of two names of any length: it wraps to as many lines as
  // they need, and the row grows with it (its height is measured where it is drawn), so
  // both names and the amount always show. The frames are the row's estimate.
  selfSizing = true;
  fromDebtorLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(16, 12, width - 96, 44));
  fromDebtorLabel->numberOfLines = 0;
  amountLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(16, 60, width - 96, 28));
  amountLabel->font = uikit::UIFont::systemFontOfSize(20);
  amountLabel->adjustsFontSizeToFitWidth = true;
  applyButton = uikit::make<material::Button>(material::Icon::cm::check(), material::Color::white);
  // The button keeps its place at the row's right edge, halfway down however tall the row.
  material::layout(contentView(), applyButton).right(24).centerY().width(48).height(48);
  applyButton->layer.cornerRadius = 24;
  applyButton->backgroundColor = material::Color::theme;
  // The check icon alone would be read as "Done"; the button books the payment.
  applyButton->accessibilityLabel = foundation::localizedString("CALCULATIONS_PERFORM_MONEY_TRANSFER");
  // The button lives as long as the cell; it calls back through a plain pointer to it.
  applyButton->addTarget([this](uikit::UIControl& sender) { onApplyClick(sender); },
                         uikit::UIControlEvents::TouchUpInside);
  contentView()->insertSubview(fromDebtorLabel, 0);
  contentView()->insertSubview(amountLabel, 1);
}

void SuggestedTransactionCell::onApplyClick(uikit::UIControl&) {
  if (onApply) onApply();
}

}  // namespace tallify
