// The photo screen as the expense editor opens it: a photo picked there (through the image
// picker) reaches the store only through the editor's Save (bytes unchanged, with a 64x64
// PNG thumbnail shown in the photo row), files that are not usable pictures are refused by
// the picker with an alert, removal takes the stored photo away, and the camera's photos
// are copied to Pictures under the setting.
#include <filesystem>
#include <fstream>

#include "model/ExpenseImage.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/expenses/PhotoViewController.h"
#include "screens/trips/TallifySettings.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"
#include "tests/support/ImageFixtures.h"

namespace tallify::testing {
namespace {

using testsupport::makeJpeg;
using testsupport::makePng;

// Fixture for the photo screen. It builds on the expense editor fixture and registers the Photo
// scene, its navigation wrapper and the editor's set-photo segue. The helpers open the screens in
// order: open, then openPhoto, then openPicker or pick.
class PhotoScreenTest : public ExpenseEditorTest {
 protected:
  // Set by openPhoto and replaced on each later open, so loops that reopen the editor always point
  // at the current screen.
  std::shared_ptr<PhotoViewController> photo;
  // The last picker presented on the photo screen, set by openPicker or read back directly by a
  // test.
  std::shared_ptr<uikit::UIImagePickerController> picker;

  void SetUp() override {
    ExpenseEditorTest::SetUp();
    // A fatal failure in the base SetUp leaves the fixture half built, so the scene registrations
    // are skipped and the test ends with that failure.
    if (HasFatalFailure()) return;
    uikit::UIStoryboard::registerScene("Expense", "Photo", [] { return std::make_shared<PhotoViewController>(); });
    // The factory gets the Photo root controller and hands it to a NavigationController, so the
    // segue presents the photo screen inside a navigation stack.
    uikit::UIStoryboard::registerNavigationScene(
        "Expense", "PhotoNavigationController", "Photo",
        [](std::shared_ptr<uikit::UIViewController> r) -> std::shared_ptr<uikit::UIViewController> {
          return std::make_shared<material::NavigationController>(std::move(r));
        });
    // Modal presentation of the navigation scene means the editor's presentedViewController() is
    // the navigation controller, not the photo screen itself.
    uikit::UIStoryboard::registerSegue("Expense", "ExpenseDetails", ExpenseDetailsController::kSegueSetPhoto,
                                       uikit::UIStoryboardSegueKind::Modal, "PhotoNavigationController");
  }

