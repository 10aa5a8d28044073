/*
 * Formats file sizes and builds the export screen of the document picker. A picker that is not
 * exporting falls back to the base view. Otherwise loadView builds a white root view holding the
 * picker's own bar, with the title and a Done item whose button dismisses the picker. Under the
 * bar sits a column with the file's name label, its size label and a download link that serves the
 * file.
 */
#include "platform/uikit/UIDocumentPickerViewController.h"

#include <cstdio>

#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStackView.h"

namespace uikit {

std::string formattedFileSize(uint64_t bytes) {
  // For example, 1023 bytes gives the bytes key filled with "1023".
  if (bytes < 1024) return foundation::localizedStringWithFormat("DOCUMENT_PICKER_SIZE_BYTES", {std::to_string(bytes)});
  const bool megabytes = bytes >= 1024 * 1024;
  // For example, 1536 bytes gives 1.5 under the KB key, and 1048576 bytes gives 1.0 under the MB
  // key.
  const double value = static_cast<double>(bytes) / (megabytes ? 1024.0 * 1024.0 : 1024.0);
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", value);
  return foundation::localizedStringWithFormat(megabytes ? "DOCUMENT_PICKER_SIZE_MB" : "DOCUMENT_PICKER_SIZE_KB",
                                               {std::string(number)});
}

void UIDocumentPickerViewController::loadView() {
  // Past this check isExporting holds, so urls_ has exactly one entry and front() is valid.
  if (!isExporting()) {
    UIViewController::loadView();
    return;
  }
  auto root = make<UIView>(UIScreen::bounds());
  root->backgroundColor = UIColor::whiteColor();
  // Leaves a 16-point margin on each side.
  const double width = UIScreen::bounds().width() - 32;
  const std::filesystem::path& file = urls_.front();

  nameLabel_ = make<UILabel>();
  nameLabel_->frame = Rect::make(16, 80, width, 24);
  nameLabel_->text = file.filename().string();
  nameLabel_->font.bold = true;

  std::error_code ec;
  // The error_code overload does not throw; if the size cannot be read, the size label is left
  // empty.
  const auto bytes = std::filesystem::file_size(file, ec);
  sizeLabel_ = make<UILabel>();
  sizeLabel_->frame = Rect::make(16, 108, width, 20);
  sizeLabel_->text = ec ? "" : formattedFileSize(bytes);

  saveLink_ = make<UIDownloadLink>(Rect::make(16, 148, width, 44));
  saveLink_->title = foundation::localizedString("DOCUMENT_PICKER_SAVE");
  saveLink_->file = file;
  // Only an extension of exactly ".pdf" (compared as written, case included) gets the PDF media
  // type.
  saveLink_->contentType = file.extension() == ".pdf" ? "application/pdf" : "application/octet-stream";

  doneButton_ = UIButton::buttonWithType(UIButtonType::System);
  doneButton_->setTitle(foundation::localizedString("DOCUMENT_PICKER_DONE"));
  // The button reaches the picker weakly: the picker owns its view.
  std::weak_ptr<UIViewController> weak = shared_from_this();
  doneButton_->addTarget(
      [weak](UIControl&) {
        if (auto self = weak.lock()) self->dismissViewControllerAnimated(true);
      },
      UIControlEvents::TouchUpInside);

  // The screen's own bar, as every screen has: its title, and Done on the right.
  auto item = std::make_shared<UINavigationItem>();
  item->title = foundation::localizedString("DOCUMENT_PICKER_TITLE");
  // The bar item wraps doneButton_ as its custom view, so the bar draws that very button and its
  // dismiss action applies.
  item->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(doneButton_));
  bar_ = make<UINavigationBar>();
  // The bar spans the full screen width at the top, kTopBarHeight tall.
  bar_->frame = Rect::make(0, 0, UIScreen::bounds().width(), UIScreen::kTopBarHeight);
  bar_->pushNavigationItem(item, false);
  root->addSubview(bar_);

  // The file, its size and Save, in a column inside the screen's margins.
  auto column = make<UIStackView>();
  // The column holds the views in this order: name, size, then the Save link.
  for (const auto& view : std::initializer_list<std::shared_ptr<UIView>>{nameLabel_, sizeLabel_, saveLink_}) {
    column->addArrangedSubview(view);
  }
  root->addSubview(column);
  // The view is set only once every part exists, so the accessors above are non-null from then on.
  setView(root);
}

}  // namespace uikit
