#pragma once

#include <memory>
#include <vector>

namespace tallify {

class Currency;
class CurrenciesViewController;

// A choice of currencies: each currency at most once, in the order chosen.
using CurrencySet = std::vector<std::shared_ptr<Currency>>;

// Told by the currency picker what the user chose. Held weakly by the picker.
class CurrencySelectControllerDelegate {
 public:
  virtual ~CurrencySelectControllerDelegate() = default;
  // `selectedCurrencies` is the picker's own set (not a copy). In single-selection mode
  // (`isMultiple` false) it holds exactly the tapped currency and comes with every tap; in
  // multiple-selection mode it comes once, when the picker is about to disappear. The
  // picker never closes itself: the delegate pops it or leaves it open.
  virtual void didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies,
                                   bool isMultiple) = 0;
};

}  // namespace tallify
