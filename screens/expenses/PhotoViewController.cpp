/*
 * Shows an expense's photo and lets the user replace or remove it before handing the result to a
 * delegate. viewDidLoad builds the bar buttons and a full-size image view. The camera and library
 * buttons both go through presentPicker, whose callback replaces expensePhoto and redraws through
 * loadData. Delete asks for confirmation before it clears the photo. Save may first write a camera
 * photo to the saved-photos album and then reaches finishSaving from that write's callback, so the
 * delegate hears of the save only after the write has ended, whether or not it succeeded.
 * needToSave, set on every pick, is the only link between the picker's source and the album copy.
 */
#include "screens/expenses/PhotoViewController.h"

#include <string>

#include "platform/console/Console.h"
#include "platform/foundation/StringTable.h"
#include "platform/photos/ImagePicking.h"
#include "platform/photos/SavedPhotosAlbum.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/trips/TallifySettings.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;
using uikit::UIImagePickerControllerSourceType;

void PhotoViewController::viewDidLoad() {
  // Reset before the base set-up, so a freshly loaded view never has an album copy pending.
  needToSave = false;
  uikit::UIViewController::viewDidLoad();
  using Style = uikit::UIBarButtonItemStyle;
  // Builds a button titled with the localised key; a tap calls the given member function on this
  // controller through weakAction.
  auto item = [this](const char* titleKey, Style style, void (PhotoViewController::*action)()) {
    return std::make_shared<uikit::UIBarButtonItem>(localizedString(titleKey), style, uikit::weakAction(*this, action));
  };
  cancelButton = item("COMMON_CANCEL", Style::Plain, &PhotoViewController::cancel);
  saveButton = item("COMMON_SAVE", Style::Done, &PhotoViewController::save);
  cameraButton = item("EXPENSES_TAKE_PHOTO", Style::Plain, &PhotoViewController::takePhoto);
  addButton = item("EXPENSES_CHOOSE_PHOTO", Style::Plain, &PhotoViewController::addPhoto);
  deleteButton = item("EXPENSES_DELETE_PHOTO", Style::Plain, &PhotoViewController::deletePhoto);
  navigationItem()->setLeftBarButtonItem(cancelButton);
  navigationItem()->setRightBarButtonItem(saveButton);
  auto space = [] { return std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::FlexibleSpace); };
  // Flexible spaces spread the three tools across the toolbar: camera, library, delete, from left
  // to right.
  toolbarItems = {cameraButton, space(), addButton, space(), deleteButton};
  setTitle(localizedString("EXPENSES_PHOTO_TITLE"));

  // takePhoto repeats this check when it is tapped and falls back to the library if the camera is
  // missing.
  cameraButton->enabled = uikit::UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera);
  auto root = view();
  imageScrollView = uikit::make<uikit::ImageScrollView>();
  // The bounds as the frame, plus zero constraints on all four edges, make the scroll view cover
  // the whole root view.
  imageScrollView->frame = root->bounds();
  imageScrollView->constraints.top = imageScrollView->constraints.left = 0;
  imageScrollView->constraints.bottom = imageScrollView->constraints.right = 0;
  imageScrollView->accessibilityLabel = localizedString("EXPENSES_PHOTO_ALT");
  root->addSubview(imageScrollView);
  // Runs last, after the scroll view and deleteButton exist, because loadData skips whichever of
  // them is still null.
  loadData();
}

void PhotoViewController::viewWillAppear(bool animated) {
  uikit::UIViewController::viewWillAppear(animated);
  // The camera, library and delete buttons live in the navigation controller's toolbar.
  if (auto navigation = navigationController()) navigation->setToolbarHidden(false, false);
  // viewIfLoaded does not force the view to load. The frame is refitted because the root bounds
  // may have changed since viewDidLoad.
  if (auto root = viewIfLoaded(); root && imageScrollView) imageScrollView->frame = root->bounds();
}

void PhotoViewController::loadData() {
  if (imageScrollView) {
    // A null photo hides the view, but display is still called with null.
    imageScrollView->hidden = !expensePhoto;
    imageScrollView->display(expensePhoto);
  }
  if (deleteButton) deleteButton->enabled = expensePhoto != nullptr;
}

