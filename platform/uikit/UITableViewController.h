#pragma once

#include <memory>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

// A screen whose view is a table, and which is that table's data source and delegate
// (the platform's UITableViewController). Its default answers: one section of no rows.
// Before it first appears it loads the table's data; each time it appears it clears the
// row selection when clearsSelectionOnViewWillAppear is true.
class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
  UIKIT_CONTROLLER_CLASS(UITableViewController, UIViewController)

 public:
  explicit UITableViewController(UITableViewStyle style = UITableViewStyle::Plain) : style_(style) {}

  // The table (loading the view).
  std::shared_ptr<UITableView> tableView();
  bool clearsSelectionOnViewWillAppear = true;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void setEditing(bool editing, bool animated) override;

  size_t numberOfRowsInSection(UITableView& tableView, size_t section) override {
    (void)tableView, (void)section;
    return 0;
  }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) override {
    (void)tableView, (void)indexPath;
    return nullptr;
  }

 private:
  UITableViewStyle style_;
};

}  // namespace uikit
