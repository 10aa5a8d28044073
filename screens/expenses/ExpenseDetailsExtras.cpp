// The expense editor's side of the comment, photo and place screens.
#include "model/Expense.h"
#include "model/ExpenseImage.h"
#include "platform/photos/Photos.h"
#include "screens/expenses/CommentsViewController.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseLocationOnMapViewController.h"
#include "screens/expenses/PhotoViewController.h"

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
  } else if (identifier == kSegueSetPhoto) {
    if (auto photo = firstChild<PhotoViewController>(destination)) {
      photo->delegate = std::dynamic_pointer_cast<PhotoViewControllerDelegate>(shared_from_this());
      photo->expensePhoto = storedPhoto();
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

std::shared_ptr<uikit::UIImage> ExpenseDetailsController::storedPhoto() const {
  ExpenseImage* image = expense ? expense->expenseImage() : nullptr;
  auto bytes = image ? image->expenseImage() : std::nullopt;
  // Stored bytes that no longer decode count as no photo.
  return bytes ? photos::imageWithData(*bytes) : nullptr;
}

void ExpenseDetailsController::photoViewControllerDidSave(PhotoViewController&, std::shared_ptr<uikit::UIImage> photo) {
  storeExpensePhoto(photo);
}

void ExpenseDetailsController::storeExpensePhoto(const std::shared_ptr<uikit::UIImage>& photo) {
  const auto& data = photo ? photo->data() : std::nullopt;
  std::optional<photos::DecodedImage> decoded = data ? photos::decodeImage(data->bytes) : std::nullopt;
  if (expense && context_) {
    ExpenseImage* stored = expense->expenseImage();
    if (!photo) {
      // The removed photo goes with its object, inside the session, so Cancel brings it back
      // and no photo stays in the store without an expense.
      if (stored) {
        expense->setExpenseImage(nullptr);
        context_->deleteObject(stored);
      }
    } else if (decoded) {
      if (!stored) {
        auto made = ExpenseImage::initWithContext(context_.get());
        if (made) expense->setExpenseImage(made.get());
        stored = made.get();
      }
      if (stored) {
        stored->setExpenseImage(data->bytes);
        stored->setThumbnail(decoded->thumbnailPng);
      }
    }
  }
  tableView()->reloadData();
}

}  // namespace tallify
