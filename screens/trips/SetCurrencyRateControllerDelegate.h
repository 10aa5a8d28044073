#pragma once

namespace tallify {

class CurrencyRate;
class SetCurrencyRateController;

// Told by the exchange-rate editor of its Done and Cancel buttons; decides what they mean
// for the rate. Held weakly by the editor.
class SetCurrencyRateControllerDelegate {
 public:
  virtual ~SetCurrencyRateControllerDelegate() = default;
  // Done, after the editor's fields passed their checks; `rate` holds the accepted value.
  virtual void didSave(SetCurrencyRateController& editor, CurrencyRate* rate) = 0;
  // Cancel; `rate` is the rate being edited (nullptr when there is none).
  virtual void didCancel(SetCurrencyRateController& editor, CurrencyRate* rate) = 0;
};

}  // namespace tallify