// --- Taking and picking ---------------------------------------------------------------------

void PhotoViewController::presentPicker(UIImagePickerControllerSourceType sourceType) {
  auto picker = std::make_shared<uikit::UIImagePickerController>(photos::pickedImage);
  picker->sourceType = sourceType;
  // The delegate is this controller seen through its picker-delegate base. shared_from_this
  // requires the controller to be owned by a shared_ptr whenever a picker opens.
  picker->delegate = std::dynamic_pointer_cast<uikit::UIImagePickerControllerDelegate>(shared_from_this());
  presentViewController(picker, true);
}

void PhotoViewController::takePhoto() {
  const bool camera = uikit::UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera);
  presentPicker(camera ? UIImagePickerControllerSourceType::Camera : UIImagePickerControllerSourceType::PhotoLibrary);
}

void PhotoViewController::addPhoto() { presentPicker(UIImagePickerControllerSourceType::PhotoLibrary); }

void PhotoViewController::imagePickerControllerDidFinishPickingMediaWithInfo(uikit::UIImagePickerController& picker,
                                                                             const Info& info) {
  // Set on every pick, so a library pick that follows a camera shot cancels the pending album
  // copy.
  needToSave = picker.sourceType == UIImagePickerControllerSourceType::Camera;
  std::shared_ptr<uikit::UIImage> image;
  // Only an original-image entry holding a shared_ptr<UIImage> counts. A missing entry or any
  // other value type leaves image null.
  if (auto it = info.find(uikit::UIImagePickerControllerOriginalImage); it != info.end()) {
    if (const auto* picked = std::any_cast<std::shared_ptr<uikit::UIImage>>(&it->second)) image = *picked;
  }
  expensePhoto = image;
  loadData();
  picker.dismissViewControllerAnimated(true);
}

// --- Delete ------------------------------------------------------------------------------------

void PhotoViewController::deletePhoto() { confirmDeletion(); }

void PhotoViewController::confirmDeletion() {
  // removePhoto runs only if the user confirms. The empty string is passed as the third text
  // argument.
  UIHelper::confirmDeletion(*this, "EXPENSES_PHOTO_CANCEL_DELETION", "EXPENSES_DELETE_PHOTO", "",
                            uikit::weakAction(*this, &PhotoViewController::removePhoto));
}

void PhotoViewController::removePhoto() {
  expensePhoto = nullptr;
  loadData();
}

// --- Save and Cancel -----------------------------------------------------------------------------

void PhotoViewController::save() { savePhoto(); }

void PhotoViewController::savePhoto() {
  // All three conditions must hold. For example, a camera shot with the setting off goes straight
  // to finishSaving and is not copied.
  if (expensePhoto && needToSave && TallifySettings::photosToCameraRollEnabled()) {
    photos::UIImageWriteToSavedPhotosAlbum(
        expensePhoto, uikit::weakAction(*this, &PhotoViewController::imageDidFinishSavingWithError));
    // Returns so that finishSaving runs exactly once, from the album callback, and not also here.
    return;
  }
  finishSaving();
}

void PhotoViewController::imageDidFinishSavingWithError(const std::shared_ptr<uikit::UIImage>&,
                                                        const std::optional<foundation::Error>& error) {
  // The copy is a convenience: its failure is logged and the save goes on.
  if (error) {
    console::writeLine(console::Channel::StandardError,
                       "[PhotoViewController] camera roll copy failed: " + error->localizedDescription);
  }
  finishSaving();
}

void PhotoViewController::finishSaving() {
  // Holds a strong reference so the controller outlives a delegate call that drops the other
  // references, and dismiss can still run.
  auto keep = shared_from_this();
  // A null expensePhoto means the photo was removed.
  if (auto d = delegate.lock()) d->photoViewControllerDidSave(*this, expensePhoto);
  dismissViewControllerAnimated(true);
}

void PhotoViewController::cancel() {
  // Same reason as in finishSaving: the delegate call may release the controller before dismiss.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->photoViewControllerDidCancel(*this);
  dismissViewControllerAnimated(true);
}

}  // namespace tallify
