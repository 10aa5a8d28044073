/*
 * Builds the picker's single screen when its view loads and routes whatever the file input
 * reports. The screen holds a hint label and a file input in a stack view, with Cancel on the left
 * of the bar. A chosen file's bytes go through the decoder given at construction. A picture goes
 * to the delegate with its media type, while a decoding failure or an oversized file becomes an
 * alert over the picker through refuse. sourceType is read only in viewDidLoad, for the title, the
 * button text and the capture mode.
 */
#include "platform/uikit/UIImagePickerController.h"

#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStackView.h"

namespace uikit {

namespace {

using foundation::localizedString;

// Maps a refusal to its string-table key; NotAnImage and any value outside the enum fall through
// to the not-an-image key.
const char* refusalKey(UIImagePickerRefusal refusal) {
  switch (refusal) {
    case UIImagePickerRefusal::UnsupportedFormat: return "IMAGE_PICKER_UNSUPPORTED";
    case UIImagePickerRefusal::TooLarge: return "IMAGE_PICKER_TOO_LARGE";
    case UIImagePickerRefusal::NotAnImage: break;
  }
  return "IMAGE_PICKER_NOT_AN_IMAGE";
}

}  // namespace

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

UIImagePickerController::UIImagePickerController(ImageDecoder decoder)
    : UINavigationController(std::make_shared<UIViewController>()), decoder_(std::move(decoder)) {}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
  if (type == UIImagePickerControllerSourceType::PhotoLibrary) return true;
  return UIApplication::shared()->pointerKind() == UIPointerKind::Coarse;
}

void UIImagePickerController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  // The one screen of the picker: its parts are made with the picker's view.
  auto screen = topViewController();
  if (!screen) return;
  // The handlers below are stored in the picker's own bar item and file input, so they capture
  // only a weak pointer; a strong one would make the picker keep itself alive. Each handler does
  // nothing once the picker is gone.
  std::weak_ptr<UIViewController> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<UIImagePickerController>(weak.lock()); };
  const bool camera = sourceType == UIImagePickerControllerSourceType::Camera;
  auto& s = *screen;
  s.setTitle(localizedString(camera ? "IMAGE_PICKER_CAMERA_TITLE" : "IMAGE_PICKER_LIBRARY_TITLE"));
  cancelButton_ = std::make_shared<UIBarButtonItem>(localizedString("IMAGE_PICKER_CANCEL"), UIBarButtonItemStyle::Plain,
                                                    [self](UIControl&) {
                                                      if (auto picker = self()) picker->cancel();
                                                    });
  s.navigationItem()->setLeftBarButtonItem(cancelButton_);

  // Both parts span the screen width less a 16-point margin on each side; the file input starts at
  // 76, the hint's 16 + 44 plus a 16-point gap.
  const double width = UIScreen::kWidth - 32;
  hintLabel_ = make<UILabel>(Rect::make(16, 16, width, 44));
  hintLabel_->text = localizedString("IMAGE_PICKER_HINT");
  hintLabel_->numberOfLines = 0;
  fileInput_ = make<UIFileInput>(Rect::make(16, 76, width, 44));
  fileInput_->title = localizedString(camera ? "IMAGE_PICKER_TAKE_PHOTO" : "IMAGE_PICKER_CHOOSE_PHOTO");
  fileInput_->accept = kAcceptedTypes;
  fileInput_->capture = camera ? UIFileInputCapture::Environment : UIFileInputCapture::None;
  fileInput_->fileHandler = [self](UIFileInput&, const std::string&, const std::vector<uint8_t>& bytes) {
    if (auto picker = self()) picker->didChooseFile(bytes);
  };
  fileInput_->tooLargeHandler = [self](UIFileInput&, const std::string&) {
    if (auto picker = self()) picker->refuse(UIImagePickerRefusal::TooLarge);
  };
  auto root = s.view();
  root->backgroundColor = UIColor::whiteColor();
  // The hint and the chooser in a column inside the screen's margins.
  auto column = make<UIStackView>();
  column->addArrangedSubview(hintLabel_);
  column->addArrangedSubview(fileInput_);
  root->addSubview(column);
}

void UIImagePickerController::didChooseFile(const std::vector<uint8_t>& bytes) {
  // Preset so that an empty decoder, or one returning nullptr without setting a reason, reports
  // the file as not an image.
  UIImagePickerRefusal refusal = UIImagePickerRefusal::NotAnImage;
  auto image = decoder_ ? decoder_(bytes, &refusal) : nullptr;
  if (!image) {
    refuse(refusal);
    return;
  }
  // Holds the picker alive while the delegate runs, since the delegate may dismiss and release it.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) {
    d->imagePickerControllerDidFinishPickingMediaWithInfo(
        *this, UIImagePickerControllerDelegate::Info{{UIImagePickerControllerOriginalImage, image},
                                                     {UIImagePickerControllerMediaType, std::string(kUTTypeImage)}});
  } else {
    dismissViewControllerAnimated(true);
  }
}

void UIImagePickerController::cancel() {
  // As in didChooseFile, the delegate's cancel may dismiss and release the picker mid-call.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) {
    d->imagePickerControllerDidCancel(*this);
  } else {
    dismissViewControllerAnimated(true);
  }
}

void UIImagePickerController::refuse(UIImagePickerRefusal refusal) {
  auto alert = UIAlertController::alertControllerWithTitle(localizedString("IMAGE_PICKER_REFUSED_TITLE"),
                                                           localizedString(refusalKey(refusal)),
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(localizedString("IMAGE_PICKER_OK"), UIAlertActionStyle::Default));
  // The alert is presented over the picker, which stays open so the user can choose again.
  presentViewController(alert, true);
}

}  // namespace uikit
