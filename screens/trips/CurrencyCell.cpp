/*
 * Implements a table cell for one currency rate. prepare builds three labels and lays them out,
 * and fillCurrencyCell copies the rate's source currency code, its value and a two-line forward
 * and backward description into them. prepare must run before fillCurrencyCell, which writes to
 * the labels that prepare creates.
 */
#include "screens/trips/CurrencyCell.h"

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "platform/foundation/Locale.h"
#include "platform/material/Color.h"
#include "platform/material/Layout.h"
#include "platform/material/RobotoFont.h"

namespace tallify {

void CurrencyCell::prepare() {
  uikit::UITableViewCell::prepare();
  currencyNameLabel = uikit::make<uikit::UILabel>();
  currencyNameLabel->font = material::RobotoFont::bold(20);
  currencyRateLabel = uikit::make<uikit::UILabel>();
  currencyRateLabel->font = material::RobotoFont::regular(20);
  currencyRateLabel->textAlignment = uikit::NSTextAlignment::Right;
  currencyRateHintLabel = uikit::make<uikit::UILabel>();
  currencyRateHintLabel->font = material::RobotoFont::regular(13);
  currencyRateHintLabel->textColor = material::Color::grey.darken1;
  currencyRateHintLabel->numberOfLines = 2;
  material::layout(contentView(), currencyNameLabel).top(8).left(16).width(80).height(28);
  material::layout(contentView(), currencyRateLabel).top(8).right(16).width(160).height(28);
  material::layout(contentView(), currencyRateHintLabel).top(40).left(16).right(16).height(36);
}

void CurrencyCell::fillCurrencyCell() {
  std::string name, rate, hint;
  // Without a currencyRate all three strings stay empty, so a reused cell shows no earlier rate.
  if (currencyRate) {
    if (auto* from = currencyRate->fromCurrency()) name = from->shortName().value_or("");
    if (auto value = currencyRate->rate()) {
      // Example: a rate of 1.234567 is rounded to four places, 1.2346, and written with the
      // current locale's decimal separator.
      rate = foundation::descriptionWithLocale(value->rounded(4, foundation::RoundingMode::Plain),
                                               foundation::Locale::current());
    }
    hint = currencyRate->getForwardDescription().value_or("") + "\n" +
           currencyRate->getBackwardDescription().value_or("");
  }
  currencyNameLabel->text = name;
  currencyRateLabel->text = rate;
  currencyRateHintLabel->text = hint;
}

}  // namespace tallify
