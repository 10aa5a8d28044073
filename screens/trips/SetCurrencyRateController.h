#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Decimal.h"
#include "platform/material/ErrorTextField.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/ValidationDelegate.h"
#include "screens/trips/SetCurrencyRateControllerDelegate.h"
#include "screens/trips/TextsAtOpen.h"

namespace tallify {

class CurrencyRate;

// Edits one exchange rate both ways at once: the forward field holds how many units of the
// rate's currency make one unit of the main currency (the stored rate), the backward field
// its inverse. Every keystroke that leaves a positive number in a field stores the new rate
// at once and rewrites the other field; anything else marks the field and empties the
// other one, and the stored rate keeps its last accepted value (always above 0). The editor
// never saves. The scene "SetCurrencyRate" of "MainStoryboard" (and, around it,
// "SetCurrencyRateNavigationController").
//
// The opener sets `currencyRate` (and `delegate` when Done and Cancel should mean
// something else) before the view loads. Done first validates both fields and stays when
// they fail, as the back button does. With a delegate, Done and Cancel tell it and do
// nothing more (the trip editor decides). Without one (pushed from the trip currencies
// list), Done leaves as the back button does, and Cancel puts back the rate the editor
// opened on (or removes a rate added for this visit, see isRateAddedForThisVisit) and
// leaves, so that neither button is a control that does nothing.
class SetCurrencyRateController : public uikit::UIViewController,
                                  public uikit::ValidationDelegate,
                                  public uikit::UITextFieldDelegate {
  TALLIFY_CONTROLLER_CLASS(SetCurrencyRateController, uikit::UIViewController)

 public:
  std::shared_ptr<CurrencyRate> currencyRate;
  // The rate's value when the view loaded.
  std::optional<foundation::Decimal> currencyRateCandidate;
  std::weak_ptr<SetCurrencyRateControllerDelegate> delegate;
  // Set by an opener without a delegate that added `currencyRate` just before opening the
  // editor on it: Cancel then deletes the rate from its context, as the list's delete
  // would, rather than putting back its first value.
  bool isRateAddedForThisVisit = false;
  std::shared_ptr<material::ErrorTextField> currencyRateField;
  std::shared_ptr<uikit::UILabel> currencyRateLabel;
  std::shared_ptr<uikit::UILabel> currencyRateRightLabel;
  std::shared_ptr<material::ErrorTextField> backCurrencyRateField;
  std::shared_ptr<uikit::UILabel> backCurrencyRateLabel;
  std::shared_ptr<uikit::UILabel> backCurrencyRateRightLabel;
  std::shared_ptr<uikit::UIBarButtonItem> doneButton;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;

  // --- Set-up ------------------------------------------------------------------------------
  // Builds and places both fields, fills them and the labels from the rate, and opens the
  // keyboard on the forward field.
  void viewDidLoad() override;
  // Opened by a delegate (the trip editor), whether a field differs from what the editor
  // showed once it had opened: Cancel would throw the rate away, so neither Esc nor the
  // browser's Back closes the editor. Without one, Back keeps the rate as typed.
  bool isModalInPresentation() const override { return !delegate.expired() && textsAtOpen_.changed(); }

  // --- Bar buttons -------------------------------------------------------------------------
  // Validates; when both fields hold positive numbers tells the delegate didSave, or,
  // without a delegate, pops the editor from its navigation controller.
  void done();
  // Tells the delegate didCancel. Without a delegate: restores the rate's value from
  // when the view loaded (currencyRateCandidate), or deletes a rate added for this visit,
  // and pops the editor from its navigation controller.
  void cancel();

  // Forward, then backward field; each shows or clears its error state.
  [[nodiscard]] bool validate() override;

  // --- The fields --------------------------------------------------------------------------
  bool shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange range,
                                     const std::string& replacement) override;
  void textFieldDidEndEditing(uikit::UITextField& textField) override;
  bool textFieldShouldClear(uikit::UITextField& textField) override;
  bool textFieldShouldReturn(uikit::UITextField& textField) override;

 private:
  std::shared_ptr<material::ErrorTextField> buildField(const std::shared_ptr<uikit::UILabel>& left);
  void layoutRateFields();
  void fillRateLabels();
  // Each answers whether the text is a positive number, and marks or clears the field.
  static bool isAcceptableText(material::ErrorTextField& field, const std::optional<std::string>& text);
  void forwardTextChanged(const std::optional<std::string>& text);
  void backwardTextChanged(const std::optional<std::string>& text);
  void leave();

  TextsAtOpen textsAtOpen_;
};

}  // namespace tallify
