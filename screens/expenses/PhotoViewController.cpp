#include "screens/expenses/PhotoViewController.h"

#include <string>

#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/StringTable.h"
#include "platform/photos/Photos.h"
#include "platform/uikit/UIAlertController.h"
#include "screens/trips/TallifySettings.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;

namespace {

// An action on the screen that does nothing once the screen is gone.
template <class Self, class... Args>
auto onScreen(std::weak_ptr<uikit::UIViewController> weak, void (Self::*member)()) {
  return [weak, member](Args&...) {
    if (auto self = std::static_pointer_cast<Self>(weak.lock())) ((*self).*member)();
  };
}

}  // namespace

std::shared_ptr<uikit::UIFileInput> PhotoViewController::makeInput(const std::string& titleKey, bool camera) {
  auto input = uikit::make<uikit::UIFileInput>();
  input->title = localizedString(titleKey);
  input->accept = kAccept;
  input->capture = camera ? uikit::UIFileInputCapture::Environment : uikit::UIFileInputCapture::None;
  input->setMaximumBytes(photos::kMaximumImageBytes);
  std::weak_ptr<uikit::UIViewController> weak = weak_from_this();
  input->fileHandler = [weak, camera](uikit::UIFileInput&, const std::string&, const std::vector<uint8_t>& bytes) {
    if (auto self = std::static_pointer_cast<PhotoViewController>(weak.lock())) self->didChooseFile(bytes, camera);
  };
  input->tooLargeHandler = [weak](uikit::UIFileInput&, const std::string&) {
    if (auto self = std::static_pointer_cast<PhotoViewController>(weak.lock())) self->didChooseTooLargeFile();
  };
  return input;
}

void PhotoViewController::viewDidLoad() {
  needToSave = false;
  uikit::UIViewController::viewDidLoad();
  std::weak_ptr<uikit::UIViewController> weak = weak_from_this();
  cancelButton = std::make_shared<uikit::UIBarButtonItem>(localizedString("COMMON_CANCEL"), uikit::UIBarButtonItemStyle::Plain,
                                                          onScreen<PhotoViewController, uikit::UIControl>(weak, &PhotoViewController::cancel));
  saveButton = std::make_shared<uikit::UIBarButtonItem>(localizedString("COMMON_SAVE"), uikit::UIBarButtonItemStyle::Done,
                                                        onScreen<PhotoViewController, uikit::UIControl>(weak, &PhotoViewController::save));
  deleteButton = std::make_shared<uikit::UIBarButtonItem>(localizedString("EXPENSES_DELETE_PHOTO"),
                                                          uikit::UIBarButtonItemStyle::Plain,
                                                          onScreen<PhotoViewController, uikit::UIControl>(weak, &PhotoViewController::deletePhoto));
  navigationItem()->setLeftBarButtonItem(cancelButton);
  navigationItem()->rightBarButtonItems = {saveButton, deleteButton};
  setTitle(localizedString("EXPENSES_PHOTO_TITLE"));

  auto root = view();
  const double width = root->frame.width();
  cameraInput = makeInput("EXPENSES_TAKE_PHOTO", true);
  cameraInput->frame = uikit::Rect::make(16, 16, width / 2 - 24, 44);
  libraryInput = makeInput("EXPENSES_CHOOSE_PHOTO", false);
  libraryInput->frame = uikit::Rect::make(width / 2 + 8, 16, width / 2 - 24, 44);
  imageScrollView = uikit::make<uikit::UIImageView>();
  imageScrollView->frame = uikit::Rect::make(0, 76, width, root->frame.height() - 76);
  root->addSubview(cameraInput);
  root->addSubview(libraryInput);
  root->addSubview(imageScrollView);
  loadData();
}

void PhotoViewController::loadData() {
  if (imageScrollView) {
    imageScrollView->hidden = !expensePhoto;
    imageScrollView->image = expensePhoto;
  }
  if (deleteButton) deleteButton->enabled = expensePhoto != nullptr;
}

void PhotoViewController::didChooseFile(const std::vector<uint8_t>& bytes, bool fromCamera) {
  photos::ImageError error;
  auto image = photos::imageWithData(bytes, &error);
  if (!image) {
    showRefusal(error.failure == photos::ImageFailure::TooLarge          ? "EXPENSES_PHOTO_TOO_LARGE"
                : error.failure == photos::ImageFailure::UnsupportedFormat ? "EXPENSES_PHOTO_UNSUPPORTED"
                                                                           : "EXPENSES_PHOTO_NOT_AN_IMAGE");
    return;
  }
  expensePhoto = std::move(image);
  needToSave = fromCamera;
  loadData();
}

void PhotoViewController::didChooseTooLargeFile() { showRefusal("EXPENSES_PHOTO_TOO_LARGE"); }

void PhotoViewController::showRefusal(const std::string& messageKey) {
  auto alert = uikit::UIAlertController::alertControllerWithTitle(localizedString("EXPENSES_PHOTO_REFUSED_TITLE"),
                                                                  localizedString(messageKey),
                                                                  uikit::UIAlertControllerStyle::Alert);
  alert->addAction(uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default));
  presentViewController(alert, true);
}

void PhotoViewController::deletePhoto() {
  std::weak_ptr<uikit::UIViewController> weak = weak_from_this();
  UIHelper::confirmDeletion(*this, "EXPENSES_PHOTO_CANCEL_DELETION", "EXPENSES_DELETE_PHOTO", [weak] {
    if (auto self = std::static_pointer_cast<PhotoViewController>(weak.lock())) {
      self->expensePhoto = nullptr;
      self->loadData();
    }
  });
}

void PhotoViewController::save() {
  const auto& data = expensePhoto ? expensePhoto->data() : std::nullopt;
  if (data && needToSave && TallifySettings::photosToCameraRollEnabled()) {
    const auto format = data->mediaType == photos::mediaType(photos::ImageFormat::Png) ? photos::ImageFormat::Png
                                                                                     : photos::ImageFormat::Jpeg;
    std::string error;
    if (!photos::saveToPictures(foundation::AppHome::current(), data->bytes, format, &error)) {
      // The copy is a convenience: its failure is logged and the save goes on.
      console::writeLine(console::Channel::StandardError, "[PhotoViewController] camera roll copy failed: " + error);
    }
    // The copy is done once; the delegate hears from the main queue, as after the album's write.
    needToSave = false;
    std::weak_ptr<uikit::UIViewController> weak = weak_from_this();
    dispatch::Queue::main()->async([weak] {
      if (auto self = std::static_pointer_cast<PhotoViewController>(weak.lock())) self->finishSaving();
    });
    return;
  }
  finishSaving();
}

void PhotoViewController::finishSaving() {
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->photoViewControllerDidSave(*this, expensePhoto);
  dismissViewControllerAnimated(true);
}

void PhotoViewController::cancel() {
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->photoViewControllerDidCancel(*this);
  dismissViewControllerAnimated(true);
}

}  // namespace tallify
