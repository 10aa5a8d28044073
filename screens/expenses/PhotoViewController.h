#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/uikit/ImageScrollView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImagePickerController.h"
#include "platform/uikit/UIViewController.h"
#include "screens/expenses/PhotoViewControllerDelegate.h"

namespace tallify {

// The expense's photo: shows it, takes a new one with the camera or picks one from the
// device's pictures (through the image picker), removes it, and hands the outcome to its
// delegate on Save. A photo taken with the camera is copied once, on Save, to the camera
// roll when "photosToCameraRoll" is on; a picked one never is.
class PhotoViewController : public uikit::UIViewController, public uikit::UIImagePickerControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(PhotoViewController, uikit::UIViewController)

 public:
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;
  std::shared_ptr<uikit::UIBarButtonItem> saveButton;
  // Picks from the library.
  std::shared_ptr<uikit::UIBarButtonItem> addButton;
  // Takes a photo; enabled only where the picker offers the camera.
  std::shared_ptr<uikit::UIBarButtonItem> cameraButton;
  std::shared_ptr<uikit::UIBarButtonItem> deleteButton;
  std::weak_ptr<PhotoViewControllerDelegate> delegate;
  // The photo shown and handed back; set by the opener to the expense's current photo.
  std::shared_ptr<uikit::UIImage> expensePhoto;
  // Shows the photo; hidden without one.
  std::shared_ptr<uikit::ImageScrollView> imageScrollView;
  // The photo was just taken with the camera and may go to the camera roll on Save.
  bool needToSave = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Shows `expensePhoto` (or hides the view) and enables Delete exactly when there is one.
  void loadData();

  // --- Actions ---------------------------------------------------------------------------
  void cancel();
  void save();
  // The picker on the camera where there is one, else on the library.
  void takePhoto();
  void addPhoto();
  // Asks before removing the photo (the removal reaches the expense only on Save).
  void deletePhoto();

  void savePhoto();
  void finishSaving();
  void confirmDeletion();

  // --- The picker and the album -------------------------------------------------------------
  // The picked image replaces the shown one (an item without an image clears it); the
  // picker is dismissed.
  void imagePickerControllerDidFinishPickingMediaWithInfo(uikit::UIImagePickerController& picker,
                                                          const Info& info) override;
  // The album write ended: a failure is written to standard error; the save goes on.
  void imageDidFinishSavingWithError(const std::shared_ptr<uikit::UIImage>& image,
                                     const std::optional<foundation::Error>& error);

 private:
  void presentPicker(uikit::UIImagePickerControllerSourceType sourceType);
  // The deletion was confirmed: the photo goes (from the expense only on Save).
  void removePhoto();
};

}  // namespace tallify
