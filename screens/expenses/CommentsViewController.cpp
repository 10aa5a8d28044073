/*
 * Builds a one-row grouped table whose single cell hosts a text view, created in viewDidLoad from
 * initialComment, with Cancel and Done bar buttons that report to the delegate. textsAtOpen_
 * records the text as loaded so that unsaved edits can be detected. viewDidAppear and a tap on the
 * row both focus the text view.
 */
#include "screens/expenses/CommentsViewController.h"

#include "platform/foundation/StringTable.h"

namespace tallify {

CommentsViewController::CommentsViewController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

void CommentsViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  cancelButton = std::make_shared<uikit::UIBarButtonItem>(foundation::localizedString("COMMON_CANCEL"),
                                                          uikit::UIBarButtonItemStyle::Plain,
                                                          uikit::weakAction(*this, &CommentsViewController::cancel));
  doneButton = std::make_shared<uikit::UIBarButtonItem>(foundation::localizedString("COMMON_DONE"),
                                                        uikit::UIBarButtonItemStyle::Done,
                                                        uikit::weakAction(*this, &CommentsViewController::done));
  navigationItem()->setLeftBarButtonItem(cancelButton);
  navigationItem()->setRightBarButtonItem(doneButton);

  auto table = tableView();
  table->setTableHeaderView(uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, table->frame.width(), 0)));
  commentsTextView = uikit::make<uikit::UITextView>();
  // Inset 16 points at each side and 8 at the top; with kCommentRowHeight 160 the view is 144
  // points tall, leaving 8 below.
  commentsTextView->frame = uikit::Rect::make(16, 8, table->frame.width() - 32, kCommentRowHeight - 16);
  commentsTextView->accessibilityLabel = foundation::localizedString("EXPENSES_COMMENT_TEXT");
  commentsTextView->setText(initialComment);
  // Taken after setText, so the starting comment is the baseline that changed() compares against.
  textsAtOpen_.take({commentsTextView});
  setTitle(foundation::localizedString("EXPENSES_COMMENT_TITLE"));
  table->reloadData();
}

void CommentsViewController::viewDidAppear(bool animated) {
  uikit::UITableViewController::viewDidAppear(animated);
  // The keyboard is up as soon as the screen shows.
  if (commentsTextView) commentsTextView->becomeFirstResponder();
}

std::shared_ptr<uikit::UITableViewCell> CommentsViewController::cellForRowAtIndexPath(uikit::UITableView&,
                                                                                      const uikit::IndexPath&) {
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, kCommentCell);
  // The one text view is placed in every cell made, so its typed text is kept across reloads.
  if (commentsTextView) cell->contentView()->addSubview(commentsTextView);
  return cell;
}

void CommentsViewController::didSelectRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath& indexPath) {
  if (indexPath.section != 0 || indexPath.row != 0 || !commentsTextView) return;
  commentsTextView->becomeFirstResponder();
}

void CommentsViewController::cancel() {
  // Keeps this controller alive while the delegate runs, since the delegate dismisses it and may
  // drop the last other reference.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->commentsViewControllerDidCancel(*this);
}

void CommentsViewController::done() {
  auto keep = shared_from_this();
  // If viewDidLoad never made the text view, the comment passed on is empty.
  if (auto d = delegate.lock()) d->commentsViewControllerDidFinish(*this, commentsTextView ? commentsTextView->text() : "");
}

}  // namespace tallify
