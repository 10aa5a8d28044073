// The expense editor's side of the comment, photo and place screens.
#include "screens/expenses/CommentsViewController.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseLocationOnMapViewController.h"

namespace tallify {

namespace {

// The first child of a container (a navigation controller's root) when it is a T.
template <class T>
std::shared_ptr<T> firstChild(uikit::UIViewController& container) {
  const auto& children = container.childViewControllers();
  return children.empty() ? nullptr : std::dynamic_pointer_cast<T>(children.front());
}

}  // namespace

void ExpenseDetailsController::prepareCommentPhotoOrPlace(const std::string& identifier,
                                                          uikit::UIViewController& destination) {
  if (identifier == kSegueEditComment) {
    if (auto comments = firstChild<CommentsViewController>(destination)) {
      comments->delegate = std::dynamic_pointer_cast<CommentsViewControllerDelegate>(shared_from_this());
      comments->initialComment = expenseComment;
    }
  } else if (identifier == kSegueViewLocation) {
    if (auto* map = dynamic_cast<ExpenseLocationOnMapViewController*>(&destination)) map->expense = expense;
  }
}

void ExpenseDetailsController::commentsViewControllerDidCancel(CommentsViewController&) {
  dismissViewControllerAnimated(true);
}

void ExpenseDetailsController::commentsViewControllerDidFinish(CommentsViewController&, const std::string& comment) {
  expenseComment = comment;
  dismissViewControllerAnimated(true);
  tableView()->reloadData();
}

}  // namespace tallify