  // Opens the photo screen from the editor's photo row.
  void openPhoto() {
    // Row 1 of the extra section is the photo row; photoRowImage reads the same index.
    ASSERT_TRUE(driver->selectRow(table(), uikit::IndexPath(ExpenseDetailsController::kExtraSection, 1)));
    // Draining the run loop lets the segue and the modal presentation finish before the controller
    // is looked up.
    driver->runUntilIdle();
    // findController searches inside the presented navigation controller for the
    // PhotoViewController.
    photo = uikit::findController<PhotoViewController>(editor->presentedViewController());
    ASSERT_TRUE(photo);
  }
  // Every tap is followed by a drain, so dismissals and saves have finished before the next
  // expectation runs.
  void tapAndSettle(const std::shared_ptr<uikit::UIBarButtonItem>& item) {
    ASSERT_TRUE(driver->tap(item));
    driver->runUntilIdle();
  }
  // Opens the picker through the camera or the add button.
  void openPicker(bool camera) {
    tapAndSettle(camera ? photo->cameraButton : photo->addButton);
    // The picker is presented directly on the photo screen, without a wrapper, so a plain cast
    // finds it.
    picker = std::dynamic_pointer_cast<uikit::UIImagePickerController>(photo->presentedViewController());
    ASSERT_TRUE(picker);
    // chooseFile and chooseTooLargeFile feed files through this input.
    ASSERT_TRUE(picker->fileInput());
  }
  // Picks `bytes` through the camera or the library.
  void pick(const std::vector<uint8_t>& bytes, bool camera) {
    openPicker(camera);
    // The name is IMG_1.jpg whatever the bytes hold; acceptance depends on the content, as the
    // refusal test shows with its own file names.
    ASSERT_TRUE(driver->chooseFile(picker->fileInput(), "IMG_1.jpg", bytes));
    driver->runUntilIdle();
    // An accepted pick dismisses the picker. A refused one leaves it up with an alert, so this
    // assertion fails on refused bytes.
    ASSERT_FALSE(photo->presentedViewController());
  }
  // Opens `e`, picks `bytes` through the camera or the library and saves both screens.
  void choosePhotoAndSave(Expense* e, const std::vector<uint8_t>& bytes, bool camera = true) {
    // The camera is there on a touch-first device.
    driver->setPointerKind(camera ? uikit::UIPointerKind::Coarse : uikit::UIPointerKind::Fine);
    open(e);
    openPhoto();
    pick(bytes, camera);
    // The photo screen's Save only returns to the editor; the store is written by the editor's
    // Save on the next line.
    tapAndSettle(photo->saveButton);
    ASSERT_FALSE(editor->presentedViewController());
    tapAndSettle(editor->saveButton);
    ASSERT_FALSE(editorShown());
  }
  // Returns null when the cell is not a PhotoCell. Tests dereference the result directly, so they
  // rely on the row being one.
  std::shared_ptr<uikit::UIImage> photoRowImage() {
    auto row = std::dynamic_pointer_cast<PhotoCell>(cell(ExpenseDetailsController::kExtraSection, 1));
    return row ? row->photoImage->image : nullptr;
  }
  // The photos the store holds (bytes), read through a second container.
  std::vector<coredata::Bytes> storedPhotos() {
    // A second container reads only what the editor's Save has committed, not unsaved changes held
    // in the editor's own context.
    auto again = services->openAgain();
    std::vector<coredata::Bytes> out;
    for (auto& image : again->viewContext()->fetch<ExpenseImage>(ExpenseImage::fetchRequest())) {
      // A photo object without bytes is counted as empty Bytes rather than skipped, so the size
      // still counts objects.
      out.push_back(image->expenseImage().value_or(coredata::Bytes{}));
      // Any stored photo that has lost its expense fails here.
      EXPECT_TRUE(image->expense());
    }
    return out;
  }
  std::filesystem::path picturesFolder() { return foundation::AppHome::current().root() / "Pictures"; }
  size_t picturesCount() {
    std::error_code ec;
    size_t n = 0;
    // The error_code constructor turns a missing Pictures folder into a count of 0 instead of
    // throwing.
    for (auto it = std::filesystem::directory_iterator(picturesFolder(), ec); !ec && it != std::filesystem::directory_iterator();
         ++it) {
      ++n;
    }
    return n;
  }
};

TEST_F(PhotoScreenTest, AChosenPhotoIsStoredUnchangedWithItsThumbnailOnSave) {
  // Its width of 200 is checked again when the stored photo is reopened; the thumbnail is still
  // 64x64.
  const auto jpeg = makeJpeg(200, 100, 200, 40, 40);
  Expense* e = savedExpense("Lunch");
  open(e);
  // With no photo, the row shows the film icon.
  EXPECT_EQ(photoRowImage()->name(), "icon_film.png");
  openPhoto();
  EXPECT_TRUE(photo->imageScrollView->hidden);
  EXPECT_FALSE(photo->deleteButton->enabled);
  openPicker(false);
  EXPECT_EQ(picker->sourceType, uikit::UIImagePickerControllerSourceType::PhotoLibrary);
  EXPECT_EQ(picker->fileInput()->accept, "image/jpeg,image/png,image/webp");
  EXPECT_EQ(picker->fileInput()->capture, uikit::UIFileInputCapture::None);
  // 20 * 1024 * 1024 = 20971520 bytes, the largest file the library input accepts.
  EXPECT_EQ(picker->fileInput()->maximumBytes(), size_t{20} * 1024 * 1024);
  ASSERT_TRUE(driver->chooseFile(picker->fileInput(), "IMG_1.jpg", jpeg));
  driver->runUntilIdle();
  EXPECT_FALSE(photo->presentedViewController());
  // Picking alone leaves needToSave false; the photo reaches the editor only through the Save tap
  // below.
  EXPECT_FALSE(photo->needToSave);
  EXPECT_FALSE(photo->imageScrollView->hidden);
  // Pointer equality: the scroll view shows the very image object held as expensePhoto.
  EXPECT_EQ(photo->imageScrollView->image, photo->expensePhoto);
  EXPECT_TRUE(photo->deleteButton->enabled);
  tapAndSettle(photo->saveButton);
  EXPECT_FALSE(editor->presentedViewController());
  // The row shows the thumbnail at once; the store has nothing before the editor's Save.
  auto shown = photoRowImage();
  ASSERT_TRUE(shown && shown->data());
  EXPECT_EQ(shown->data()->mediaType, "image/png");
  EXPECT_EQ(shown->data()->width, 64u);
  EXPECT_EQ(shown->data()->height, 64u);
  // The thumbnail is already in the row, but the store stays empty until the editor saves.
  EXPECT_TRUE(storedPhotos().empty());
  tapAndSettle(editor->saveButton);
  // The stored bytes equal the picked JPEG, so the photo is not re-encoded on the way in.
  EXPECT_EQ(storedPhotos(), std::vector<coredata::Bytes>{jpeg});

  // Opened again, the screen starts from the stored photo.
  open(e);
  openPhoto();
  ASSERT_TRUE(photo->expensePhoto && photo->expensePhoto->data());
  EXPECT_EQ(photo->expensePhoto->data()->bytes, jpeg);
  EXPECT_EQ(photo->expensePhoto->data()->width, 200u);
}

TEST_F(PhotoScreenTest, UnusableFilesAreRefusedWithAnAlertAndTheScreenKeepsItsPhoto) {
  // An 8x8 PNG is saved first, so every refusal below has a photo to keep.
  const auto kept = makePng(8, 8);
  Expense* e = savedExpense("Lunch");
  choosePhotoAndSave(e, kept, false);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // When set, the case is refused by the file input by size alone through chooseTooLargeFile,
    // and bytes is unused.
    bool overLimit;
    const char* message;
  };
  // Garbage and half a JPEG are not images; a GIF is an image but outside the jpeg/png/webp accept
  // list; a 20000x1 PNG is small in bytes but refused for its pixel count, with the same message
  // as a file over the byte limit.
  const Case cases[] = {
      {"garbage", {'h', 'e', 'l', 'l', 'o'}, false, "IMAGE_PICKER_NOT_AN_IMAGE"},
      {"truncated jpeg", [] { auto j = makeJpeg(32, 32, 1, 2, 3); j.resize(j.size() / 2); return j; }(), false,
       "IMAGE_PICKER_NOT_AN_IMAGE"},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, false, "IMAGE_PICKER_UNSUPPORTED"},
      {"too many pixels", makePng(20000, 1, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }, true), false,
       "IMAGE_PICKER_TOO_LARGE"},
      {"over the upload limit", {}, true, "IMAGE_PICKER_TOO_LARGE"},
  };
  driver->setPointerKind(uikit::UIPointerKind::Coarse);
  open(e);
  openPhoto();
  openPicker(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.overLimit) {
      // 20971520 + 1 = 20971521 bytes, one over the limit; the input reports "too large" and the
      // picker still raises its alert.
      EXPECT_EQ(driver->chooseTooLargeFile(picker->fileInput(), "big.jpg", size_t{20} * 1024 * 1024 + 1).refusal,
                "too large");
    } else {
      ASSERT_TRUE(driver->chooseFile(picker->fileInput(), "file.jpg", c.bytes));
    }
    // The alert is the picker's, which stays open; the screen keeps its photo.
    auto alert = driver->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->presentingViewController(), picker.get());
    EXPECT_EQ(alert->message(), std::optional<std::string>(c.message));
    ASSERT_TRUE(driver->tapAlertAction("IMAGE_PICKER_OK"));
    driver->runUntilIdle();
    EXPECT_FALSE(driver->alert());
    // After OK the picker is still presented, so the next case reuses it without reopening.
    EXPECT_EQ(photo->presentedViewController(), picker);
    ASSERT_TRUE(photo->expensePhoto && photo->expensePhoto->data());
    EXPECT_EQ(photo->expensePhoto->data()->bytes, kept);
    // A refused file never marks the screen as changed.
    EXPECT_FALSE(photo->needToSave);
  }
  // The picker's Cancel leaves the screen as it was.
  tapAndSettle(picker->cancelButton());
  EXPECT_FALSE(photo->presentedViewController());
  EXPECT_EQ(photo->expensePhoto->data()->bytes, kept);
  tapAndSettle(photo->saveButton);
  tapAndSettle(editor->saveButton);
  EXPECT_EQ(storedPhotos(), std::vector<coredata::Bytes>{kept});
  // All picks here came from the library (the camera pick was refused), so nothing was copied to
  // Pictures.
  EXPECT_EQ(picturesCount(), 0u);
}

