#pragma once

#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

namespace tallify {

class Expense;
class ExpenseDetailsController;

// The checks an expense passes before the editor saves it. Each failing check reports once
// — an alert titled "EXPENSES_CANNOTSAVE" with its message and "COMMON_OK", or the screen
// that supplies what is missing — and changes nothing.
class ExpenseValidationService {
 public:
  ExpenseValidationService() = delete;

  // The name is not blank; otherwise the field's error icon, the alert and the keyboard in
  // the field.
  [[nodiscard]] static bool validateExpenseName(uikit::UITextField* field, uikit::UIViewController& presenter);
  // Something was paid (a negative total passes). Without payers the add-payer flow opens
  // instead of an alert.
  [[nodiscard]] static bool validateExpenseAmount(Expense* expense, uikit::UIViewController& presenter,
                                                  ExpenseDetailsController& editor);
  [[nodiscard]] static bool validateExpenseParticipants(Expense* expense, uikit::UIViewController& presenter);
  // When every participant is direct, the direct amounts come to what was paid, to the cent.
  [[nodiscard]] static bool validateDirectSharesMatchPaid(Expense& expense, uikit::UIViewController& presenter);
  // When some participant is direct, the direct amounts do not exceed what was paid, to the
  // cent.
  [[nodiscard]] static bool validateDirectSharesWithinPaid(Expense& expense, uikit::UIViewController& presenter);
  // The name's error icon: does nothing.
  static void showErrorInfo() {}

  static void showAlert(const std::string& message, uikit::UIViewController& presenter);
};

}  // namespace tallify
