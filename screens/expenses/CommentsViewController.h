#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextView.h"
#include "screens/expenses/CommentsViewControllerDelegate.h"
#include "screens/trips/TextsAtOpen.h"

namespace tallify {

// The expense comment editor: one row holding the multi-line text, Cancel and Done in the
// bar. It starts from `initialComment` with the keyboard up and hands the outcome to its
// delegate; line breaks stay as typed.
class CommentsViewController : public uikit::UITableViewController {
  TALLIFY_CONTROLLER_CLASS(CommentsViewController, uikit::UITableViewController)

 public:
  static constexpr const char* kCommentCell = "CommentCell";
  // Room for a few lines of comment.
  static constexpr double kCommentRowHeight = 160;

  CommentsViewController();

  std::shared_ptr<uikit::UITextView> commentsTextView;
  std::string initialComment;
  std::weak_ptr<CommentsViewControllerDelegate> delegate;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;
  std::shared_ptr<uikit::UIBarButtonItem> doneButton;

  void viewDidLoad() override;
  // Whether the comment differs from the one it opened with: Cancel would throw it away,
  // so the browser's Back does not close the editor.
  bool isModalInPresentation() const override { return textsAtOpen_.changed(); }
  void viewDidAppear(bool animated) override;
  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return 1; }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t section) override { return section == 0 ? 1 : 0; }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override {
    return kCommentRowHeight;
  }
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;

  void cancel();
  void done();

 private:
  TextsAtOpen textsAtOpen_;
};

}  // namespace tallify
