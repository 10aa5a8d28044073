#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "screens/expenses/CommentsViewControllerDelegate.h"

namespace tallify {

// The expense comment editor: one row holding the text, Cancel and Done in the bar. It
// starts from `initialComment` with the keyboard up and hands the outcome to its delegate.
class CommentsViewController : public uikit::UITableViewController {
 public:
  static constexpr const char* kCommentCell = "CommentCell";

  CommentsViewController();

  std::shared_ptr<uikit::UITextField> commentsTextView;
  std::string initialComment;
  std::weak_ptr<CommentsViewControllerDelegate> delegate;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;
  std::shared_ptr<uikit::UIBarButtonItem> doneButton;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return 1; }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t section) override { return section == 0 ? 1 : 0; }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;

  void cancel();
  void done();
};

}  // namespace tallify
