#include "screens/expenses/PayersDisplayService.h"

#include "platform/uikit/UIStoryboard.h"

namespace tallify {

void PayersDisplayService::presentAddPayers(uikit::UIViewController& presenter, Trip* trip, Expense* expense) {
  (void)presenter, (void)trip, (void)expense;
  // The add-payer list is not built yet.
}

}  // namespace tallify
