#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIFileInput.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIViewController.h"
#include "screens/expenses/PhotoViewControllerDelegate.h"

namespace tallify {

// The expense's photo: shows it, takes a new one (the camera on phones) or one from the
// device's pictures, removes it, and hands the outcome to its delegate on Save.
//
// Photos come through two file inputs taking JPEG or PNG of at most 20 MiB: `cameraInput`
// asks phones for the back camera, `libraryInput` for a stored picture. A file that does
// not decode (not an image, a format not taken, too large) is refused with an alert and
// the screen keeps the photo it had. A photo taken with the camera is copied once, on Save,
// into the app home's Pictures when "photosToCameraRoll" is on; a picked one never is.
class PhotoViewController : public uikit::UIViewController {
 public:
  static constexpr const char* kAccept = "image/jpeg,image/png";

  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;
  std::shared_ptr<uikit::UIBarButtonItem> saveButton;
  std::shared_ptr<uikit::UIBarButtonItem> deleteButton;
  std::shared_ptr<uikit::UIFileInput> cameraInput;
  std::shared_ptr<uikit::UIFileInput> libraryInput;
  std::weak_ptr<PhotoViewControllerDelegate> delegate;
  // The photo shown and handed back; set by the opener to the expense's current photo.
  std::shared_ptr<uikit::UIImage> expensePhoto;
  // Shows the photo; hidden without one.
  std::shared_ptr<uikit::UIImageView> imageScrollView;
  // The photo was just taken with the camera and may be copied on Save.
  bool needToSave = false;

  void viewDidLoad() override;
  // Shows `expensePhoto` (or hides the view) and enables Delete exactly when there is one.
  void loadData();

  void cancel();
  void save();
  // Asks before removing the photo (the removal reaches the expense only on Save).
  void deletePhoto();
  // `bytes` chosen through an input (`fromCamera`: the camera's); refused with an alert
  // when they do not decode.
  void didChooseFile(const std::vector<uint8_t>& bytes, bool fromCamera);
  void didChooseTooLargeFile();

 private:
  void finishSaving();
  void showRefusal(const std::string& messageKey);
  std::shared_ptr<uikit::UIFileInput> makeInput(const std::string& titleKey, bool camera);
};

}  // namespace tallify
