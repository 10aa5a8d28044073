#include "model/Expense.h"
#include "screens/expenses/ExpenseDetailsController.h"

namespace tallify {

void ExpenseDetailsController::prepareSetPayerDetails(uikit::UIViewController& destination, size_t row) {
  (void)destination, (void)row;
}

void ExpenseDetailsController::prepareSetWeight(uikit::UIViewController& destination,
                                                const std::optional<uikit::IndexPath>& selected) {
  (void)destination, (void)selected;
}

void ExpenseDetailsController::prepareExtraSegue(const std::string& identifier, uikit::UIViewController& destination) {
  prepareCommentPhotoOrPlace(identifier, destination);
}

}  // namespace tallify
