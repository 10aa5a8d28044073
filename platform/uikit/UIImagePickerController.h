#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIFileInput.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"

namespace uikit {

// Where a picker takes its picture from (the platform's values).
enum class UIImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1 };

// The keys of a picked item's description: the picture as it was taken or stored (a
// std::shared_ptr<UIImage>), and its kind ("public.image").
inline constexpr const char* UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* UIImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* kUTTypeImage = "public.image";

// Why a chosen file is not taken as a picture; the picker names it to the user.
enum class UIImagePickerRefusal { NotAnImage, UnsupportedFormat, TooLarge };

class UIImagePickerController;

// What the screen that opened a picker hears from it.
class UIImagePickerControllerDelegate {
 public:
  using Info = std::map<std::string, std::any>;
  virtual ~UIImagePickerControllerDelegate() = default;
  // A picture was picked: `info` holds it under UIImagePickerControllerOriginalImage. The
  // picker stays on screen until the delegate dismisses it.
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker, const Info& info) = 0;
  // The user cancelled. By default the picker is dismissed, animated.
  virtual void imagePickerControllerDidCancel(UIImagePickerController& picker);
};

// The image picker (the platform's UIImagePickerController), presented modally: a screen
// with one file button and Cancel in its bar. The button is a file input offering JPEG,
// PNG and WebP pictures of at most UIFileInput::kMaximumBytes; for the camera source it
// asks phones for their back camera. A chosen file goes through the picker's decoder: a
// picture reaches the delegate, anything else is refused with an alert naming the reason
// (not a picture, a format not taken, too large) and the picker stays open. A file over the
// limit is refused unread.
//
// The camera is offered only where the page reports a touch-first device (see
// isSourceTypeAvailable); elsewhere a browser would offer a file chooser all the same.
class UIImagePickerController : public UINavigationController {
  UIKIT_CONTROLLER_CLASS(UIImagePickerController, UINavigationController)

 public:
  // The file types offered (the browser's accept list).
  static constexpr const char* kAcceptedTypes = "image/jpeg,image/png,image/webp";

  // Checks and decodes a chosen file: the picture, or nullptr and the reason.
  using ImageDecoder =
      std::function<std::shared_ptr<UIImage>(const std::vector<uint8_t>& bytes, UIImagePickerRefusal* refusal)>;

  explicit UIImagePickerController(ImageDecoder decoder);

  // The photo library always; the camera only on a device whose pointer is coarse
  // (UIApplication::pointerKind).
  static bool isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType);

  // Read when the view loads: set it before presenting.
  UIImagePickerControllerSourceType sourceType = UIImagePickerControllerSourceType::PhotoLibrary;
  std::weak_ptr<UIImagePickerControllerDelegate> delegate;

  void viewDidLoad() override;

  // The screen's parts (null until the view loads).
  const std::shared_ptr<UIFileInput>& fileInput() const { return fileInput_; }
  const std::shared_ptr<UIBarButtonItem>& cancelButton() const { return cancelButton_; }

 private:
  void didChooseFile(const std::vector<uint8_t>& bytes);
  void cancel();
  void refuse(UIImagePickerRefusal refusal);

  ImageDecoder decoder_;
  std::shared_ptr<UIFileInput> fileInput_;
  std::shared_ptr<UILabel> hintLabel_;
  std::shared_ptr<UIBarButtonItem> cancelButton_;
};

}  // namespace uikit