TEST_F(PhotoScreenTest, DeletingThePhotoRemovesItOnlyWhenSaved) {
  const auto jpeg = makeJpeg(16, 16, 10, 20, 30);
  // The store carries over between rounds. The cancel round leaves its expense with one photo; the
  // save round adds a photo and then removes it. The count is 1 after each round.
  for (bool saveAfterDelete : {false, true}) {
    SCOPED_TRACE(saveAfterDelete ? "delete, then save" : "delete, then cancel");
    Expense* e = savedExpense("Lunch");
    choosePhotoAndSave(e, jpeg, false);
    open(e);
    openPhoto();
    // Delete asks for confirmation; EXPENSES_DELETE_PHOTO is the confirming action.
    ASSERT_TRUE(driver->tap(photo->deleteButton));
    driver->runUntilIdle();
    ASSERT_TRUE(driver->tapAlertAction("EXPENSES_DELETE_PHOTO"));
    driver->runUntilIdle();
    EXPECT_TRUE(photo->imageScrollView->hidden);
    EXPECT_FALSE(photo->deleteButton->enabled);
    tapAndSettle(saveAfterDelete ? photo->saveButton : photo->cancelButton);
    // After Cancel the row keeps the thumbnail, which has no name. After Save it goes back to the
    // film icon.
    EXPECT_EQ(photoRowImage()->name(), saveAfterDelete ? "icon_film.png" : "");
    tapAndSettle(editor->saveButton);
    EXPECT_EQ(e->expenseImage() == nullptr, saveAfterDelete);
    // The removed photo leaves the store with its object (storedPhotos checks that every
    // stored photo has its expense); the one kept by Cancel stays.
    EXPECT_EQ(storedPhotos().size(), 1u);
  }
}

