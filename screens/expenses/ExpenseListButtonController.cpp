/*
 * Sets up the expense tab's add button and tab item, opens the expense editor from that button
 * when the first child is the expense list, and passes reload requests on to the children that can
 * reload.
 */
#include "screens/expenses/ExpenseListButtonController.h"

#include "model/Trip.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Icon.h"
#include "platform/material/Layout.h"
#include "screens/expenses/ExpenseDetailsService.h"
#include "screens/expenses/ExpensesViewController.h"

namespace tallify {

void ExpenseListButtonController::prepare() {
  material::TransitionController::prepare();
  fabButton = uikit::make<material::FABButton>(material::Icon::cm::add(), material::Color::white);
  fabButton->pulseColor = material::Color::white;
  fabButton->backgroundColor = material::Color::orange.base;
  fabButton->addTarget(uikit::weakAction(*this, &ExpenseListButtonController::handleAddNewEventWithButton),
                       uikit::UIControlEvents::TouchUpInside);
  material::layout(view(), fabButton).size(fabMenuSize).bottom(bottomInset).right(rightInset);

  auto& item = tabItem();
  item->setTitle(foundation::localizedString("EXPENSES_LIST_TAB_TITLE"));
  item->tintColor = material::Color::white;
  item->setTitleColor(material::Color::white);
}

void ExpenseListButtonController::handleAddNewEventWithButton(uikit::UIControl&) {
  // With no children, or a first child that is not the expense list, the tap does nothing.
  if (childViewControllers().empty()) return;
  auto list = std::dynamic_pointer_cast<ExpensesViewController>(childViewControllers().front());
  if (!list) return;
  // The trip is handed over as a raw pointer that is null once the held trip is gone, and the
  // nullptr expense asks the editor for a new one.
  ExpenseDetailsService::presentExpenseEditor(*list, trip.lock().get(), nullptr);
}

void ExpenseListButtonController::reloadData(const std::any&) {
  // The child list is copied before the loop, so a child that changes the hierarchy while
  // reloading does not disturb the iteration.
  auto children = childViewControllers();
  for (auto& child : children) {
    if (auto* reloading = dynamic_cast<ReloadDataEventsDelegate*>(child.get())) reloading->reloadData({});
  }
}

}  // namespace tallify
