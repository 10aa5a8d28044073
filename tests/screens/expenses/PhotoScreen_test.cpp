// The photo screen as the expense editor opens it: a photo chosen there reaches the store
// only through the editor's Save (bytes unchanged, with a 64x64 PNG thumbnail shown in the
// photo row), files that are not usable pictures are refused with an alert, removal takes
// the stored photo away, and the camera's photos are copied to Pictures under the setting.
#include <filesystem>

#include "model/ExpenseImage.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/expenses/PhotoViewController.h"
#include "screens/trips/TallifySettings.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"
#include "tests/support/ImageFixtures.h"

namespace tallify::testing {
namespace {

class PhotoScreenTest : public ExpenseEditorTest {
 protected:
  std::shared_ptr<PhotoViewController> photo;

  void SetUp() override {
    ExpenseEditorTest::SetUp();
    if (HasFatalFailure()) return;
    uikit::UIStoryboard::registerScene("Expense", "Photo", [] { return std::make_shared<PhotoViewController>(); });
    uikit::UIStoryboard::registerNavigationScene(
        "Expense", "PhotoNavigationController", "Photo",
        [](std::shared_ptr<uikit::UIViewController> r) -> std::shared_ptr<uikit::UIViewController> {
          return std::make_shared<material::NavigationController>(std::move(r));
        });
    uikit::UIStoryboard::registerSegue("Expense", "ExpenseDetails", ExpenseDetailsController::kSegueSetPhoto,
                                       uikit::UIStoryboardSegueKind::Modal, "PhotoNavigationController");
  }

  // Opens the photo screen from the editor's photo row.
  void openPhoto() {
    ASSERT_TRUE(driver->selectRow(table(), uikit::IndexPath(ExpenseDetailsController::kExtraSection, 1)));
    driver->runUntilIdle();
    photo = uikit::findController<PhotoViewController>(editor->presentedViewController());
    ASSERT_TRUE(photo);
  }
  void tapAndSettle(const std::shared_ptr<uikit::UIBarButtonItem>& item) {
    ASSERT_TRUE(driver->tap(item));
    driver->runUntilIdle();
  }
  // Opens `e`, chooses `bytes` through the camera's or the library's input and saves both
  // screens.
  void choosePhotoAndSave(Expense* e, const std::vector<uint8_t>& bytes, bool camera = true) {
    open(e);
    openPhoto();
    ASSERT_TRUE(driver->chooseFile(camera ? photo->cameraInput : photo->libraryInput, "IMG_1.jpg", bytes));
    tapAndSettle(photo->saveButton);
    ASSERT_FALSE(editor->presentedViewController());
    tapAndSettle(editor->saveButton);
    ASSERT_FALSE(editorShown());
  }
  std::shared_ptr<uikit::UIImage> photoRowImage() {
    auto row = std::dynamic_pointer_cast<PhotoCell>(cell(ExpenseDetailsController::kExtraSection, 1));
    return row ? row->photoImage->image : nullptr;
  }
  // The photos the store holds (bytes), read through a second container.
  std::vector<coredata::Bytes> storedPhotos() {
    auto again = services->openAgain();
    std::vector<coredata::Bytes> out;
    for (auto& image : again->viewContext()->fetch<ExpenseImage>(ExpenseImage::fetchRequest())) {
      out.push_back(image->expenseImage().value_or(coredata::Bytes{}));
      EXPECT_TRUE(image->expense());
    }
    return out;
  }
  size_t picturesCount() {
    auto dir = foundation::AppHome::current().root() / "Pictures";
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  }
};

TEST_F(PhotoScreenTest, AChosenPhotoIsStoredUnchangedWithItsThumbnailOnSave) {
  const auto jpeg = makeJpeg(200, 100, 200, 40, 40);
  Expense* e = savedExpense("Lunch");
  open(e);
  EXPECT_EQ(photoRowImage()->name(), "icon_film.png");
  openPhoto();
  EXPECT_TRUE(photo->imageScrollView->hidden);
  EXPECT_FALSE(photo->deleteButton->enabled);
  EXPECT_EQ(photo->cameraInput->accept, "image/jpeg,image/png");
  EXPECT_EQ(photo->cameraInput->capture, uikit::UIFileInputCapture::Environment);
  EXPECT_EQ(photo->libraryInput->capture, uikit::UIFileInputCapture::None);
  EXPECT_EQ(photo->cameraInput->maximumBytes(), size_t{20} * 1024 * 1024);
  ASSERT_TRUE(driver->chooseFile(photo->libraryInput, "IMG_1.jpg", jpeg));
  EXPECT_FALSE(photo->imageScrollView->hidden);
  EXPECT_TRUE(photo->deleteButton->enabled);
  tapAndSettle(photo->saveButton);
  EXPECT_FALSE(editor->presentedViewController());
  // The row shows the thumbnail at once; the store has nothing before the editor's Save.
  auto shown = photoRowImage();
  ASSERT_TRUE(shown && shown->data());
  EXPECT_EQ(shown->data()->mediaType, "image/png");
  EXPECT_EQ(shown->data()->width, 64u);
  EXPECT_EQ(shown->data()->height, 64u);
  EXPECT_TRUE(storedPhotos().empty());
  tapAndSettle(editor->saveButton);
  EXPECT_EQ(storedPhotos(), std::vector<coredata::Bytes>{jpeg});

  // Opened again, the screen starts from the stored photo.
  open(e);
  openPhoto();
  ASSERT_TRUE(photo->expensePhoto && photo->expensePhoto->data());
  EXPECT_EQ(photo->expensePhoto->data()->bytes, jpeg);
  EXPECT_EQ(photo->expensePhoto->data()->width, 200u);
}

TEST_F(PhotoScreenTest, UnusableFilesAreRefusedWithAnAlertAndTheScreenKeepsItsPhoto) {
  const auto kept = makePng(8, 8);
  Expense* e = savedExpense("Lunch");
  choosePhotoAndSave(e, kept, false);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool overLimit;
    const char* message;
  };
  const Case cases[] = {
      {"garbage", {'h', 'e', 'l', 'l', 'o'}, false, "EXPENSES_PHOTO_NOT_AN_IMAGE"},
      {"truncated jpeg", [] { auto j = makeJpeg(32, 32, 1, 2, 3); j.resize(j.size() / 2); return j; }(), false,
       "EXPENSES_PHOTO_NOT_AN_IMAGE"},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, false, "EXPENSES_PHOTO_UNSUPPORTED"},
      {"too many pixels", makePng(20000, 1, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }, true), false,
       "EXPENSES_PHOTO_TOO_LARGE"},
      {"over the upload limit", {}, true, "EXPENSES_PHOTO_TOO_LARGE"},
  };
  open(e);
  openPhoto();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.overLimit) {
      EXPECT_EQ(driver->chooseTooLargeFile(photo->cameraInput, "big.jpg", size_t{21} * 1024 * 1024).refusal, "too large");
    } else {
      ASSERT_TRUE(driver->chooseFile(photo->cameraInput, "file.jpg", c.bytes));
    }
    auto alert = driver->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), std::optional<std::string>(c.message));
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    driver->runUntilIdle();
    EXPECT_FALSE(driver->alert());
    ASSERT_TRUE(photo->expensePhoto && photo->expensePhoto->data());
    EXPECT_EQ(photo->expensePhoto->data()->bytes, kept);
    EXPECT_FALSE(photo->needToSave);
  }
  tapAndSettle(photo->saveButton);
  tapAndSettle(editor->saveButton);
  EXPECT_EQ(storedPhotos(), std::vector<coredata::Bytes>{kept});
  EXPECT_EQ(picturesCount(), 0u);
}

