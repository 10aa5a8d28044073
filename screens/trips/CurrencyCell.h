#pragma once

#include <memory>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

namespace tallify {

class CurrencyRate;

// One exchange rate of the trip currencies list: the rate's currency code, its rate, and a
// two-line hint with the rate read both ways. Its labels are made with the cell
// (make<CurrencyCell>). Setting `currencyRate` does not fill them: fillCurrencyCell does.
class CurrencyCell : public uikit::UITableViewCell {
 public:
  using uikit::UITableViewCell::UITableViewCell;
  const char* className() const override { return "CurrencyCell"; }

  std::shared_ptr<uikit::UILabel> currencyNameLabel;
  std::shared_ptr<uikit::UILabel> currencyRateHintLabel;
  std::shared_ptr<uikit::UILabel> currencyRateLabel;
  std::shared_ptr<CurrencyRate> currencyRate;

  void prepare() override;
  // Fills the labels from `currencyRate` (empty texts without one): the code of its
  // fromCurrency; its rate rounded plain to 4 places in the current locale, without
  // trailing zeros; its forward description, a line break, its backward description.
  void fillCurrencyCell();
};

}  // namespace tallify