TEST_F(PhotoScreenTest, CancellingTheEditorTakesANewPhotoBack) {
  Expense* e = savedExpense("Lunch");
  open(e);
  openPhoto();
  pick(makePng(4, 4), false);
  tapAndSettle(photo->saveButton);
  // The photo screen's Save puts the image on the expense in the editor's context before anything
  // is stored.
  ASSERT_TRUE(e->expenseImage());
  tapAndSettle(editor->cancelButton);
  EXPECT_FALSE(editorShown());
  // The editor's Cancel rolls that change back, so the expense is left without an image.
  EXPECT_FALSE(e->expenseImage());
  EXPECT_TRUE(storedPhotos().empty());
}

TEST_F(PhotoScreenTest, OnlyTheCamerasPhotosAreCopiedToPicturesAndOnlyWithTheSettingOn) {
  struct Case {
    const char* name;
    bool camera;
    bool setting;
    size_t copies;
  };
  // Pictures persists across rounds, so expected copies accumulate: 1, 1, 1. The stored photos
  // grow 1, 2, 3, one per new expense.
  size_t total = 0;
  size_t saved = 0;
  for (const Case& c : {Case{"camera, setting on", true, true, 1}, Case{"camera, setting off", true, false, 0},
                        Case{"library, setting on", false, true, 0}}) {
    SCOPED_TRACE(c.name);
    // The setting is written before each round's pick and save.
    foundation::UserDefaults::standard().setBool(c.setting, TallifySettings::kPhotosToCameraRollKey);
    const auto png = makePng(4, 4);
    choosePhotoAndSave(savedExpense(c.name), png, c.camera);
    total += c.copies;
    EXPECT_EQ(picturesCount(), total);
    EXPECT_EQ(storedPhotos().size(), ++saved);
  }
  // The copy holds the photo's bytes as they came.
  for (const auto& entry : std::filesystem::directory_iterator(picturesFolder())) {
    std::ifstream in(entry.path(), std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), makePng(4, 4)) << entry.path();
  }
}