TEST_F(PhotoScreenTest, DeletingThePhotoRemovesItOnlyWhenSaved) {
  const auto jpeg = makeJpeg(16, 16, 10, 20, 30);
  for (bool saveAfterDelete : {false, true}) {
    SCOPED_TRACE(saveAfterDelete ? "delete, then save" : "delete, then cancel");
    Expense* e = savedExpense("Lunch");
    choosePhotoAndSave(e, jpeg, false);
    open(e);
    openPhoto();
    ASSERT_TRUE(driver->tap(photo->deleteButton));
    driver->runUntilIdle();
    ASSERT_TRUE(driver->tapAlertAction("EXPENSES_DELETE_PHOTO"));
    driver->runUntilIdle();
    EXPECT_TRUE(photo->imageScrollView->hidden);
    EXPECT_FALSE(photo->deleteButton->enabled);
    tapAndSettle(saveAfterDelete ? photo->saveButton : photo->cancelButton);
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
  ASSERT_TRUE(driver->chooseFile(photo->libraryInput, "IMG_1.png", makePng(4, 4)));
  tapAndSettle(photo->saveButton);
  ASSERT_TRUE(e->expenseImage());
  tapAndSettle(editor->cancelButton);
  EXPECT_FALSE(editorShown());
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
  size_t total = 0;
  size_t saved = 0;
  for (const Case& c : {Case{"camera, setting on", true, true, 1}, Case{"camera, setting off", true, false, 0},
                        Case{"library, setting on", false, true, 0}}) {
    SCOPED_TRACE(c.name);
    foundation::UserDefaults::standard().setBool(c.setting, TallifySettings::kPhotosToCameraRollKey);
    const auto png = makePng(4, 4);
    choosePhotoAndSave(savedExpense(c.name), png, c.camera);
    total += c.copies;
    EXPECT_EQ(picturesCount(), total);
    EXPECT_EQ(storedPhotos().size(), ++saved);
  }
}

}  // namespace
}  // namespace tallify::testing
