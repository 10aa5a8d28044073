/*
 * Makes the controller's view a screen-sized table that it serves as data source and delegate,
 * fills the table once before it first appears, clears any selected row on each appearance, and
 * passes editing changes down to the table.
 */
#include "platform/uikit/UITableViewController.h"

#include "platform/uikit/UIScreen.h"

namespace uikit {

std::shared_ptr<UITableView> UITableViewController::tableView() {
  // Null when the view is not a UITableView; each caller below skips the table then.
  return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::loadView() {
  auto table = std::make_shared<UITableView>(UIScreen::bounds(), style_);
  table->dataSource = weakAs<UITableViewDataSource>(this);
  table->delegate = weakAs<UITableViewDelegate>(this);
  setView(table);
}

void UITableViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  auto table = tableView();
  if (!table) return;
  if (!table->hasLoadedData()) table->reloadData();
  if (clearsSelectionOnViewWillAppear) {
    if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, animated);
  }
}

void UITableViewController::setEditing(bool editing, bool animated) {
  UIViewController::setEditing(editing, animated);
  if (auto table = tableView()) table->setEditing(editing, animated);
}

}  // namespace uikit
