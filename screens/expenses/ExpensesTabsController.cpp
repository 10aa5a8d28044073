/*
 * Sets up a trip's tab screen. prepare styles the bar and the navigation item and makes this
 * controller its own tabs delegate, so each tab selection reloads the children that can reload.
 * The ellipsis button opens the trip editor from the expense list. The editor's cancel, save and
 * delete callbacks then dismiss it, refresh the screen, or leave the screen.
 */
#include "screens/expenses/ExpensesTabsController.h"

#include "model/Trip.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Icon.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableViewController.h"
#include "screens/trips/ReloadDataEventsDelegate.h"
#include "screens/trips/TripDetailsService.h"

namespace tallify {

void ExpensesTabsController::prepare() {
  // The bar sits above the tabs; the kit lays it out in its own preparation.
  tabBarAlignment = material::TabBarAlignment::top;
  material::TabsController::prepare();
  view()->backgroundColor = material::Color::blueGrey.lighten5;
  // Registering itself as the tabs delegate is what routes each selection to
  // tabsControllerDidSelect below.
  delegate = uikit::weakAs<material::TabsControllerDelegate>(this);

  isDividerHidden = true;
  isLineAlignmentTop = true;
  lineColor = material::Color::white;
  tabBar()->backgroundColor = material::Color::theme;
  tabBar()->tintColor = material::Color::white;

  configButton = uikit::make<material::IconButton>(material::Icon::cm::moreHorizontal());
  configButton->addTarget(uikit::weakAction(*this, &ExpensesTabsController::settings),
                          uikit::UIControlEvents::TouchUpInside);
  configButton->tintColor = material::Color::white;

  auto& item = navigationItem();
  item->leftViews = {};
  item->rightViews = {configButton};
  item->titleLabel()->textColor = material::Color::white;
  item->detailLabel()->textColor = material::Color::white;
  item->backButton()->tintColor = material::Color::white;
  // showTitle reads the trip's name now; a trip that is gone or has no name leaves the title
  // empty.
  showTitle();
  item->detailLabel()->text = foundation::localizedString("EXPENSES_LIST_TITLE");
}

void ExpensesTabsController::showTitle() {
  auto t = trip.lock();
  navigationItem()->titleLabel()->text = t && t->name() ? *t->name() : "";
}

std::shared_ptr<uikit::UIViewController> ExpensesTabsController::expenseList() const {
  // Both levels are guarded, because the first tab may be missing or may have no children yet.
  if (viewControllers().empty() || viewControllers().front()->childViewControllers().empty()) return nullptr;
  return viewControllers().front()->childViewControllers().front();
}

void ExpensesTabsController::settings() {
  auto list = expenseList();
  // Without the list there is nothing to present the editor from, so the button does nothing.
  if (!list) return;
  TripDetailsService::presentTripDetails(*list, trip.lock().get(),
                                         uikit::weakAs<TripDetailsViewControllerDelegate>(this));
}

void ExpensesTabsController::reloadTabs() {
  auto tabs = viewControllers();
  for (auto& tab : tabs) {
    if (auto* reloading = dynamic_cast<ReloadDataEventsDelegate*>(tab.get())) reloading->reloadData({});
  }
}

void ExpensesTabsController::tabsControllerDidSelect(material::TabsController&, uikit::UIViewController&) {
  // Walks childViewControllers, while reloadTabs walks viewControllers; each reloads only the
  // entries that implement ReloadDataEventsDelegate.
  auto children = childViewControllers();
  for (auto& child : children) {
    if (auto* reloading = dynamic_cast<ReloadDataEventsDelegate*>(child.get())) reloading->reloadData({});
  }
}

void ExpensesTabsController::tripDetailsViewControllerDidCancel(uikit::UIViewController&) {
  dismissViewControllerAnimated(true);
}

void ExpensesTabsController::tripDetailsViewControllerDidSave(uikit::UIViewController&, Trip*) {
  dismissViewControllerAnimated(true);
  reloadTabs();
  showTitle();
  // The table is reloaded directly only when the expense list is a UITableViewController;
  // otherwise the tab reload above is all it gets.
  if (auto list = std::dynamic_pointer_cast<uikit::UITableViewController>(expenseList())) {
    list->tableView()->reloadData();
  }
}

void ExpensesTabsController::tripDetailsViewControllerDidDelete(uikit::UIViewController&) {
  // A strong reference to this screen is held while the delegate is told and the screen is popped,
  // because popping may drop the last other owner.
  auto keep = shared_from_this();
  if (auto d = tripDelegate.lock()) d->tripHasBeenDeleted();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace tallify
