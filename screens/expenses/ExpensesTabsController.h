#pragma once

#include <any>
#include <memory>
#include <vector>

#include "platform/coredata/HeldObject.h"
#include "platform/material/Button.h"
#include "platform/material/TabsController.h"
#include "screens/trips/ExpensesViewControllerDelegate.h"
#include "screens/trips/TripDetailsViewControllerDelegate.h"

namespace tallify {

class Trip;

// A trip's own screen: its expense tab and its report tab under a bar with the trip's name,
// the subtitle "EXPENSES_LIST_TITLE" and an ellipsis button that opens the trip editor.
// Selecting a tab refreshes every tab that adopts ReloadDataEventsDelegate.
//
// After the trip editor saved, the screen also shows the trip's name again and reloads the
// expense list's table, whose amounts depend on the trip's main currency.
class ExpensesTabsController : public material::TabsController,
                               public material::TabsControllerDelegate,
                               public TripDetailsViewControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(ExpensesTabsController, material::TabsController)

 public:
  explicit ExpensesTabsController(std::vector<std::shared_ptr<uikit::UIViewController>> viewControllers,
                                  size_t selectedIndex = 0)
      : material::TabsController(std::move(viewControllers), selectedIndex) {}

  coredata::HeldObject<Trip> trip;
  std::shared_ptr<material::IconButton> configButton;
  std::weak_ptr<ExpensesViewControllerDelegate> tripDelegate;

  // Styles the view and the tab bar, becomes its own tabs delegate, makes `configButton`
  // and fills the navigation item (title: the trip's name, detail: "EXPENSES_LIST_TITLE").
  void prepare() override;
  // Opens the trip editor for `trip` from the expense list, with this screen as delegate.
  void settings();

  void tabsControllerDidSelect(material::TabsController& tabsController,
                               uikit::UIViewController& viewController) override;

  // Dismisses the editor.
  void tripDetailsViewControllerDidCancel(uikit::UIViewController& editor) override;
  // Dismisses the editor, refreshes every tab, shows the trip's name and reloads the list.
  void tripDetailsViewControllerDidSave(uikit::UIViewController& editor, Trip* trip) override;
  // Tells `tripDelegate` (when set), then pops this screen, animated.
  void tripDetailsViewControllerDidDelete(uikit::UIViewController& editor) override;

  // The expense list: the first tab's first child, or nullptr.
  std::shared_ptr<uikit::UIViewController> expenseList() const;

 private:
  void reloadTabs();
  void showTitle();
};

}  // namespace tallify
