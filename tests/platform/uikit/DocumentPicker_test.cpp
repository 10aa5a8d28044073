/*
 * Checks the document picker's file-size text and its export screen. SetUp installs a shared
 * string table that supplies the size templates and button titles, and writes a 2048-byte
 * temporary file to export; TearDown removes both. The export test presents the picker from a
 * window's root, checks that the name, size, save link and Done button come from that file and
 * table, that Done sits in the bar and dismisses the picker, and that import mode has no save
 * link.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit {
namespace {

class DocumentPickerTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    // Each size template fills its %@ with the formatted number, and parse returns an empty
    // optional if the text does not parse.
    auto table = foundation::StringTable::parse(
        "\"DOCUMENT_PICKER_SIZE_BYTES\" = \"%@ bytes\";\n\"DOCUMENT_PICKER_SIZE_KB\" = \"%@ KB\";\n"
        "\"DOCUMENT_PICKER_SIZE_MB\" = \"%@ MB\";\n\"DOCUMENT_PICKER_SAVE\" = \"Save\";\n"
        "\"DOCUMENT_PICKER_DONE\" = \"Done\";\n\"DOCUMENT_PICKER_TITLE\" = \"Export\";\n");
    ASSERT_TRUE(table.has_value());
    // The table is shared process state, cleared again in TearDown.
    foundation::StringTable::setShared(std::make_shared<foundation::StringTable>(std::move(*table)));
    // The process id in the name keeps test processes running in parallel from writing the same
    // file.
    file = std::filesystem::temp_directory_path() / ("tallify-picker-" + std::to_string(::getpid()) + ".pdf");
    // 2048 bytes, which the size label must show as "2.0 KB".
    std::ofstream(file, std::ios::binary) << std::string(2048, 'x');
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a file that is already gone from throwing during teardown.
    std::filesystem::remove(file, ec);
    foundation::StringTable::setShared(nullptr);
    UIKitTest::TearDown();
  }
  std::filesystem::path file;
};

TEST_F(DocumentPickerTest, FileSizesReadInTheLargestWholeUnit) {
  // Traced: 12646 / 1024 = 12.35, shown as "12.3 KB"; 1048575 bytes is just under 1 MB and stays
  // in KB, shown as "1024.0 KB"; 4718592 is 4.5 × 1048576.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1.0 KB"}, {12646, "12.3 KB"},
      {1024 * 1024 - 1, "1024.0 KB"}, {1024 * 1024, "1.0 MB"}, {4718592, "4.5 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formattedFileSize(bytes), text) << bytes;
}

TEST_F(DocumentPickerTest, ExportingShowsTheFileWithASaveLinkAndDoneDismisses) {
  auto presenter = std::make_shared<UIViewController>();
  auto window = make<UIWindow>();
  window->setRootViewController(presenter);
  window->makeKeyAndVisible();
  auto picker = std::make_shared<UIDocumentPickerViewController>(file, UIDocumentPickerMode::ExportToService);
  presenter->presentViewController(picker, false);
  // The presentation is checked only after the main queue drains, so any part of it queued there
  // has run.
  dispatch::drainMainQueue();
  ASSERT_EQ(presenter->presentedViewController(), picker);
  (void)picker->view();
  EXPECT_EQ(picker->nameLabel()->text, file.filename().string());
  EXPECT_EQ(picker->sizeLabel()->text, "2.0 KB");
  EXPECT_EQ(picker->saveLink()->title, "Save");
  EXPECT_EQ(picker->saveLink()->servedKind(), UIServedDocument::Kind::Download);
  EXPECT_EQ(picker->saveLink()->servedFileName(), file.filename().string());
  EXPECT_EQ(picker->saveLink()->servedContentType(), "application/pdf");
  EXPECT_EQ(picker->saveLink()->servedContent(), std::string(2048, 'x'));
  EXPECT_EQ(picker->doneButton()->currentTitle(), "Done");
  // A screen like any other: its bar with its title, Done in the bar.
  ASSERT_TRUE(picker->navigationBar());
  ASSERT_TRUE(picker->navigationBar()->topItem());
  EXPECT_EQ(picker->navigationBar()->topItem()->title, "Export");
  // The bar's shown right views are checked only after layout.
  picker->view()->layoutIfNeeded();
  const auto& right = picker->navigationBar()->shownRightViews();
  EXPECT_NE(std::find(right.begin(), right.end(), picker->doneButton()), right.end());
  picker->doneButton()->userTap();
  // The dismissal is checked after the main queue has run.
  dispatch::drainMainQueue();
  EXPECT_EQ(presenter->presentedViewController(), nullptr);

  // Picking (not exporting) shows nothing of the picker's own.
  auto importing = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                    UIDocumentPickerMode::Import);
  (void)importing->view();
  EXPECT_EQ(importing->saveLink(), nullptr);
}

}  // namespace
}  // namespace uikit
