/*
 * Implements the editor's save checks. Each one returns true when its rule holds or does not
 * apply; otherwise it shows one alert (or the add-payer screen) and returns false. Both
 * direct-share checks use the same difference, paid minus direct shares in the main currency
 * rounded to the cent, and its sign picks the outcome.
 */
#include "screens/expenses/ExpenseValidationService.h"

#include "model/AmountFormatter.h"
#include "model/Expense.h"
#include "model/Trip.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIAlertController.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/PayersDisplayService.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::Decimal;
using foundation::localizedString;

namespace {

// What was paid less the direct shares, in the main currency, rounded plain to the cent:
// the paid total is itself rounded to the cent, so comparing it with an unrounded sum of
// converted shares would refuse shares typed in another currency however exact.
Decimal paidLessDirectShares(const Expense& expense) {
  Trip* trip = expense.trip();
  Currency* main = trip ? trip->mainCurrency() : nullptr;
  // Example: paid 100.00 and direct shares 33.333 + 66.664 = 99.997 give 0.003, which rounds to
  // 0.00, so the expense passes.
  return (expense.totalPaidInMainCurrency() - expense.directParticipantsTotal(main)).rounded(2);
}

std::string formatted(const Decimal& amount, const Expense& expense) {
  Trip* trip = expense.trip();
  // A trip without a main currency formats with nullptr, and an amount that cannot be formatted
  // puts the empty string into the message.
  return AmountFormatter::formatAmount(amount, trip ? trip->mainCurrency() : nullptr).value_or("");
}

}  // namespace

void ExpenseValidationService::showAlert(const std::string& message, uikit::UIViewController& presenter) {
  auto alert = uikit::UIAlertController::alertControllerWithTitle(localizedString("EXPENSES_CANNOTSAVE"), message,
                                                                  uikit::UIAlertControllerStyle::Alert);
  alert->addAction(uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default));
  presenter.presentViewController(alert, true);
}

bool ExpenseValidationService::validateExpenseName(uikit::UITextField* field, uikit::UIViewController& presenter) {
  // validateNotEmpty gets the error-icon action and the message; when it reports true, the name is
  // accepted and no alert is shown.
  if (UIHelper::validateNotEmpty(field, [](uikit::UIControl&) { showErrorInfo(); },
                                 localizedString("EXPENSES_VALIDATION_NAME_EMPTY"))) {
    return true;
  }
  showAlert(localizedString("EXPENSES_VALIDATION_NAME_EMPTY"), presenter);
  // The field takes focus so the missing name can be typed at once; a null field gets only the
  // alert.
  if (field) (void)field->becomeFirstResponder();
  return false;
}

bool ExpenseValidationService::validateExpenseAmount(Expense* expense, uikit::UIViewController& presenter,
                                                     ExpenseDetailsController& editor) {
  if (!expense) return true;
  // Any nonzero total passes, a negative one included; only an exact zero goes on to the checks
  // below.
  if (!expense->totalPaidInMainCurrency().isZero()) return true;
  // With no payers nothing can have been paid, so the payer picker opens instead of an alert.
  if (expense->payers().empty()) {
    PayersDisplayService::presentAddPayers(editor, editor.trip.get(), expense);
    return false;
  }
  showAlert(localizedString("EXPENSES_VALIDATION_AMOUNT_ZERO"), presenter);
  return false;
}

bool ExpenseValidationService::validateExpenseParticipants(Expense* expense, uikit::UIViewController& presenter) {
  // A null expense passes, as it does in the amount check.
  if (!expense || !expense->participants().empty()) return true;
  showAlert(localizedString("EXPENSES_VALIDATION_NO_PARTICIPANTS"), presenter);
  return false;
}

bool ExpenseValidationService::validateDirectSharesMatchPaid(Expense& expense, uikit::UIViewController& presenter) {
  if (!expense.allParticipantsDirect()) return true;
  const Decimal d = paidLessDirectShares(expense);
  if (d.isZero()) return true;
  // A negative difference means the direct shares exceed the paid total, and its magnitude is
  // shown; a positive one means an amount was paid that no share covers.
  const std::string message =
      d.isNegative() ? foundation::stringWithFormat(localizedString("EXPENSES_VALIDATION_DEBT_EXCEEDS_PAID"),
                                                    {formatted(-d, expense)})
                     : foundation::stringWithFormat(localizedString("EXPENSES_VLIDATION_PAID_EXCEEDS_DEBT"),
                                                    {formatted(d, expense)});
  showAlert(message, presenter);
  return false;
}

bool ExpenseValidationService::validateDirectSharesWithinPaid(Expense& expense, uikit::UIViewController& presenter) {
  if (!expense.someParticipantDirect()) return true;
  const Decimal d = paidLessDirectShares(expense);
  // Here only a negative difference fails; an amount paid beyond the direct shares is accepted.
  if (!d.isNegative()) return true;
  showAlert(foundation::stringWithFormat(localizedString("EXPENSES_VALIDATION_DEBT_EXCEEDS_PAID"), {formatted(d, expense)}),
            presenter);
  return false;
}

}  // namespace tallify