TEST_F(PhotoScreenTest, AFailedCameraRollCopyStillGivesTheEditorThePhoto) {
  foundation::UserDefaults::standard().setBool(true, TallifySettings::kPhotosToCameraRollKey);
  // A file where the folder would go: the copy cannot be written.
  std::ofstream(picturesFolder()) << "in the way";
  const auto jpeg = makeJpeg(8, 8, 1, 2, 3);
  Expense* e = savedExpense("Lunch");
  // choosePhotoAndSave asserts that both screens close, so the failed copy must not block either
  // Save.
  choosePhotoAndSave(e, jpeg, true);
  EXPECT_EQ(storedPhotos(), std::vector<coredata::Bytes>{jpeg});
  // The blocking file is left in place, not replaced by a folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(picturesFolder()));
}

TEST_F(PhotoScreenTest, APickedItemWithoutAnImageClearsThePhoto) {
  Expense* e = savedExpense("Lunch");
  choosePhotoAndSave(e, makePng(4, 4), false);
  open(e);
  openPhoto();
  openPicker(false);
  // The delegate is called directly with info holding only a movie media type and no image.
  photo->imagePickerControllerDidFinishPickingMediaWithInfo(
      *picker, {{uikit::UIImagePickerControllerMediaType, std::string("public.movie")}});
  driver->runUntilIdle();
  EXPECT_FALSE(photo->presentedViewController());
  // The photo saved earlier is dropped rather than kept.
  EXPECT_FALSE(photo->expensePhoto);
  EXPECT_TRUE(photo->imageScrollView->hidden);
  EXPECT_FALSE(photo->deleteButton->enabled);
  tapAndSettle(photo->saveButton);
  tapAndSettle(editor->saveButton);
  // After both Saves the expense has no image.
  EXPECT_FALSE(e->expenseImage());
}

TEST_F(PhotoScreenTest, TheCameraIsOfferedOnlyOnTouchFirstDevicesAndTakePhotoFallsBackToTheLibrary) {
  struct Case {
    const char* name;
    uikit::UIPointerKind pointer;
    bool camera;
  };
  Expense* e = savedExpense("Lunch");
  // An unreported pointer counts as not touch-first.
  for (const Case& c : {Case{"not reported", uikit::UIPointerKind::Unknown, false},
                        Case{"mouse", uikit::UIPointerKind::Fine, false},
                        Case{"touch screen", uikit::UIPointerKind::Coarse, true}}) {
    SCOPED_TRACE(c.name);
    driver->setPointerKind(c.pointer);
    open(e);
    openPhoto();
    EXPECT_EQ(photo->cameraButton->enabled, c.camera);
    // The action itself, reached without the button, opens the library on a desktop.
    photo->takePhoto();
    driver->runUntilIdle();
    picker = std::dynamic_pointer_cast<uikit::UIImagePickerController>(photo->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, c.camera ? uikit::UIImagePickerControllerSourceType::Camera
                                           : uikit::UIImagePickerControllerSourceType::PhotoLibrary);
    // Environment asks for the rear-facing camera and is set only for the camera source.
    EXPECT_EQ(picker->fileInput()->capture,
              c.camera ? uikit::UIFileInputCapture::Environment : uikit::UIFileInputCapture::None);
    // All three screens are cancelled, so each round reopens the same unsaved expense from
    // scratch.
    tapAndSettle(picker->cancelButton());
    EXPECT_FALSE(photo->presentedViewController());
    tapAndSettle(photo->cancelButton);
    tapAndSettle(editor->cancelButton);
  }
}

}  // namespace
}  // namespace tallify::testing
