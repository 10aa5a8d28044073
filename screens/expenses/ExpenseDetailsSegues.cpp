/*
 * Fills in the screens that the expense editor's segues lead to, before they appear. The payer and
 * weight editors get the object behind the tapped row, taken from the same ordered lists the table
 * draws from, so a row index picks the object shown in that row. An index past the end hands the
 * editor nullptr. Every other segue goes on to the comment, photo and place preparation.
 */
#include "model/Expense.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/PayerDetailsViewController.h"
#include "screens/expenses/SetWeightViewController.h"

namespace tallify {

void ExpenseDetailsController::prepareSetPayerDetails(uikit::UIViewController& destination, size_t row) {
  auto* details = dynamic_cast<PayerDetailsViewController*>(&destination);
  if (!details) return;
  auto payers = payersInOrder();
  details->expense = expense;
  // Row i is the i-th payer in payersInOrder; a row past the end, such as the add row, gives
  // nullptr.
  details->payer = row < payers.size() ? std::static_pointer_cast<Payer>(payers[row]->sharedFromThis()) : nullptr;
  details->delegate = uikit::weakAs<ReloadDataEventsDelegate>(this);
}

void ExpenseDetailsController::prepareSetWeight(uikit::UIViewController& destination,
                                                const std::optional<uikit::IndexPath>& selected) {
  auto* editor = dynamic_cast<SetWeightViewController*>(&destination);
  if (!editor) return;
  auto participants = participantsInOrder();
  // With no selection, row equals the count, so the editor gets nullptr for its participant.
  const size_t row = selected ? selected->row : participants.size();
  editor->participant =
      row < participants.size() ? std::static_pointer_cast<Participant>(participants[row]->sharedFromThis()) : nullptr;
  editor->delegate = uikit::weakAs<ReloadDataEventsDelegate>(this);
}

void ExpenseDetailsController::prepareExtraSegue(const std::string& identifier, uikit::UIViewController& destination) {
  prepareCommentPhotoOrPlace(identifier, destination);
}

}  // namespace tallify
