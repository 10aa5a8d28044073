#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Decimal.h"
#include "platform/material/Bar.h"
#include "platform/material/Button.h"
#include "platform/material/ErrorTextField.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/ValidationDelegate.h"
#include "screens/trips/CurrencySelectControllerDelegate.h"
#include "screens/trips/ReloadDataEventsDelegate.h"
#include "screens/trips/TextsAtOpen.h"

namespace tallify {

class Currency;
class Expense;
class Payer;
class TripMember;

// A currency button of the payer details; the chosen one is drawn underlined.
class PayerCurrencyButton : public material::FlatButton {
 public:
  using material::FlatButton::FlatButton;
  bool isTitleUnderlined = false;
};

// The amount and currency of one payment.
//  - New payer (`payer` unset; `tripMember` and `expense` set by the add-payer list): OK
//    and Cancel in the bar and no back button. OK checks the field (a number above 0),
//    makes the payer with the field's amount in the chosen currency (the trip's main
//    currency until another is chosen), closes the flow and refreshes `delegate`.
//  - Existing payer (`payer` and `expense` set by the expense editor): the amount is
//    written when the field ends editing with a valid number, the currency as soon as it
//    is chosen; the back button is refused while the field is not valid.
// Up to 5 trip currencies are one button each; with 6 or more one chooser opens the
// trip's currency picker ("setCurrency"). Nothing here saves the context.
class PayerDetailsViewController : public uikit::UIViewController,
                                   public CurrencySelectControllerDelegate,
                                   public uikit::ValidationDelegate,
                                   public uikit::UITextFieldDelegate {
  TALLIFY_CONTROLLER_CLASS(PayerDetailsViewController, uikit::UIViewController)

 public:
  static constexpr const char* kSegueSetCurrency = "setCurrency";
  static constexpr size_t kMaxCurrencyButtons = 5;
  static constexpr double kCurrencyButtonWidth = 50;
  static constexpr double kChooserWidth = 40;

  std::shared_ptr<material::Bar> bottomBar;
  std::shared_ptr<material::Button> saveButton;
  std::shared_ptr<material::Button> cancelButton;
  std::vector<std::shared_ptr<PayerCurrencyButton>> currencyButtons;
  std::shared_ptr<material::FlatButton> singleCurrencyButton = std::make_shared<material::FlatButton>();
  std::shared_ptr<material::ErrorTextField> amountField;
  std::shared_ptr<uikit::UILabel> amountLabel;
  std::shared_ptr<Payer> payer;
  std::shared_ptr<Expense> expense;
  std::shared_ptr<TripMember> tripMember;
  std::weak_ptr<ReloadDataEventsDelegate> delegate;
  std::optional<foundation::Decimal> amount;
  std::shared_ptr<Currency> currency;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;
  // A new payer's screen, whether its amount or currency differs from what it showed once
  // it had opened: Cancel would throw that away, so neither Esc nor the browser's Back
  // closes the flow. An existing payer's screen takes what is typed as it goes.
  bool isModalInPresentation() const override;
  // Refreshes the delegate whenever the screen goes away.
  void viewWillDisappear(bool animated) override;

  // --- What the user does ------------------------------------------------------------------
  void save();
  void cancel();
  void onCurrencySelectWithButton(uikit::UIControl& button);
  void onSingleCurrencySelect();
  // The alert explaining a refused amount.
  void showErrorInfo();
  [[nodiscard]] bool validate() override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  void didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies, bool isMultiple) override;

  void textFieldDidEndEditing(uikit::UITextField& textField) override;
  bool textFieldShouldClear(uikit::UITextField& textField) override;
  bool textFieldShouldReturn(uikit::UITextField& textField) override;

 private:
  void makeCurrencyButtons();
  void fillValues();
  // The label's text and the mark on the chosen currency.
  void updateCurrencyMarks();
  void setCurrency(Currency* chosen);

  TextsAtOpen textsAtOpen_;
  std::shared_ptr<Currency> currencyAtOpen_;
};

}  // namespace tallify
